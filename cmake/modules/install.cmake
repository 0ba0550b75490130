# SPDX-License-Identifier: MIT
# CMake strips with llvm-strip when the compiler is Clang, which cannot read every static
# executable that GNU ld writes, and it ignores a strip that fails. So the program is
# installed unstripped and then stripped here, by the strip of the binutils that the
# compiler links with, and a failure stops the install (and the packaging) with its reason.
compiler_target_option(target_option)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${target_option} -print-prog-name=strip
  OUTPUT_VARIABLE strip OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(HELLOWORLD_STRIP NAMES "${strip}" REQUIRED
  DOC "strip for the installed program: that of the binutils the compiler links with")
install(PROGRAMS "$<TARGET_FILE:helloworld>" TYPE BIN)
install(CODE "set(strip [[${HELLOWORLD_STRIP}]])
set(program [[${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:helloworld>]])")
install(SCRIPT cmake/scripts/strip.cmake)
install(FILES "${PROJECT_BINARY_DIR}/helloworld.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
