# SPDX-License-Identifier: MIT
# What the build knows of a compiler from its name alone, before it runs it: the Debian package
# that provides it, the package of a triple's binutils and glibc, and the C compiler that comes
# with a C++ compiler (musl, which is C, is built with the C compiler of the program's C++
# compiler). Names as Debian's packages install them:
#   g++, g++-N, <triple>-g++, <triple>-g++-N, c++, clang++, clang++-N, each perhaps with a folder.
# Only functions; cmake/scripts/compiler-packages.cmake gives their answers for one name.
cmake_policy(VERSION 3.25)

# compiler_package(<variable> <compiler> <build machine's triple>): the Debian package of a C or
# C++ compiler, by its name; "the package of <name>" for a name that Debian's own compilers do not
# have. The build machine's own triple names its own compilers (x86_64-linux-gnu-g++ is g++'s on
# amd64), since Debian has no cross compiler from an architecture to itself.
function(compiler_package variable compiler build)
  get_filename_component(name "${compiler}" NAME)
  if(name MATCHES "^(.+)-(g\\+\\+|gcc)(-[0-9]+)?$")
    # A package name has no underscore: Debian spells x86_64 as x86-64 there.
    string(REPLACE "_" "-" triple "${CMAKE_MATCH_1}")
    set(package "${CMAKE_MATCH_2}${CMAKE_MATCH_3}-${triple}")
    if("${CMAKE_MATCH_1}" STREQUAL "${build}")
      set(package "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    endif()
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

# linker_package(<variable> <triple> <build machine's triple>): the Debian package that brings a
# triple's binutils and glibc, which any compiler links with for it (Clang too, with GCC's start
# files and libgcc): that of the triple's GCC, which depends on them all.
function(linker_package variable triple build)
  compiler_package(package "${triple}-g++" "${build}")
  set(${variable} "${package}" PARENT_SCOPE)
endfunction()

# build_machine_triple(<variable>): the triple of the build machine's own compilers: that of its
# Debian architecture (dpkg's) in cmake/data/targets.json. Empty where dpkg or the table has none,
# and then every triple of the table is another machine's.
function(build_machine_triple variable)
  set(build "")
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND arch)
    file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../data/targets.json" table)
    string(JSON count LENGTH "${table}" targets)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON triple MEMBER "${table}" targets ${i})
      string(JSON deb GET "${table}" targets "${triple}" deb)
      if(deb STREQUAL arch)
        set(build "${triple}")
      endif()
    endforeach()
  endif()
  set(${variable} "${build}" PARENT_SCOPE)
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
