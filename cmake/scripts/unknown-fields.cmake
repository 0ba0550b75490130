# SPDX-License-Identifier: MIT
# lintian_unknown_fields() (cmake/modules/lintian-fields.cmake) for the tests: prints the answer.
#   cmake -DFIELDS_FILE=<list> -DFIELDS=<field;...> -P cmake/scripts/unknown-fields.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../modules/lintian-fields.cmake")
lintian_unknown_fields(unknown "${FIELDS_FILE}" ${FIELDS})
message("${unknown}")
