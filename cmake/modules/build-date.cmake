# SPDX-License-Identifier: MIT
# The build's date, for the stamp that the build writes (cmake/scripts/stamp-date.cmake) and
# for the packaging, which holds the package's date to the program's (cmake/scripts/deb.cmake).

# build_date(<variable>): the date that __DATE__ gives a compile now: the UTC date of
# SOURCE_DATE_EPOCH where it is set, and otherwise the local date of the day. CMake names the
# month in English whatever the locale, as the compiler does.
function(build_date variable)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    # The range that GCC accepts: up to the last second of the year 9999.
    if(NOT epoch MATCHES "^[0-9]+$" OR epoch GREATER 253402300799)
      message(FATAL_ERROR
        "SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to 253402300799, not \"${epoch}\".")
    endif()
    string(TIMESTAMP date "%b %d %Y" UTC)
  else()
    string(TIMESTAMP date "%b %d %Y")
  endif()
  # A day below 10 is padded with a space.
  string(REGEX REPLACE " 0([1-9]) " "  \\1 " date "${date}")
  set(${variable} "${date}" PARENT_SCOPE)
endfunction()
