# SPDX-License-Identifier: MIT
# What a configure of an existing tree may not change, and what it must not be asked in vain.
# CMake takes a toolchain's flags and the compiler from a tree's first configure only, so a
# later configure that asks for another triple, C library or compiler (CXX, or CMAKE_CXX_COMPILER,
# whose change would make CMake drop the cache with the toolchain and the preset's choices) is
# refused, not ignored. A refused value is put back in the cache before the configure stops, so
# that the tree builds on with its old choices. The processor and where musl comes from are taken
# again at every configure.
# helloworld_refuse(<setting> OLD <value> NEW <value> KEEP <how to keep it>): stops the configure
# over one choice, which was OLD at the tree's first configure and is NEW now.
function(helloworld_refuse named)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OLD;NEW;KEEP" "")
  message(FATAL_ERROR "${named} was \"${arg_OLD}\" when ${PROJECT_BINARY_DIR} was first configured, and is now "
    "\"${arg_NEW}\". CMake keeps a tree's toolchain and compiler from its first configure, so this tree cannot "
    "follow. The tree keeps ${named}=\"${arg_OLD}\" and builds on with it; to keep it, ${arg_KEEP}. To change it, "
    "configure the tree again from the start with --fresh, or use another build folder.")
endfunction()
foreach(choice IN ITEMS CROSS_TRIPLE CROSS_LIBC CXX)
  if(choice STREQUAL "CXX")
    set(asked "$ENV{CXX}")
    set(recorded HELLOWORLD_REQUESTED_CXX)
  else()
    set(asked "${${choice}}")
    set(recorded HELLOWORLD_FIRST_${choice})
  endif()
  if(NOT DEFINED CACHE{${recorded}})
    set(${recorded} "${asked}" CACHE INTERNAL "${choice} at the tree's first configure")
  elseif(NOT asked STREQUAL "$CACHE{${recorded}}" AND (asked OR NOT choice STREQUAL "CXX"))
    set(old "$CACHE{${recorded}}")
    if(choice STREQUAL "CXX")
      set(keep "unset CXX (a configured tree needs none)")
    else()
      if(old STREQUAL "")
        unset(${choice} CACHE)
        set(keep "leave -D${choice} out")
      else()
        set(${choice} "${old}" CACHE STRING "" FORCE)
        set(keep "give -D${choice}=${old} or leave it out")
      endif()
    endif()
    helloworld_refuse(${choice} OLD "${old}" NEW "${asked}" KEEP "${keep}")
  endif()
endforeach()
# The compiler as CMake resolves a name given in CMAKE_CXX_COMPILER: by its path, or on PATH. A
# toolchain's compiler is a variable, not in the cache, so a tree configured with one has none there
# until a configure asks for one.
if(DEFINED CACHE{HELLOWORLD_FIRST_CMAKE_CXX_COMPILER} AND NOT "$CACHE{CMAKE_CXX_COMPILER}" STREQUAL "")
  set(asked "$CACHE{CMAKE_CXX_COMPILER}")
  set(resolved "${asked}")
  if(NOT IS_ABSOLUTE "${asked}")
    find_program(found_on_path NAMES "${asked}" NO_CACHE)
    set(resolved "${found_on_path}")
  endif()
  set(old "$CACHE{HELLOWORLD_FIRST_CMAKE_CXX_COMPILER}")
  if(NOT resolved STREQUAL old)
    set(CMAKE_CXX_COMPILER "${old}" CACHE FILEPATH "" FORCE)
    helloworld_refuse(CMAKE_CXX_COMPILER OLD "${old}" NEW "${asked}" KEEP "leave -DCMAKE_CXX_COMPILER out")
  endif()
endif()

# What only a tree that links musl reads (where musl comes from, a source to build it from, a
# newer source asked for), named for a tree that does not, would be ignored: it is refused, and
# taken out of the cache, so that the tree builds on as it was. CROSS_MUSL_UPDATE asks only when ON.
if(NOT CROSS_LIBC STREQUAL "musl")
  set(asked "")
  foreach(name IN ITEMS CROSS_MUSL CROSS_MUSL_SOURCE_DIR CROSS_MUSL_UPDATE)
    if(NOT "${${name}}" STREQUAL "" AND NOT (name STREQUAL "CROSS_MUSL_UPDATE" AND NOT ${name}))
      list(APPEND asked "${name}=${${name}}")
      unset(${name} CACHE)
    endif()
  endforeach()
  if(asked)
    list(JOIN asked ", " asked)
    message(FATAL_ERROR "${asked}: what only a build with musl reads, but ${PROJECT_BINARY_DIR} does not link musl "
      "(CROSS_LIBC is \"${CROSS_LIBC}\"). The tree keeps none of it and builds on as it was; for a build with musl, "
      "configure another tree with -DCROSS_LIBC=musl (the armel preset).")
  endif()
endif()

# The processor is the one that the emulator runs the tests on: asked for (not the table's) where
# no emulator runs the tree's programs (a target that no qemu runs, with none named, or the build
# machine's own tree, which runs them itself), it would be ignored. Refused, and taken out of the
# cache, so that the tree builds on with the table's.
if(NOT "${CROSS_CPU}" STREQUAL "" AND NOT CROSS_CPU STREQUAL "$CACHE{CROSS_CPU_FROM_TABLE}"
   AND (NOT CMAKE_CROSSCOMPILING OR (NOT CROSS_QEMU AND NOT CMAKE_CROSSCOMPILING_EMULATOR)))
  set(named "${CROSS_CPU}")
  unset(CROSS_CPU CACHE)
  if(CMAKE_CROSSCOMPILING)
    string(CONCAT why "no emulator runs ${CROSS_TRIPLE}'s programs (${CROSS_NO_EMULATOR}) and none is named in "
      "CMAKE_CROSSCOMPILING_EMULATOR. The tree keeps no CROSS_CPU and builds on as it was; to run the tests on "
      "that processor, name an emulator that takes -cpu in CMAKE_CROSSCOMPILING_EMULATOR.")
  else()
    string(CONCAT why "${PROJECT_BINARY_DIR} builds for this machine, which runs its programs itself. The tree keeps no "
      "CROSS_CPU and builds on as it was.")
  endif()
  message(FATAL_ERROR "CROSS_CPU=${named} names the processor that the emulator runs the tests on, but ${why}")
endif()
