# SPDX-License-Identifier: MIT
# The compiler's __DATE__ is the program's build date. This step runs at every
# build and rewrites the stamp only when that date changes (a new day, or a new
# SOURCE_DATE_EPOCH), so the program is recompiled exactly when its date would
# be stale. It also refuses a malformed SOURCE_DATE_EPOCH, or one that the
# compiler would ignore.
set(build_date "${PROJECT_BINARY_DIR}/build-date.txt")
add_custom_target(build-date
  COMMAND "${CMAKE_COMMAND}" "-DSTAMP=${build_date}" "-DCXX=${CMAKE_CXX_COMPILER}"
    "-DCXX_NAME=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}"
    -P "${PROJECT_SOURCE_DIR}/cmake/scripts/build-date.cmake"
  BYPRODUCTS "${build_date}"
  COMMENT "Checking the build date"
  VERBATIM)
set_source_files_properties(helloworld.cpp PROPERTIES OBJECT_DEPENDS "${build_date}")
add_dependencies(helloworld build-date)
