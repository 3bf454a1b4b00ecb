# The index-service client as it is installed: one library, libkorvan-client,
# static and shared, holding the client's sources together with the wire
# frames and the socket, shared-memory and futex calls they need, so that
# nothing else of the project is needed to link it. The shared library carries its C++ runtime as a
# dependency of its own: a C program links it like any C library.
include(CMakePackageConfigHelpers)

add_library(korvan_client_objects OBJECT ${korvan_client_sources}
  ${PROJECT_SOURCE_DIR}/index/wire.cpp
  ${PROJECT_SOURCE_DIR}/index/request_names.cpp
  ${PROJECT_SOURCE_DIR}/platform/unix_socket.cpp
  ${PROJECT_SOURCE_DIR}/platform/shared_memory.cpp
  ${PROJECT_SOURCE_DIR}/platform/futex.cpp
  ${PROJECT_SOURCE_DIR}/platform/spin_wait.cpp)
set_target_properties(korvan_client_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(korvan_client_objects PRIVATE ${PROJECT_SOURCE_DIR})

foreach(kind shared static)
  string(TOUPPER ${kind} library_type)
  add_library(korvan_client_${kind} ${library_type} $<TARGET_OBJECTS:korvan_client_objects>)
  set_target_properties(korvan_client_${kind} PROPERTIES OUTPUT_NAME korvan-client
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_include_directories(korvan_client_${kind} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
set_target_properties(korvan_client_shared PROPERTIES EXPORT_NAME client
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(korvan_client_static PROPERTIES EXPORT_NAME client_static)

# The headers a client includes, under include/korvan/ as <korvan/NAME>
# (pkg-config and the CMake package give -I PREFIX/include): each source
# header with its installed name, and their includes of each other rewritten
# to match (package/install_header.cmake).
set(korvan_installed_headers
  applib/client/ix_client_c.h=client.h
  applib/client/ix_client.h=client.hpp
  index/request.h=request.h)
string(JOIN "," korvan_installed_map ${korvan_installed_headers})
set(korvan_header_outputs "")
foreach(pair IN LISTS korvan_installed_headers)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(output ${CMAKE_BINARY_DIR}/include/korvan/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/${source} -DTARGET=${output}
            -DINSTALLED=${korvan_installed_map}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/package/install_header.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${CMAKE_CURRENT_SOURCE_DIR}/package/install_header.cmake
    COMMENT "Installed form of ${source}" VERBATIM)
  list(APPEND korvan_header_outputs ${output})
endforeach()
add_custom_target(korvan_client_headers ALL DEPENDS ${korvan_header_outputs})
install(FILES ${korvan_header_outputs} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvan
  COMPONENT Development)

install(TARGETS korvan_client_shared EXPORT KorvanClientTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development)
install(TARGETS korvan_client_static EXPORT KorvanClientTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

# The CMake package: find_package(KorvanClient) gives Korvan::client (shared)
# and Korvan::client_static.
set(korvan_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KorvanClient)
install(EXPORT KorvanClientTargets NAMESPACE Korvan:: DESTINATION ${korvan_cmake_dir}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/package/KorvanClientConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KorvanClientConfig.cmake INSTALL_DESTINATION ${korvan_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KorvanClientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KorvanClientConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KorvanClientConfigVersion.cmake
  DESTINATION ${korvan_cmake_dir} COMPONENT Development)

# The pkg-config file is written at install time, for the prefix installed
# to (`cmake --install --prefix` may differ from the configured one).
install(CODE "
  set(KORVAN_VERSION \"${PROJECT_VERSION}\")
  set(KORVAN_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KORVAN_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KORVAN_SYSTEM_LIBDIRS \"${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}\")
  set(KORVAN_PC_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/package/korvan-client.pc.in\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/package/write_pc.cmake\")
" COMPONENT Development)
