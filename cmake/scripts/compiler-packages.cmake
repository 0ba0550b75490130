# SPDX-License-Identifier: MIT
# What the build knows of a compiler from its name (cmake/modules/compilers.cmake), for the tests and CI:
#   cmake -DCOMPILER_NAME=<name> -DCOMPILER_TRIPLE=<triple> [-DCOMPILER_BUILD_TRIPLE=<triple>] -P cmake/scripts/compiler-packages.cmake
# prints "package: ...", "c: ..." with the C compiler's package, and "links with: ..." the package
# of the triple's binutils and glibc, on a build machine of COMPILER_BUILD_TRIPLE (this one's unless
# given; empty for one whose triple is none of the table's).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../modules/compilers.cmake")
if(NOT DEFINED COMPILER_BUILD_TRIPLE)
  build_machine_triple(COMPILER_BUILD_TRIPLE)
endif()
compiler_package(package "${COMPILER_NAME}" "${COMPILER_BUILD_TRIPLE}")
c_compiler_of(c "${COMPILER_NAME}" "${COMPILER_TRIPLE}")
message("package: ${package}")
if(c)
  list(GET c 0 cc)
  compiler_package(c_package "${cc}" "${COMPILER_BUILD_TRIPLE}")
  list(JOIN c " " c)
  message("c: ${c}: ${c_package}")
else()
  message("c: none")
endif()
linker_package(linker "${COMPILER_TRIPLE}" "${COMPILER_BUILD_TRIPLE}")
message("links with: ${linker}")
