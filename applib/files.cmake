# Run-time errors, DOS directory patterns and the file and directory helpers.

# Run-time error numbers and texts; needed by whatever shows or raises them.
add_library(korvan_run_time_error STATIC run_time_error.cpp)
target_include_directories(korvan_run_time_error PUBLIC ${PROJECT_SOURCE_DIR})

# DOS wildcard patterns over the DOS-name resolution of the platform layer.
add_library(korvan_dos_pattern STATIC ${PROJECT_SOURCE_DIR}/platform/dos_pattern.cpp)
target_link_libraries(korvan_dos_pattern PUBLIC korvan_platform)

# The program's data files by number, their statements, and the helpers.
add_library(korvan_files STATIC
  file_share.cpp
  file_table.cpp
  file_io.cpp
  files.cpp
)
target_include_directories(korvan_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvan_files PUBLIC korvan_run_time_error korvan_dos_pattern
  korvan_platform korvan_applib)

add_executable(files_tests
  run_time_error_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos_pattern_test.cpp
  file_share_test.cpp
  files_test.cpp
  file_io_test.cpp
)
target_link_libraries(files_tests PRIVATE korvan_files korvan_platform_testing
  GTest::gtest_main)
gtest_discover_tests(files_tests PROPERTIES TIMEOUT 60)
