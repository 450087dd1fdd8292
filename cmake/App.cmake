# The window application (Project1, Unit1): the skin, the form, and the executable
# at build/tunecrate.
set(TUNECRATE_AUTHOR_EMAIL "author@example.invalid" CACHE STRING
  "The author's e-mail address that the about box offers to write to")
# Who answers for the Debian package (its control file and its changelog).
set(TUNECRATE_MAINTAINER "TuneCrate <${TUNECRATE_AUTHOR_EMAIL}>" CACHE STRING
  "The package's maintainer, as Name <address>")

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

# The skin: skin.svg rasterised, once as it is and once with every key pushed in,
# then made into 24-bit bitmaps that the executable carries.
add_executable(skin_bitmap ${PROJECT_SOURCE_DIR}/skin/skin_bitmap.cpp)
target_link_libraries(skin_bitmap PRIVATE PkgConfig::LIBPNG)

set(SKIN_OUT ${PROJECT_BINARY_DIR}/skin)
set(SKIN_SVG ${PROJECT_SOURCE_DIR}/skin/skin.svg)
set(SKIN_CSS ${PROJECT_SOURCE_DIR}/skin/pressed.css)
add_custom_command(
  OUTPUT ${SKIN_OUT}/skin.bmp ${SKIN_OUT}/skin_pressed.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SKIN_OUT}
  COMMAND ${RSVG_CONVERT} ${SKIN_SVG} -o ${SKIN_OUT}/skin.png
  COMMAND ${RSVG_CONVERT} --stylesheet ${SKIN_CSS} ${SKIN_SVG} -o ${SKIN_OUT}/skin_pressed.png
  COMMAND skin_bitmap ${SKIN_OUT}/skin.png ${SKIN_OUT}/skin.bmp
  COMMAND skin_bitmap ${SKIN_OUT}/skin_pressed.png ${SKIN_OUT}/skin_pressed.bmp
  DEPENDS ${SKIN_SVG} ${SKIN_CSS} skin_bitmap
  COMMENT "Painting the skin"
  VERBATIM)
set(SKIN_ASM ${PROJECT_BINARY_DIR}/skin/skin_data.S)
tunecrate_embed(${SKIN_ASM} tunecrate_skin_face ${SKIN_OUT}/skin.bmp
                            tunecrate_skin_pressed ${SKIN_OUT}/skin_pressed.bmp)

# The form, its handlers, the catalogue and the facade, with the skin.
add_library(tunecrate_window STATIC ${PROJECT_SOURCE_DIR}/Unit1.cpp ${PROJECT_SOURCE_DIR}/PlayQueue.cpp
  ${PROJECT_SOURCE_DIR}/MediaPlayer.cpp ${SKIN_ASM}
  ${SKIN_OUT}/skin.bmp ${SKIN_OUT}/skin_pressed.bmp)
target_include_directories(tunecrate_window PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(tunecrate_window PRIVATE TUNECRATE_AUTHOR_EMAIL="${TUNECRATE_AUTHOR_EMAIL}"
                           TUNECRATE_APP_ID="${TUNECRATE_APP_ID}")
target_link_libraries(tunecrate_window PUBLIC tunecrate_output tunecrate_streams tunecrate_engine tunecrate_ui tunecrate_mediabus
                      tunecrate_platform_core)

# The window's icon: skin/icon.svg rasterised at one size, as straight RGBA pixels
# that the program carries (the installed icons are made in desktop/).
set(TUNECRATE_ICON_SIZE 64)
set(ICON_SVG ${PROJECT_SOURCE_DIR}/skin/icon.svg)
add_executable(icon_pixels ${PROJECT_SOURCE_DIR}/skin/icon_pixels.cpp)
target_link_libraries(icon_pixels PRIVATE PkgConfig::LIBPNG)
add_custom_command(
  OUTPUT ${SKIN_OUT}/icon.rgba
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SKIN_OUT}
  COMMAND ${RSVG_CONVERT} -w ${TUNECRATE_ICON_SIZE} -h ${TUNECRATE_ICON_SIZE} ${ICON_SVG} -o ${SKIN_OUT}/icon.png
  COMMAND icon_pixels ${SKIN_OUT}/icon.png ${SKIN_OUT}/icon.rgba ${TUNECRATE_ICON_SIZE}
  DEPENDS ${ICON_SVG} icon_pixels
  COMMENT "Painting the window's icon"
  VERBATIM)
set(ICON_ASM ${PROJECT_BINARY_DIR}/skin/icon_data.S)
tunecrate_embed(${ICON_ASM} tunecrate_icon ${SKIN_OUT}/icon.rgba)

# The engine before the resource table: the table's lookup is what it calls.
add_executable(tunecrate ${PROJECT_SOURCE_DIR}/Project1.cpp ${ICON_ASM} ${SKIN_OUT}/icon.rgba)
target_link_libraries(tunecrate PRIVATE tunecrate_window tunecrate_streams tunecrate_engine tunecrate_tune_resources)
target_compile_definitions(tunecrate PRIVATE TUNECRATE_VERSION="${PROJECT_VERSION}"
                           TUNECRATE_ICON_SIZE=${TUNECRATE_ICON_SIZE})
set_target_properties(tunecrate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
