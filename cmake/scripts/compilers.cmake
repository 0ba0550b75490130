# SPDX-License-Identifier: MIT
# What the build knows of a compiler from its name (cmake/modules/compilers.cmake), for the tests and CI:
#   cmake -DCOMPILER_NAME=<name> -DCOMPILER_TRIPLE=<triple> -P cmake/scripts/compilers.cmake
# prints "package: ...", and "c: ..." with the C compiler's package.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../modules/compilers.cmake")
compiler_package(package "${COMPILER_NAME}")
c_compiler_of(c "${COMPILER_NAME}" "${COMPILER_TRIPLE}")
message("package: ${package}")
if(c)
  list(GET c 0 cc)
  compiler_package(c_package "${cc}")
  list(JOIN c " " c)
  message("c: ${c}: ${c_package}")
else()
  message("c: none")
endif()
