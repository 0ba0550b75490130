# SPDX-License-Identifier: MIT
# Writes the date that the compiler's __DATE__ gives this build ("Mmm dd yyyy")
# to STAMP, touching the file only when the date changes.
#   cmake -DSTAMP=<file> -DCXX=<compiler> -DCXX_NAME=<id and version> -P build-date.cmake

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  # The range that GCC accepts: up to the last second of the year 9999.
  if(NOT epoch MATCHES "^[0-9]+$" OR epoch GREATER 253402300799)
    message(FATAL_ERROR
      "SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to 253402300799, not \"${epoch}\".")
  endif()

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

  # The compiler takes the UTC date of that second.
  string(TIMESTAMP numeric "%m %d %Y" UTC)
else()
  # The compiler takes the local date of the day it runs.
  string(TIMESTAMP numeric "%m %d %Y")
endif()

string(REPLACE " " ";" numeric "${numeric}")
list(GET numeric 0 month)
list(GET numeric 1 day)
list(GET numeric 2 year)
string(REGEX REPLACE "^0" "" month "${month}")
math(EXPR month "${month} - 1")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET months ${month} month)
string(REGEX REPLACE "^0" " " day "${day}")

file(CONFIGURE OUTPUT "${STAMP}" CONTENT "${month} ${day} ${year}\n")
