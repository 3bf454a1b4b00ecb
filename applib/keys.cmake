# The keyboard reader with its clock and hot-key dialogues, the seconds
# delay, the run-time error screen with the program's error trap, and the
# fatal index-error screen.
set(_keys ${CMAKE_CURRENT_LIST_DIR})
add_library(korvan_keys STATIC
  ${_keys}/keyboard_reader.cpp
  ${_keys}/getkey.cpp
  ${_keys}/hot_keys.cpp
  ${_keys}/delay.cpp
  ${_keys}/rterror.cpp
  ${_keys}/ixfatal.cpp
)
target_include_directories(korvan_keys PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvan_keys PUBLIC korvan_screen korvan_files korvan_applib
  korvan_run_time_error korvan_terminal)

add_executable(keys_tests
  ${_keys}/getkey_test.cpp
  ${_keys}/delay_test.cpp
  ${_keys}/rterror_test.cpp
  ${_keys}/ixfatal_test.cpp
)
target_link_libraries(keys_tests PRIVATE korvan_keys korvan_applib_testing
  korvan_platform_testing GTest::gtest_main)
gtest_discover_tests(keys_tests PROPERTIES TIMEOUT 60)
