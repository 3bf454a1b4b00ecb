# Run at build time (applib/client_package.cmake): copies header SOURCE to
# TARGET as it is installed under include/korvan/, with each of its includes
# of another installed header turned into <korvan/NAME>. INSTALLED maps the
# headers' paths in the source tree to their installed names, as
# "PATH=NAME,PATH=NAME". An include of any other header of the project
# fails: the installed tree would not compile.
string(REPLACE "," ";" pairs "${INSTALLED}")
file(READ "${SOURCE}" text)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(include IN LISTS includes)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" path "${include}")
  set(name "")
  foreach(pair IN LISTS pairs)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(path STREQUAL from)
      set(name "${to}")
    endif()
  endforeach()
  if(name STREQUAL "")
    message(FATAL_ERROR "${SOURCE} includes ${path}, which is not installed with the client")
  endif()
  string(REPLACE "${include}" "#include <korvan/${name}>" text "${text}")
endforeach()
file(WRITE "${TARGET}" "${text}")
