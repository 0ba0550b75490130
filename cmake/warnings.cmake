# SPDX-License-Identifier: MIT
# Development warnings, all of them errors. The presets include this after project(), when
# the compiler is known: HELLOWORLD_WARNINGS go to every compiler and
# HELLOWORLD_WARNINGS_<compiler id> only to that one, since a compiler rejects a warning
# option it does not know.
separate_arguments(warnings UNIX_COMMAND
  "${HELLOWORLD_WARNINGS} ${HELLOWORLD_WARNINGS_${CMAKE_CXX_COMPILER_ID}}")
add_compile_options(${warnings})
