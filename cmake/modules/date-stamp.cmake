# SPDX-License-Identifier: MIT
# The compiler's __DATE__ is the program's build date. This step runs at every
# build and rewrites the stamp only when that date changes (a new day, or a new
# SOURCE_DATE_EPOCH), so the program is recompiled exactly when its date would
# be stale. It also refuses a malformed SOURCE_DATE_EPOCH, or one that the
# compiler would ignore. Sets HELLOWORLD_BUILD_DATE_FILE, the stamp, which the packaging reads.
set(HELLOWORLD_BUILD_DATE_FILE "${PROJECT_BINARY_DIR}/build-date.txt")
add_custom_target(build-date
  COMMAND "${CMAKE_COMMAND}" "-DSTAMP=${HELLOWORLD_BUILD_DATE_FILE}" "-DCXX=${CMAKE_CXX_COMPILER}"
    "-DCXX_NAME=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}"
    -P "${PROJECT_SOURCE_DIR}/cmake/scripts/stamp-date.cmake"
  BYPRODUCTS "${HELLOWORLD_BUILD_DATE_FILE}"
  COMMENT "Checking the build date"
  VERBATIM)
set_source_files_properties(helloworld.cpp PROPERTIES OBJECT_DEPENDS "${HELLOWORLD_BUILD_DATE_FILE}")
add_dependencies(helloworld build-date)
