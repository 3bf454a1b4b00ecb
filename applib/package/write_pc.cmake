# Run at install time (applib/client_package.cmake): writes korvan-client.pc
# for CMAKE_INSTALL_PREFIX, under DESTDIR when one is given. A library
# directory outside the linker's own gets an RPATH in Libs, so that a program
# built with `pkg-config --libs korvan-client` runs without LD_LIBRARY_PATH.
foreach(dir INCLUDEDIR LIBDIR)
  if(NOT IS_ABSOLUTE "${KORVAN_${dir}}")
    set(KORVAN_${dir} "${CMAKE_INSTALL_PREFIX}/${KORVAN_${dir}}")
  endif()
endforeach()
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(includedir "${KORVAN_INCLUDEDIR}")
set(libdir "${KORVAN_LIBDIR}")
set(version "${KORVAN_VERSION}")
set(rpath "")
list(FIND KORVAN_SYSTEM_LIBDIRS "${libdir}" system_libdir)
if(system_libdir EQUAL -1)
  set(rpath " -Wl,-rpath,\${libdir}")
endif()
set(pc_file "$ENV{DESTDIR}${libdir}/pkgconfig/korvan-client.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${KORVAN_PC_TEMPLATE}" "${pc_file}" @ONLY)
