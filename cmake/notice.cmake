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
# A newer libc.a relinks the program. A musl that the tree's links lead to elsewhere may be older,
# so its record (cmake/musl.cmake), rewritten exactly when what the tree links changes, is an input
# of the object, the link and the copyright file too.
set(libc_inputs "${libc_archive}")
if(CROSS_LIBC STREQUAL "musl")
  list(APPEND libc_inputs "${CROSS_MUSL_ROOT}/record")
  set_property(SOURCE helloworld.cpp APPEND PROPERTY OBJECT_DEPENDS "${CROSS_MUSL_ROOT}/record")
endif()
set_property(TARGET helloworld APPEND PROPERTY LINK_DEPENDS "${libc_inputs}")
set(built_using "${PROJECT_BINARY_DIR}/built-using.txt")
add_custom_command(OUTPUT copyright "${built_using}"
  COMMAND "${CMAKE_COMMAND}" "-DLIBC=${libc_archive}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DCOPYRIGHT=${PROJECT_BINARY_DIR}/copyright" "-DBUILT_USING=${built_using}"
    "-DCONTACT=${HELLOWORLD_MAINTAINER}"
    -P "${PROJECT_SOURCE_DIR}/cmake/copyright.cmake"
  DEPENDS cmake/copyright.cmake doc/copyright doc/copyright-glibc doc/copyright-musl LICENSE ${libc_inputs}
  COMMENT "Writing the copyright file for the C library in ${libc_archive}"
  VERBATIM)
add_custom_target(licence-notice ALL DEPENDS copyright)
install(FILES "${PROJECT_BINARY_DIR}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
