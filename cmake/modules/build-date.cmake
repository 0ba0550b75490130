# SPDX-License-Identifier: MIT
# Writes the date that the compiler's __DATE__ gives this build ("Mmm dd yyyy")
# to STAMP, touching the file only when the date changes.
#   cmake -DSTAMP=<file> -DCXX=<compiler> -DCXX_NAME=<id and version> -P build-date.cmake
# Included without STAMP, it only defines build_date(), for the packaging.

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

if(NOT DEFINED STAMP)
  return()
endif()

build_date(date)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # A compiler that ignores SOURCE_DATE_EPOCH would build in today's date instead.
  set(probe "${STAMP}-probe.cpp")
  file(WRITE "${probe}" "__DATE__\n")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${CXX}" -E -P "${probe}"
    OUTPUT_VARIABLE probed
    RESULT_VARIABLE failed)
  if(failed OR NOT probed MATCHES "\"Jan  1 1970\"")
    message(FATAL_ERROR
      "SOURCE_DATE_EPOCH is set, but the compiler ${CXX} (${CXX_NAME}) ignores it, so the "
      "program would carry the date of today instead. Build with a compiler that honours "
      "SOURCE_DATE_EPOCH (GCC 7 or later, Clang 16 or later), or unset it.")
  endif()
endif()

file(CONFIGURE OUTPUT "${STAMP}" CONTENT "${date}\n")
