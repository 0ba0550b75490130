# SPDX-License-Identifier: MIT
# Development warnings, all of them errors. The presets include this after project():
# HELLOWORLD_WARNINGS go to every compiler and HELLOWORLD_WARNINGS_<compiler id> (GNU, Clang)
# only to that one, since a compiler rejects a warning option it does not know. The compiler is
# not known yet, so each option of one compiler waits for it in a generator expression.
separate_arguments(warnings UNIX_COMMAND "${HELLOWORLD_WARNINGS}")
add_compile_options(${warnings})
get_cmake_property(variables VARIABLES)
foreach(variable IN LISTS variables)
  if(variable MATCHES "^HELLOWORLD_WARNINGS_(.+)$")
    set(id "${CMAKE_MATCH_1}")
    separate_arguments(warnings UNIX_COMMAND "${${variable}}")
    foreach(warning IN LISTS warnings)
      add_compile_options("$<$<CXX_COMPILER_ID:${id}>:${warning}>")
    endforeach()
  endif()
endforeach()
