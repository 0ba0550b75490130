# SPDX-License-Identifier: MIT
# The decision alone, as the configure makes it through musl_decide(), for the tests:
#   cmake -DMUSL_PACKAGE=musl-dev:<arch> -DMUSL_OFFER=<offer> [-DCROSS_MUSL=<mode>]
#         [-DCROSS_MUSL_SOURCE_DIR=<folder>] -P cmake/scripts/musl-origin.cmake
# prints "<origin>: <why>"; a refusal is said on standard error, with exit status 1.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../modules/musl.cmake")
musl_decide(origin why "${CROSS_MUSL}" "${CROSS_MUSL_SOURCE_DIR}" "${MUSL_OFFER}" "${MUSL_PACKAGE}")
if(origin STREQUAL "refused")
  message(FATAL_ERROR "${why}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${origin}: ${why}")
