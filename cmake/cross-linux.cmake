# SPDX-License-Identifier: MIT
# Toolchain for Debian's GNU/Linux cross compilers, named by their triple:
#   -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake -DCROSS_TRIPLE=arm-linux-gnueabi
# with, optionally, -DCROSS_LIBC=musl (the C library; glibc by default; for where musl comes
# from, see musl.cmake, which the project includes) and -DCROSS_CPU=<cpu> (the processor that the emulator runs the tests
# on; its newest by default).
if(NOT CROSS_TRIPLE)
  message(FATAL_ERROR "Set CROSS_TRIPLE to the target's triple, such as arm-linux-gnueabi.")
endif()
# try_compile projects read this file again and need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLE CROSS_LIBC CROSS_CPU CROSS_MUSL CROSS_MUSL_SOURCE_DIR)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${CROSS_TRIPLE}")
# The triple's GCC, unless the user names another compiler (CXX or CMAKE_CXX_COMPILER).
# Clang is told the triple, and finds the same cross sysroot and binutils.
if(NOT DEFINED CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
  set(CMAKE_CXX_COMPILER "${CROSS_TRIPLE}-g++")
endif()
set(CMAKE_CXX_COMPILER_TARGET "${CROSS_TRIPLE}")
# 32-bit ARM Linux has 4 KiB pages; binutils 2.44 aligns ARM segments to 64 KiB, which
# only pads the file.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,max-page-size=4096")
endif()

if(CROSS_LIBC STREQUAL "musl")
  # musl's folders in the tree, which the project points at the musl chosen (cmake/musl.cmake).
  # A try_compile is given the main tree's. Its headers alone are searched, so that neither
  # glibc's nor libstdc++'s are seen, and its start files and libc.a are linked with libgcc and
  # nothing else (no libstdc++).
  if(NOT CROSS_MUSL_ROOT)
    set(CROSS_MUSL_ROOT "${CMAKE_BINARY_DIR}/musl")
  endif()
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_MUSL_ROOT)
  set(CROSS_MUSL_INCLUDE_DIR "${CROSS_MUSL_ROOT}/include")
  set(CROSS_MUSL_LIBRARY_DIR "${CROSS_MUSL_ROOT}/lib")
  # The folder's name is a variable, not cached, so that every configure takes it again, and
  # the trees that tests make from this one's cached flags find their own.
  set(CMAKE_CXX_FLAGS_INIT "-nostdinc")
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
# fails to start. Only the tests need the emulator, so a build goes on without one. Where
# qemu names the processor differently, set CMAKE_CROSSCOMPILING_EMULATOR yourself.
find_program(CMAKE_CROSSCOMPILING_EMULATOR
  NAMES "qemu-${CMAKE_SYSTEM_PROCESSOR}-static" "qemu-${CMAKE_SYSTEM_PROCESSOR}")
if(CMAKE_CROSSCOMPILING_EMULATOR AND CROSS_CPU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "$CACHE{CMAKE_CROSSCOMPILING_EMULATOR};-cpu;${CROSS_CPU}")
endif()
