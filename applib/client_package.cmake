# The index-service client as it is installed: one library, libkorvan-client,
# static and shared, holding the client's sources together with the wire
# frames and the socket, shared-memory and futex calls they need, so that
# nothing else of the project is needed to link it. The shared library carries its C++ runtime as a
# dependency of its own: a C program links it like any C library.
include(CMakePackageConfigHelpers)

add_library(korvan_client_objects OBJECT ${korvan_client_sources}
  ${PROJECT_SOURCE_DIR}/index/wire.cpp
  ${PROJECT_SOURCE_DIR}/platform/unix_socket.cpp
  ${PROJECT_SOURCE_DIR}/platform/shared_memory.cpp
  ${PROJECT_SOURCE_DIR}/platform/futex.cpp
  ${PROJECT_SOURCE_DIR}/platform/spin_wait.cpp)
set_target_properties(korvan_client_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(korvan_client_objects PRIVATE ${PROJECT_SOURCE_DIR})

set(korvan_client_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/korvan)
foreach(kind shared static)
  string(TOUPPER ${kind} library_type)
  add_library(korvan_client_${kind} ${library_type} $<TARGET_OBJECTS:korvan_client_objects>)
  set_target_properties(korvan_client_${kind} PROPERTIES OUTPUT_NAME korvan-client
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_include_directories(korvan_client_${kind} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${korvan_client_include_dir}>)
endforeach()
set_target_properties(korvan_client_shared PROPERTIES EXPORT_NAME client
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(korvan_client_static PROPERTIES EXPORT_NAME client_static)

# The headers a client includes, and those they include in turn.
foreach(header applib/client/ix_client_c.h applib/client/ix_client.h
        applib/client/service_link.h index/request.h platform/result.h platform/unique_fd.h)
  get_filename_component(header_dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${korvan_client_include_dir}/${header_dir} COMPONENT Development)
endforeach()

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
  set(KORVAN_INCLUDEDIR \"${korvan_client_include_dir}\")
  set(KORVAN_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KORVAN_SYSTEM_LIBDIRS \"${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}\")
  set(KORVAN_PC_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/package/korvan-client.pc.in\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/package/write_pc.cmake\")
" COMPONENT Development)
