# SPDX-License-Identifier: MIT
# Toolchain for Debian's GNU/Linux cross compilers, named by their triple:
#   -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake -DCROSS_TRIPLE=arm-linux-gnueabi
# with, optionally, -DCROSS_LIBC=musl (the C library; glibc by default; for where musl comes
# from, see musl.cmake, which the project includes) and -DCROSS_CPU=<cpu> (the processor that the
# emulator runs the tests on; by default the target's oldest, as targets.json names it, or else
# qemu's own default).
if(NOT CROSS_TRIPLE)
  message(FATAL_ERROR "Set CROSS_TRIPLE to the target's triple, such as arm-linux-gnueabi.")
endif()
# try_compile projects read this file again and need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLE CROSS_LIBC CROSS_CPU CROSS_MUSL CROSS_MUSL_SOURCE_DIR)

# What the project knows of each target it builds for, and of those it refuses, is in one table.
# A triple outside it is refused here, before anything is looked for or built.
file(READ "${CMAKE_CURRENT_LIST_DIR}/data/targets.json" CROSS_TABLE)
string(JSON CROSS_TARGET ERROR_VARIABLE not_listed GET "${CROSS_TABLE}" targets "${CROSS_TRIPLE}")
if(not_listed)
  string(JSON why ERROR_VARIABLE not_refused GET "${CROSS_TABLE}" refused "${CROSS_TRIPLE}")
  if(not_refused)
    set(why "it is not one of the targets that this project builds for")
  endif()
  string(JSON count LENGTH "${CROSS_TABLE}" targets)
  math(EXPR last "${count} - 1")
  set(supported "")
  foreach(i RANGE ${last})
    string(JSON triple MEMBER "${CROSS_TABLE}" targets ${i})
    list(APPEND supported "${triple}")
  endforeach()
  list(JOIN supported ", " supported)
  message(FATAL_ERROR "CROSS_TRIPLE=${CROSS_TRIPLE} is refused: ${why}. The supported triples, from "
    "cmake/data/targets.json: ${supported}.")
endif()
unset(CROSS_TABLE)
# The target's facts, for the project and its tests: its Debian architecture, the qemu that runs
# its programs (empty where none can) with the package that holds it, or why none can.
foreach(field IN ITEMS deb qemu qemu_package no_emulator oldest_cpu)
  string(TOUPPER "${field}" name)
  string(JSON CROSS_${name} ERROR_VARIABLE absent GET "${CROSS_TARGET}" ${field})
  if(absent)
    set(CROSS_${name} "")
  endif()
endforeach()
# The system emulator that the boot test starts the target's Debian kernels in, and its package;
# empty for a target that the test boots on none. The kernels themselves are the test's to read.
foreach(field IN ITEMS qemu_system qemu_system_package)
  string(TOUPPER "CROSS_BOOT_${field}" name)
  string(JSON ${name} ERROR_VARIABLE absent GET "${CROSS_TARGET}" boot ${field})
  if(absent)
    set(${name} "")
  endif()
endforeach()
# The processor that the tests run on: the one asked for, or else the oldest that the triple's
# code is built for, where qemu's default is newer. Cached, so that what runs the program outside
# the tests (the first command) finds it where it finds the emulator. One taken from the table
# follows the table when it changes (CROSS_CPU_FROM_TABLE is the one taken); one asked for stays.
if(NOT DEFINED CACHE{CROSS_CPU} OR "$CACHE{CROSS_CPU}" STREQUAL "$CACHE{CROSS_CPU_FROM_TABLE}")
  set(CROSS_CPU "${CROSS_OLDEST_CPU}" CACHE STRING "The processor that the emulator runs the tests on (empty: qemu's default)"
    FORCE)
  set(CROSS_CPU_FROM_TABLE "${CROSS_OLDEST_CPU}" CACHE INTERNAL "The processor of the table that CROSS_CPU was taken from")
endif()
# The target's own flags: musl_flags, those that Debian's own musl is built with for the target,
# which the program needs too, so that both agree on the ABI (the size of long double, on
# PowerPC); link_flags, for every link; glibc_link_flags, for a link with glibc.
foreach(field IN ITEMS musl_flags link_flags glibc_link_flags)
  string(TOUPPER "CROSS_${field}" name)
  set(${name} "")
  string(JSON count ERROR_VARIABLE absent LENGTH "${CROSS_TARGET}" ${field})
  if(NOT absent AND count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON flag GET "${CROSS_TARGET}" ${field} ${i})
      list(APPEND ${name} "${flag}")
    endforeach()
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${CROSS_TRIPLE}")
# The triple's GCC, unless the user names another compiler (CXX or CMAKE_CXX_COMPILER).
# Clang is told the triple, and finds the same cross sysroot and binutils.
if(NOT DEFINED CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
  set(CMAKE_CXX_COMPILER "${CROSS_TRIPLE}-g++")
endif()
set(CMAKE_CXX_COMPILER_TARGET "${CROSS_TRIPLE}")
# The table's link flags for the target, CROSS_LINK_OPTIONS, which the project links with: on
# 32-bit ARM, whose Linux has 4 KiB pages, a page of that size (binutils 2.44 aligns ARM segments
# to 64 KiB, which only pads the file); on MIPS with glibc, the RELRO segment that the other
# targets' links make by default, and a stack that is not executable (glibc marks it so for the
# FPU emulation of kernels before 4.8, which no Debian release runs). Set again at every
# configure, so that a tree follows the table (CMAKE_EXE_LINKER_FLAGS_INIT reaches a tree once).
set(CROSS_LINK_OPTIONS ${CROSS_LINK_FLAGS})
if(NOT CROSS_LIBC STREQUAL "musl")
  list(APPEND CROSS_LINK_OPTIONS ${CROSS_GLIBC_LINK_FLAGS})
endif()

if(CROSS_LIBC STREQUAL "musl")
  # musl's folders in the tree, which the project points at the musl chosen (cmake/modules/musl.cmake).
  # A try_compile is given the main tree's. Its headers alone are searched for the program, so
  # that neither glibc's nor libstdc++'s are seen, and its start files and libc.a are linked with
  # libgcc and nothing else (no libstdc++).
  if(NOT CROSS_MUSL_ROOT)
    set(CROSS_MUSL_ROOT "${CMAKE_BINARY_DIR}/musl")
  endif()
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_MUSL_ROOT)
  set(CROSS_MUSL_INCLUDE_DIR "${CROSS_MUSL_ROOT}/include")
  set(CROSS_MUSL_LIBRARY_DIR "${CROSS_MUSL_ROOT}/lib")
  # The folder's name is a variable, not cached, so that every configure takes it again, and
  # the trees that tests make from this one's cached flags find their own. No header but musl's,
  # and the table's flags, are the project's compile options (CROSS_COMPILE_OPTIONS), not
  # CMAKE_CXX_FLAGS_INIT, which a -DCMAKE_CXX_FLAGS of the user's would replace.
  set(CROSS_COMPILE_OPTIONS -nostdinc ${CROSS_MUSL_FLAGS})
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${CROSS_MUSL_INCLUDE_DIR}")
  # Libraries come last on the link line, which the start-file directory (-B) and the group
  # (libgcc's division routines raise signals through the C library) need. musl protects
  # no RELRO segment in a static program (it makes no mprotect), so aligning one to a page,
  # as binutils 2.44 does, would only pad the file.
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-nodefaultlibs \"-B${CROSS_MUSL_LIBRARY_DIR}/\" -Wl,-z,norelro \
-Wl,--start-group \"${CROSS_MUSL_LIBRARY_DIR}/libc.a\" -lgcc -Wl,--end-group")
elseif(CROSS_LIBC AND NOT CROSS_LIBC STREQUAL "glibc")
  message(FATAL_ERROR "CROSS_LIBC is glibc or musl, not ${CROSS_LIBC}.")
endif()

set(CMAKE_FIND_ROOT_PATH "/usr/${CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without -L, qemu finds no target libraries, so a binary that came out dynamic
# fails to start. Only the tests need the emulator, so a build goes on without one; where no
# qemu runs the target, the project leaves the tests out (cmake/modules/prerequisites.cmake).
if(CROSS_QEMU)
  find_program(CMAKE_CROSSCOMPILING_EMULATOR NAMES "${CROSS_QEMU}-static" "${CROSS_QEMU}")
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR AND CROSS_CPU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "$CACHE{CMAKE_CROSSCOMPILING_EMULATOR};-cpu;${CROSS_CPU}")
endif()
