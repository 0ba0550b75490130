# SPDX-License-Identifier: MIT
# Toolchain for Debian's GNU/Linux cross compilers, named by their triple:
#   -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake -DCROSS_TRIPLE=arm-linux-gnueabi
if(NOT CROSS_TRIPLE)
  message(FATAL_ERROR "Set CROSS_TRIPLE to the target's triple, such as arm-linux-gnueabi.")
endif()
# try_compile projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLE)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${CROSS_TRIPLE}")
# The triple's GCC, unless the user names another compiler (CXX or CMAKE_CXX_COMPILER).
# Clang is told the triple, and finds the same cross sysroot and binutils.
if(NOT DEFINED CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
  set(CMAKE_CXX_COMPILER "${CROSS_TRIPLE}-g++")
endif()
set(CMAKE_CXX_COMPILER_TARGET "${CROSS_TRIPLE}")

set(CMAKE_FIND_ROOT_PATH "/usr/${CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without -L, qemu finds no target libraries, so a binary that came out dynamic
# fails to start. Where qemu names the processor differently, set
# CMAKE_CROSSCOMPILING_EMULATOR yourself.
find_program(CMAKE_CROSSCOMPILING_EMULATOR
  NAMES "qemu-${CMAKE_SYSTEM_PROCESSOR}-static" "qemu-${CMAKE_SYSTEM_PROCESSOR}"
  REQUIRED)
