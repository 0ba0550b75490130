# SPDX-License-Identifier: MIT
# The licence notice goes wherever the program goes: the program's and that of the C library
# linked into it, whose source package is also what the Debian package's Built-Using names.
# The compiler, with the flags and libraries of the link, names the libc.a; a new version of
# that library remakes both.
separate_arguments(link_flags UNIX_COMMAND
  "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_CXX_STANDARD_LIBRARIES}")
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${target_option} ${link_flags} -print-file-name=libc.a
  OUTPUT_VARIABLE libc_archive OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
cmake_path(NORMAL_PATH libc_archive)
if(failed OR NOT IS_ABSOLUTE "${libc_archive}" OR NOT EXISTS "${libc_archive}")
  message(FATAL_ERROR "The compiler names no libc.a that the program would link: it gave \"${libc_archive}\".")
endif()
# What the program links is an input of its object, its link and its copyright file: the
# libc.a's content, checked at every build (cmake/scripts/libc-stamp.cmake), and for musl the tree's
# record of where its musl comes from (cmake/modules/musl.cmake), since the tree's musl folders may be
# pointed elsewhere, at an older musl.
set(libc_stamp "${PROJECT_BINARY_DIR}/libc.sha256")
add_custom_target(libc-check
  COMMAND "${CMAKE_COMMAND}" "-DLIBC=${libc_archive}" "-DSTAMP=${libc_stamp}"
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
set(built_using "${PROJECT_BINARY_DIR}/built-using.txt")
add_custom_command(OUTPUT copyright "${built_using}"
  COMMAND "${CMAKE_COMMAND}" "-DLIBC=${libc_archive}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DCOPYRIGHT=${PROJECT_BINARY_DIR}/copyright" "-DBUILT_USING=${built_using}"
    "-DCONTACT=${HELLOWORLD_MAINTAINER}"
    -P "${PROJECT_SOURCE_DIR}/cmake/scripts/copyright.cmake"
  DEPENDS cmake/scripts/copyright.cmake doc/copyright doc/copyright-glibc doc/copyright-musl LICENSE ${libc_inputs}
  COMMENT "Writing the copyright file for the C library in ${libc_archive}"
  VERBATIM)
add_custom_target(licence-notice ALL DEPENDS copyright)
install(FILES "${PROJECT_BINARY_DIR}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
