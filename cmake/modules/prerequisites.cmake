# SPDX-License-Identifier: MIT
# Finds every program and file that this configure needs, before the compiler is tried, and
# names all that are missing in one message: each with the Debian package that provides it and
# what it is for, then the one line that installs them. The tests' tools are needed only when
# the tests are built (BUILD_TESTING). Only functions, which hand back what they find:
#   prerequisites_build_program()  before project(): the build program, which project() needs
#   prerequisites(<variable>)      after it: everything else; sets <variable> to the C++ compiler
#                                  found (the one that builds musl), and Python3_EXECUTABLE for the
#                                  tests; where no emulator runs the target's programs, it sets
#                                  BUILD_TESTING to OFF

# What is missing goes in the caller's <list>_REPORT, a line each, and the packages that provide it
# in <list>_PACKAGES; a "package" with a space in it says what to do instead, and installs nothing.
# need(<list> FOR <what it is for> PACKAGE <Debian package> FOUND <what was found> NAME <name shown>)
#   adds it to <list> where FOUND is false (empty, or <...>-NOTFOUND).
function(need list)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR;PACKAGE;FOUND;NAME" "")
  if(NOT arg_FOUND)
    set(${list}_REPORT "${${list}_REPORT}\n  ${arg_NAME}, for ${arg_FOR}: Debian package ${arg_PACKAGE}" PARENT_SCOPE)
    if(NOT arg_PACKAGE MATCHES " ")
      set(${list}_PACKAGES ${${list}_PACKAGES} "${arg_PACKAGE}" PARENT_SCOPE)
    endif()
  endif()
endfunction()
# need_program(<list> <variable> FOR <what it is for> PACKAGE <Debian package> NAMES <name>...)
#   find_program(<variable>), and need() for it, shown by its first name.
function(need_program list variable)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FOR;PACKAGE" "NAMES")
  find_program(${variable} NAMES ${arg_NAMES})
  list(GET arg_NAMES 0 name)
  need(${list} FOR "${arg_FOR}" PACKAGE "${arg_PACKAGE}" FOUND "${${variable}}" NAME "${name}")
  set(${list}_REPORT "${${list}_REPORT}" PARENT_SCOPE)
  set(${list}_PACKAGES "${${list}_PACKAGES}" PARENT_SCOPE)
endfunction()

# report_missing(<list>): stops the configure with what is missing and the one line that installs
# it, if anything is.
function(report_missing list)
  set(report "${${list}_REPORT}")
  set(packages "${${list}_PACKAGES}")
  if(report)
    # Where nothing missing has a package, each line above says what to do, and no install line
    # is printed that would install nothing; nor where the script cannot tell one (no dpkg).
    set(line "")
    if(packages)
      list(REMOVE_DUPLICATES packages)
      # This project's package helper gives the configure its install line.
      execute_process(COMMAND bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/apt-packages" line ${packages} OUTPUT_VARIABLE line
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT line)
      message(FATAL_ERROR "This configure needs what is not installed:${report}\n")
    endif()
    message(FATAL_ERROR "This configure needs what is not installed:${report}\n"
      "On Debian, as root, run:\n  ${line}\n")
  endif()
endfunction()

# Before project(), the build program: CMake looks for Ninja there, and stops without naming
# its package. Only PATH is searched then, as CMake's own search does.
function(prerequisites_build_program)
  set(missing_REPORT "")
  set(missing_PACKAGES "")
  if(CMAKE_GENERATOR MATCHES "^Ninja" AND NOT CMAKE_MAKE_PROGRAM)
    find_program(found_ninja NAMES ninja-build ninja samu NO_CACHE)
    need(missing FOR "building with the ${CMAKE_GENERATOR} generator" PACKAGE ninja-build FOUND "${found_ninja}" NAME
      ninja)
  endif()
  report_missing(missing)
endfunction()

function(prerequisites compiler_found)
  set(missing_REPORT "")
  set(missing_PACKAGES "")
  # The compiler: the one named by the toolchain file, -DCMAKE_CXX_COMPILER or CXX, or else one of
  # those that CMake looks for. Debian names a compiler's package after it.
  if(DEFINED CMAKE_CXX_COMPILER)
    set(compiler "${CMAKE_CXX_COMPILER}")
  elseif(DEFINED ENV{CXX})
    separate_arguments(compiler UNIX_COMMAND "$ENV{CXX}")
    list(GET compiler 0 compiler)
  else()
    set(compiler c++ g++ clang++)
  endif()
  list(GET compiler 0 name)
  get_filename_component(name "${name}" NAME)
  # A package is named as the build machine has it: its own triple's compilers are its g++ and gcc.
  build_machine_triple(build)
  compiler_package(package "${name}" "${build}")
  # The compiler found is also the one that builds musl, where musl is built from its source.
  find_program(found_compiler NAMES ${compiler} NO_CACHE)
  need(missing FOR "compiling the program" PACKAGE "${package}" FOUND "${found_compiler}" NAME "${name}")

  if(CMAKE_CROSSCOMPILING)
    # Another compiler than the triple's GCC (Clang) links with the triple's binutils and
    # C library, which come with that GCC.
    find_program(found_binutils NAMES "${CROSS_TRIPLE}-ld" NO_CACHE)
    linker_package(package "${CROSS_TRIPLE}" "${build}")
    need(missing FOR "linking the program for ${CROSS_TRIPLE}" PACKAGE "${package}" FOUND "${found_binutils}" NAME
      "${CROSS_TRIPLE}-ld")
    if(CROSS_LIBC STREQUAL "musl")
      musl_origin(origin why)
      if(origin STREQUAL "package")
        musl_package_installed(found_musl)
        # apt is asked only when there is something to ask for: it takes seconds where it keeps
        # no package cache, and every configure of a tree comes here. Only what apt can install is
        # asked for: apt knows another architecture's packages once dpkg has it, and a release may
        # have none for it at all (Debian 14 has no armel); else the decision says what to do instead.
        musl_package(package)
        if(found_musl)
          set(package "")
        elseif(package)
          execute_process(COMMAND bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/apt-packages" offer "${package}" OUTPUT_VARIABLE offer
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
          musl_origin(origin why "${offer}")
          if(NOT offer STREQUAL "candidate")
            set(package "${why}")
          endif()
        elseif(NOT found_musl)
          set(package "${why}")
        endif()
        need(missing FOR "the C library (CROSS_LIBC=musl, CROSS_MUSL=package)" PACKAGE "${package}" FOUND
          "${found_musl}" NAME "${CROSS_MUSL_PACKAGE_LIBRARY_DIR}/libc.a")
      else()
        # musl is built from its source, with the C compiler of the build's compiler.
        set(purpose "building musl from its source")
        if(NOT CROSS_MUSL STREQUAL "source")
          string(APPEND purpose " (or install the target's musl-dev)")
        endif()
        set(cxx "${found_compiler}")
        if(NOT cxx)
          list(GET compiler 0 cxx)
        endif()
        c_compiler_of(cc "${cxx}" "${CROSS_TRIPLE}")
        if(cc)
          list(GET cc 0 cc)
          get_filename_component(name "${cc}" NAME)
          compiler_package(package "${cc}" "${build}")
          find_program(found_cc NAMES "${cc}" NO_CACHE)
        else()
          # Only the compiler's own C compiler builds musl as the program is built.
          get_filename_component(name "${cxx}" NAME)
          set(name "the C compiler of ${name}")
          set(package "none known (name a GCC or a Clang C++ compiler)")
          set(found_cc FALSE)
        endif()
        need(missing FOR "${purpose}" PACKAGE "${package}" FOUND "${found_cc}" NAME "${name}")
        need_program(missing MAKE_EXECUTABLE FOR "${purpose}" PACKAGE make NAMES make gmake)
        if(NOT CROSS_MUSL_SOURCE_DIR)
          set(purpose "fetching musl's source (or give it in CROSS_MUSL_SOURCE_DIR)")
          find_program(found_apt NAMES apt-get NO_CACHE)
          need(missing FOR "${purpose}" PACKAGE apt FOUND "${found_apt}" NAME apt-get)
          find_program(found_dpkg_source NAMES dpkg-source NO_CACHE)
          need(missing FOR "${purpose}" PACKAGE dpkg-dev FOUND "${found_dpkg_source}" NAME dpkg-source)
        endif()
      endif()
    endif()
  endif()

  need_program(missing GZIP_EXECUTABLE FOR "compressing the manual" PACKAGE gzip NAMES gzip)

  # The tests run the program, so where no emulator can run it and none was named, the tree builds
  # the program alone, and says so.
  if(BUILD_TESTING AND CMAKE_CROSSCOMPILING AND NOT CROSS_QEMU AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "No tests for ${CROSS_TRIPLE}: ${CROSS_NO_EMULATOR}, and the tests run the program. This "
      "tree builds and packages it, untested (set CMAKE_CROSSCOMPILING_EMULATOR to a program that runs it, "
      "for the tests).")
    set(BUILD_TESTING OFF)
    set(BUILD_TESTING OFF PARENT_SCOPE)
  endif()

  # The Debian package (cmake/scripts/deb.cmake): dpkg-gencontrol writes its control file and
  # dpkg-deb builds it. The tests package, so a tree with them needs both; a tree without them
  # builds without dpkg-dev, as the first command's does, and only its packaging needs it, as the
  # configure then says.
  set(purpose "building the Debian package")
  if(BUILD_TESTING)
    need_program(missing DPKG_DEB_EXECUTABLE FOR "${purpose}" PACKAGE dpkg NAMES dpkg-deb)
    need_program(missing DPKG_GENCONTROL_EXECUTABLE FOR "${purpose}" PACKAGE dpkg-dev NAMES dpkg-gencontrol)
  else()
    find_program(DPKG_DEB_EXECUTABLE NAMES dpkg-deb)
    find_program(DPKG_GENCONTROL_EXECUTABLE NAMES dpkg-gencontrol)
    if(NOT DPKG_GENCONTROL_EXECUTABLE)
      message(STATUS "Not installed: dpkg-gencontrol, for ${purpose} (cpack): Debian package dpkg-dev")
    endif()
  endif()

  if(BUILD_TESTING)
    set(tests "running the tests (or configure with -DBUILD_TESTING=OFF)")
    find_package(Python3 3.9 COMPONENTS Interpreter QUIET)
    need(missing FOR "${tests}" PACKAGE python3 FOUND "${Python3_FOUND}" NAME python3)
    if(CMAKE_CROSSCOMPILING)
      # The qemu that runs the target's programs, and its package, are the table's
      # (cmake/data/targets.json); a user may name another in CMAKE_CROSSCOMPILING_EMULATOR.
      need(missing FOR "running the ${CROSS_TRIPLE} program in the tests" PACKAGE "${CROSS_QEMU_PACKAGE}" FOUND
        "${CMAKE_CROSSCOMPILING_EMULATOR}" NAME "${CROSS_QEMU}")
    else()
      need_program(missing STRACE_EXECUTABLE FOR "tracing the program's system calls in the tests" PACKAGE strace
        NAMES strace)
      need_program(missing GROFF_EXECUTABLE FOR "checking the manual in the tests" PACKAGE groff NAMES groff)
      need_program(missing MAN_EXECUTABLE FOR "showing the manual in the tests" PACKAGE man-db NAMES man)
      need_program(missing CLANG_TIDY_EXECUTABLE FOR "checking the source in the tests" PACKAGE clang-tidy NAMES
        clang-tidy clang-tidy-14)
      need_program(missing CLANG_FORMAT_EXECUTABLE FOR "checking the source's layout in the tests" PACKAGE
        clang-format NAMES clang-format clang-format-14)
      need_program(missing CPPCHECK_EXECUTABLE FOR "checking the source in the tests" PACKAGE cppcheck NAMES cppcheck)
      need_program(missing SHELLCHECK_EXECUTABLE FOR "checking the shell scripts in the tests" PACKAGE shellcheck
        NAMES shellcheck)
      need_program(missing PYFLAKES_EXECUTABLE FOR "checking the Python scripts in the tests" PACKAGE pyflakes3 NAMES
        pyflakes3)
      need_program(missing GIT_EXECUTABLE FOR "checking the fresh-machine check's own checks in the tests" PACKAGE
        git NAMES git)
    endif()
    need_program(missing FAKETIME_EXECUTABLE FOR "building and packaging as if on a later day in the tests" PACKAGE
      faketime NAMES faketime)
    # The boot test starts the static program as process 1 of the target's Debian kernels, which it
    # fetches with apt-get and unpacks with dpkg-deb.
    if(HELLOWORLD_STATIC AND CROSS_BOOT_QEMU_SYSTEM)
      need_program(missing QEMU_SYSTEM_EXECUTABLE FOR "booting the program on Debian's kernels in the tests"
        PACKAGE "${CROSS_BOOT_QEMU_SYSTEM_PACKAGE}" NAMES "${CROSS_BOOT_QEMU_SYSTEM}")
      need_program(missing APT_GET_EXECUTABLE FOR "fetching Debian's kernels in the tests" PACKAGE apt NAMES apt-get)
    endif()
    if(HELLOWORLD_STATIC)
      need_program(missing LINTIAN_EXECUTABLE FOR "checking the Debian package in the tests" PACKAGE lintian NAMES
        lintian)
    endif()
  endif()

  report_missing(missing)
  set(${compiler_found} "${found_compiler}" PARENT_SCOPE)
  set(Python3_EXECUTABLE "${Python3_EXECUTABLE}" PARENT_SCOPE)
endfunction()
