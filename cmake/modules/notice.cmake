# SPDX-License-Identifier: MIT
# The licence notice goes wherever the program goes: the program's and that of the C library
# linked into it, whose source package is also what the Debian package's Built-Using names.
# The compiler, with the flags and libraries of the link, names the libc.a; a new version of
# that library remakes both. Sets HELLOWORLD_LIBC_ARCHIVE (the libc.a linked, which the tests
# are told) and HELLOWORLD_BUILT_USING_FILE (the package's fields that name it, for the packaging).
separate_arguments(link_flags UNIX_COMMAND
  "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_CXX_STANDARD_LIBRARIES}")
compiler_target_option(target_option)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${target_option} ${link_flags} -print-file-name=libc.a
  OUTPUT_VARIABLE HELLOWORLD_LIBC_ARCHIVE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
cmake_path(NORMAL_PATH HELLOWORLD_LIBC_ARCHIVE)
if(failed OR NOT IS_ABSOLUTE "${HELLOWORLD_LIBC_ARCHIVE}" OR NOT EXISTS "${HELLOWORLD_LIBC_ARCHIVE}")
  message(FATAL_ERROR "The compiler names no libc.a that the program would link: it gave \"${HELLOWORLD_LIBC_ARCHIVE}\".")
endif()
# What the program links is an input of its object, its link and its copyright file: the
# libc.a's content, checked at every build (cmake/scripts/libc-stamp.cmake), and for musl the tree's
# record of where its musl comes from (cmake/modules/musl.cmake), since the tree's musl folders may be
# pointed elsewhere, at an older musl.
set(libc_stamp "${PROJECT_BINARY_DIR}/libc.sha256")
add_custom_target(libc-check
  COMMAND "${CMAKE_COMMAND}" "-DLIBC=${HELLOWORLD_LIBC_ARCHIVE}" "-DSTAMP=${libc_stamp}"
    -P "${PROJECT_SOURCE_DIR}/cmake/scripts/libc-stamp.cmake"
  BYPRODUCTS "${libc_stamp}"
  COMMENT "Checking the C library"
  VERBATIM)
add_dependencies(helloworld libc-check)
set(libc_inputs "${libc_stamp}")
if(CROSS_LIBC STREQUAL "musl")
  list(APPEND libc_inputs "${CROSS_MUSL_ROOT}/record")
endif()
set_property(SOURCE helloworld.cpp APPEND PROPERTY OBJECT_DEPENDS "${libc_inputs}")
set_property(TARGET helloworld APPEND PROPERTY LINK_DEPENDS "${libc_inputs}")
set(HELLOWORLD_BUILT_USING_FILE "${PROJECT_BINARY_DIR}/built-using.txt")
add_custom_command(OUTPUT copyright "${HELLOWORLD_BUILT_USING_FILE}"
  COMMAND "${CMAKE_COMMAND}" "-DLIBC=${HELLOWORLD_LIBC_ARCHIVE}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DCOPYRIGHT=${PROJECT_BINARY_DIR}/copyright" "-DBUILT_USING=${HELLOWORLD_BUILT_USING_FILE}"
    "-DCONTACT=${HELLOWORLD_MAINTAINER}"
    -P "${PROJECT_SOURCE_DIR}/cmake/scripts/copyright.cmake"
  DEPENDS cmake/scripts/copyright.cmake doc/copyright doc/copyright-glibc doc/copyright-musl LICENSE ${libc_inputs}
  COMMENT "Writing the copyright file for the C library in ${HELLOWORLD_LIBC_ARCHIVE}"
  VERBATIM)
add_custom_target(licence-notice ALL DEPENDS copyright)
install(FILES "${PROJECT_BINARY_DIR}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
