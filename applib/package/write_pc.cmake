# Run at install time (applib/client_package.cmake): writes korvan-client.pc
# for CMAKE_INSTALL_PREFIX, under DESTDIR when one is given. A library
# directory outside the linker's own gets an RPATH in Libs, so that a program
# built with `pkg-config --libs korvan-client` runs without LD_LIBRARY_PATH.
# Directories under the prefix are written relative to ${prefix}, so that
# `pkg-config --define-prefix` finds a tree that was moved (an unpacked
# package).
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir INCLUDEDIR LIBDIR)
  string(TOLOWER ${dir} variable)
  if(IS_ABSOLUTE "${KORVAN_${dir}}")
    set(${variable} "${KORVAN_${dir}}")
  else()
    set(${variable} "\${prefix}/${KORVAN_${dir}}")
  endif()
endforeach()
set(version "${KORVAN_VERSION}")
string(REPLACE "\${prefix}" "${prefix}" absolute_libdir "${libdir}")
set(rpath "")
list(FIND KORVAN_SYSTEM_LIBDIRS "${absolute_libdir}" system_libdir)
if(system_libdir EQUAL -1)
  set(rpath " -Wl,-rpath,\${libdir}")
endif()
set(pc_file "$ENV{DESTDIR}${absolute_libdir}/pkgconfig/korvan-client.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${KORVAN_PC_TEMPLATE}" "${pc_file}" @ONLY)
