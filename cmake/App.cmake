# The window application (Project1, Unit1): the skin, the form, the executable
# at build/tunecrate, and the window's tests.
set(TUNECRATE_AUTHOR_EMAIL "author@example.invalid" CACHE STRING
  "The author's e-mail address that the about box offers to write to")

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
file(GENERATE OUTPUT ${SKIN_ASM} CONTENT
"  .section .rodata
  .balign 16
  .global tunecrate_skin_face
tunecrate_skin_face:
  .incbin \"${SKIN_OUT}/skin.bmp\"
  .global tunecrate_skin_face_end
tunecrate_skin_face_end:
  .balign 16
  .global tunecrate_skin_pressed
tunecrate_skin_pressed:
  .incbin \"${SKIN_OUT}/skin_pressed.bmp\"
  .global tunecrate_skin_pressed_end
tunecrate_skin_pressed_end:
  .byte 0
  .section .note.GNU-stack,\"\",%progbits
")
set_source_files_properties(${SKIN_ASM} PROPERTIES
  OBJECT_DEPENDS "${SKIN_OUT}/skin.bmp;${SKIN_OUT}/skin_pressed.bmp")

# The form, its handlers, the catalogue and the facade, with the skin.
add_library(tunecrate_window STATIC ${PROJECT_SOURCE_DIR}/Unit1.cpp ${SKIN_ASM}
  ${SKIN_OUT}/skin.bmp ${SKIN_OUT}/skin_pressed.bmp)
target_include_directories(tunecrate_window PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(tunecrate_window PRIVATE TUNECRATE_AUTHOR_EMAIL="${TUNECRATE_AUTHOR_EMAIL}")
target_link_libraries(tunecrate_window PUBLIC tunecrate_engine tunecrate_ui tunecrate_platform_core)

# The engine before the resource table: the table's lookup is what it calls.
add_executable(tunecrate ${PROJECT_SOURCE_DIR}/Project1.cpp)
target_link_libraries(tunecrate PRIVATE tunecrate_window tunecrate_engine tunecrate_tune_resources)
set_target_properties(tunecrate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The window tests embed modules of their own in place of the nine tunes:
# tests/test_window.cpp all nine keys' tunes (and one the loader refuses),
# tests/test_window_silent.cpp none but a refused MUSIC4.
set(WINDOW_TUNES ${PROJECT_BINARY_DIR}/window_tunes)
add_executable(make_window_tunes ${PROJECT_SOURCE_DIR}/tests/window/make_window_tunes.cpp)
target_link_libraries(make_window_tunes PRIVATE tunecrate_xmwriter)
set(WINDOW_TUNE_FILES)
set(WINDOW_TUNE_ROWS)
foreach(key RANGE 1 9)
  list(APPEND WINDOW_TUNE_FILES ${WINDOW_TUNES}/MUSIC${key}.xm)
  list(APPEND WINDOW_TUNE_ROWS TUN MUSIC${key} ${WINDOW_TUNES}/MUSIC${key}.xm)
endforeach()
add_custom_command(
  OUTPUT ${WINDOW_TUNE_FILES} ${WINDOW_TUNES}/BROKEN.xm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WINDOW_TUNES}
  COMMAND make_window_tunes ${WINDOW_TUNES}
  DEPENDS make_window_tunes
  VERBATIM)
add_custom_target(window_tune_files DEPENDS ${WINDOW_TUNE_FILES} ${WINDOW_TUNES}/BROKEN.xm)
tunecrate_resources(tunecrate_window_tunes ${WINDOW_TUNE_ROWS} TUN BROKEN ${WINDOW_TUNES}/BROKEN.xm)
tunecrate_resources(tunecrate_window_silent_tunes TUN MUSIC4 ${WINDOW_TUNES}/BROKEN.xm)
add_dependencies(tunecrate_window_tunes window_tune_files)
add_dependencies(tunecrate_window_silent_tunes window_tune_files)

foreach(pair "test_window;tunecrate_window_tunes" "test_window_silent;tunecrate_window_silent_tunes")
  list(GET pair 0 test)
  list(GET pair 1 tunes)
  if(TARGET ${test})
    # In place of the shared test resources: an executable links one table.
    set_property(TARGET ${test} PROPERTY LINK_LIBRARIES
      tunecrate_window tunecrate_engine ${tunes} tunecrate_test_support tunecrate_xmwriter GTest::gtest_main)
  endif()
endforeach()

# The real program under a virtual X server: shape, clicks, drag, sound, quit.
if(NOT SANITIZE STREQUAL "thread")
  add_test(NAME window_end_to_end
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/window/end_to_end.sh
      $<TARGET_FILE:tunecrate> $<TARGET_FILE:tunecrate-cli>)
  set_tests_properties(window_end_to_end PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()
