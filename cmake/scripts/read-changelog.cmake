# SPDX-License-Identifier: MIT
# What the build reads from a CHANGELOG (cmake/modules/changelog.cmake), for the tests: run in the
# folder that holds it, prints the version, the maintainer and the release's date, a line each.
#   cmake -P cmake/scripts/read-changelog.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../modules/changelog.cmake")
message("${version}\n${HELLOWORLD_MAINTAINER}\n${HELLOWORLD_RELEASED}")
