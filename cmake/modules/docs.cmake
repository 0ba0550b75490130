# SPDX-License-Identifier: MIT
# The manual names the release's date and the program's version in its .TH line, which the
# build writes in from CHANGELOG (cmake/modules/changelog.cmake).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/helloworld.1)
file(READ doc/helloworld.1 page)
string(REGEX REPLACE "(\n\\.TH HELLOWORLD 1 )\"\" \"helloworld\"" "\\1${HELLOWORLD_RELEASED} \"helloworld ${PROJECT_VERSION}\""
  versioned "${page}")
if(versioned STREQUAL page)
  message(FATAL_ERROR "The .TH line of doc/helloworld.1 must begin .TH HELLOWORLD 1 \"\" \"helloworld\", with "
    "neither the date nor the version, which the build takes from CHANGELOG.")
endif()
file(CONFIGURE OUTPUT doc/helloworld.1 CONTENT "${versioned}" @ONLY)

# add_gzip(<file> <source>): <file>.gz in the tree, made at build time by the gzip that the
# configure found; -9n keeps the name and time of the build out of it.
function(add_gzip file source)
  add_custom_command(OUTPUT "${file}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${file}"
    COMMAND "${GZIP_EXECUTABLE}" -9nf "${file}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()
add_gzip(helloworld.1 "${PROJECT_BINARY_DIR}/doc/helloworld.1")
add_gzip(changelog "${PROJECT_SOURCE_DIR}/CHANGELOG")
add_custom_target(docs ALL DEPENDS helloworld.1.gz changelog.gz)
