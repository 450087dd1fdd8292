# The Debian package of what `cmake --install` puts in place:
#   cpack -G DEB   (in a build directory; `make deb` does it from a build without tests)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunecrate)
set(CPACK_PACKAGE_CONTACT "${TUNECRATE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TUNECRATE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pocket jukebox window for tracker tunes")
# Lines of at most 79 characters: Debian's tools show them after a blank, within 80.
set(CPACK_PACKAGE_DESCRIPTION
  "A small jukebox in a borderless window shaped like a handheld device. It
plays nine tracker tunes built into the program, and any XM module file
dropped on the window or opened with it. Beside the window comes
tunecrate-cli, the same engine on the command line: it describes XM modules,
plays them in a terminal and renders them to sound files.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the programs link (the session bus's among them), found by
# dpkg-shlibdeps; beside them the font of the screen's labels. libsndfile is opened only for compressed sound files, and xdg-open
# only for the about box's mail link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsndfile1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
include(CPack)
