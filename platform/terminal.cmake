# The terminal side of the platform: code page 437, attribute styles, the
# presenter on ncursesw, the keyboard, the clock and leaving the program.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)

add_library(korvan_terminal STATIC
  cp437.cpp
  attribute_style.cpp
  key_decoder.cpp
  keyboard.cpp
  frame.cpp
  curses_screen.cpp
  terminal_restore.cpp
  terminal.cpp
  time_of_day.cpp
  program_control.cpp
)
target_link_libraries(korvan_terminal PUBLIC korvan_platform PRIVATE PkgConfig::NCURSESW)

add_executable(terminal_tests
  cp437_test.cpp
  attribute_style_test.cpp
  key_decoder_test.cpp
  keyboard_test.cpp
  frame_test.cpp
  time_of_day_test.cpp
)
target_link_libraries(terminal_tests PRIVATE korvan_terminal GTest::gtest_main)
gtest_discover_tests(terminal_tests)
