# SPDX-License-Identifier: MIT
# A build step, run at every build: writes the date that the compiler's __DATE__ gives this build
# ("Mmm dd yyyy") to STAMP, touching the file only when the date changes.
#   cmake -DSTAMP=<file> -DCXX=<compiler> -DCXX_NAME=<id and version> -P build-date.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../modules/build-date.cmake")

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
