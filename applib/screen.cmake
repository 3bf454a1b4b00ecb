# The text screen: cell writes at the cursor, colours, saved screens, the
# message-block store and boxes, all on the platform's text page.
set(_screen ${CMAKE_CURRENT_LIST_DIR})
add_library(korvan_screen STATIC
  ${_screen}/screen_bios.cpp
  ${_screen}/screen.cpp
  ${_screen}/screen_slots.cpp
  ${_screen}/screen_console.cpp
  ${_screen}/colours.cpp
  ${_screen}/messages.cpp
  ${_screen}/box.cpp
)
target_include_directories(korvan_screen PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvan_screen PUBLIC korvan_platform)

add_executable(screen_tests
  ${_screen}/screen_test.cpp
  ${_screen}/screen_slots_test.cpp
  ${_screen}/screen_console_test.cpp
  ${_screen}/colours_test.cpp
  ${_screen}/messages_test.cpp
  ${_screen}/box_test.cpp
)
target_link_libraries(screen_tests PRIVATE korvan_screen GTest::gtest_main)
gtest_discover_tests(screen_tests)
