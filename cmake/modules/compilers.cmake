# SPDX-License-Identifier: MIT
# What the build knows of a compiler from its name alone, before it runs it: the Debian package
# that provides it, and the C compiler that comes with a C++ compiler (musl, which is C, is built
# with the C compiler of the program's C++ compiler). Names as Debian's packages install them:
#   g++, g++-N, <triple>-g++, <triple>-g++-N, c++, clang++, clang++-N, each perhaps with a folder.
# Only functions; cmake/scripts/compilers.cmake gives their answers for one name.
cmake_policy(VERSION 3.25)

# compiler_package(<variable> <compiler>): the Debian package of a C or C++ compiler, by its
# name; "the package of <name>" for a name that Debian's own compilers do not have.
function(compiler_package variable compiler)
  get_filename_component(name "${compiler}" NAME)
  if(name MATCHES "^(.+)-(g\\+\\+|gcc)(-[0-9]+)?$")
    # A package name has no underscore: Debian spells x86_64 as x86-64 there.
    string(REPLACE "_" "-" triple "${CMAKE_MATCH_1}")
    set(package "${CMAKE_MATCH_2}${CMAKE_MATCH_3}-${triple}")
  elseif(name MATCHES "^clang(\\+\\+)?$" AND compiler MATCHES "/llvm-([0-9]+)/bin/[^/]+$")
    # Debian's clang-N keeps its programs under /usr/lib/llvm-N/bin.
    set(package "clang-${CMAKE_MATCH_1}")
  elseif(name MATCHES "^clang(\\+\\+)?(-[0-9]+)?$")
    set(package "clang${CMAKE_MATCH_2}")
  elseif(name MATCHES "^(g\\+\\+|gcc)(-[0-9]+)?$")
    set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  elseif(name STREQUAL "c++")
    set(package "g++")
  elseif(name STREQUAL "cc")
    set(package "gcc")
  else()
    set(package "the package of ${name}")
  endif()
  set(${variable} "${package}" PARENT_SCOPE)
endfunction()

# c_compiler_of(<variable> <C++ compiler> <triple>): the C compiler that comes with a C++
# compiler, as a command line: gcc beside g++, cc beside c++, clang beside clang++, Clang told
# the triple, since it is one compiler for every target. Empty for a name of no known compiler.
function(c_compiler_of variable cxx triple)
  get_filename_component(directory "${cxx}" DIRECTORY)
  get_filename_component(name "${cxx}" NAME)
  if(name MATCHES "^(.*)clang\\+\\+(-[0-9]+)?$")
    set(command "${CMAKE_MATCH_1}clang${CMAKE_MATCH_2}" "--target=${triple}")
  elseif(name MATCHES "^(.*)g\\+\\+(-[0-9]+)?$")
    set(command "${CMAKE_MATCH_1}gcc${CMAKE_MATCH_2}")
  elseif(name MATCHES "^c\\+\\+$")
    set(command cc)
  else()
    set(${variable} "" PARENT_SCOPE)
    return()
  endif()
  if(directory)
    list(TRANSFORM command PREPEND "${directory}/" AT 0)
  endif()
  set(${variable} "${command}" PARENT_SCOPE)
endfunction()

# compiler_target_option(<variable>): the enabled C++ compiler's own option for its target (Clang's
# --target=), for what the build asks that compiler itself; empty where it has none.
function(compiler_target_option variable)
  set(option "")
  if(CMAKE_CXX_COMPILER_TARGET AND CMAKE_CXX_COMPILE_OPTIONS_TARGET)
    set(option "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  set(${variable} "${option}" PARENT_SCOPE)
endfunction()
