# SPDX-License-Identifier: MIT
# Part of the install: strips the installed program when the install is asked to
# (cmake --install --strip, and CPack), and fails with the strip's own words if it cannot.
# The install sets strip (the strip to run) and program (its path under the prefix).
if(CMAKE_INSTALL_DO_STRIP)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
  message(STATUS "Stripping: ${path}")
  execute_process(COMMAND "${strip}" "${path}" RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "${strip} could not strip ${path} (${failed}):\n${why}")
  endif()
endif()
