# SPDX-License-Identifier: MIT
# Each decision of the fetch (cmake/modules/musl-fetch.cmake) on its own, for the tests:
#   cmake -DMUSL_FETCH_MODE=<mode> [-D...] -DOUTPUT=<file> -P cmake/scripts/fetch-decisions.cmake
#   choose        DISTRIBUTION, INPUT (apt-get indextargets --release-info): the suites to ask
#   distribution  INPUT (an os-release file): the distribution that Release files must name
#   order         VERSIONS: the versions newest first, one a line
#   config        FOLDER: the private apt configuration for a fetch in FOLDER
# (The deb-src entries of the private source list are cmake/tools/apt-packages deb-src's.)
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../modules/musl-fetch.cmake")
set(result "")
if(MUSL_FETCH_MODE STREQUAL "choose")
  file(READ "${INPUT}" text)
  musl_fetch_choose(chosen "${DISTRIBUTION}" "${text}")
  list(JOIN chosen "\n" result)
elseif(MUSL_FETCH_MODE STREQUAL "distribution")
  file(READ "${INPUT}" text)
  musl_fetch_distribution(result "${text}")
elseif(MUSL_FETCH_MODE STREQUAL "order")
  musl_fetch_order(ordered ${VERSIONS})
  list(JOIN ordered "\n" result)
elseif(MUSL_FETCH_MODE STREQUAL "config")
  musl_fetch_config("${OUTPUT}" "${FOLDER}")
  file(READ "${OUTPUT}" result)
else()
  message(FATAL_ERROR "MUSL_FETCH_MODE is choose, distribution, order or config, "
    "not \"${MUSL_FETCH_MODE}\".")
endif()
file(WRITE "${OUTPUT}" "${result}")
