# SPDX-License-Identifier: MIT
# The version, the release's date and its maintainer are written once: in the changelog's latest
# entry, where Debian reads them (its first line, and its closing " -- " line). The project, the
# manual, the licence notice and the package take them from here:
#   version               the version, for project()
#   HELLOWORLD_MAINTAINER "name <address>"
#   HELLOWORLD_RELEASED   the release's date, yyyy-mm-dd
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG)
file(STRINGS CHANGELOG changelog LIMIT_COUNT 1)
if(NOT changelog MATCHES "^helloworld \\(([0-9]+(\\.[0-9]+)*)\\) ")
  message(FATAL_ERROR "CHANGELOG must begin \"helloworld (<version>) \", not \"${changelog}\".")
endif()
set(version "${CMAKE_MATCH_1}")
file(STRINGS CHANGELOG trailer REGEX "^ -- " LIMIT_COUNT 1)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT trailer MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
   OR NOT CMAKE_MATCH_3 IN_LIST months)
  message(FATAL_ERROR "The latest entry of CHANGELOG must end \" -- <name> <<address>>  <date, as date -R gives "
    "it>\", not \"${trailer}\".")
endif()
set(HELLOWORLD_MAINTAINER "${CMAKE_MATCH_1}")
set(day "${CMAKE_MATCH_2}")
set(year "${CMAKE_MATCH_4}")
list(FIND months "${CMAKE_MATCH_3}" month)
math(EXPR month "${month} + 1")
foreach(part IN ITEMS day month)
  if(${part} LESS 10)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(HELLOWORLD_RELEASED "${year}-${month}-${day}")
