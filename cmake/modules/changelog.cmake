# SPDX-License-Identifier: MIT
# The version, the release's date and its maintainer are written once: in the changelog's latest
# entry, where Debian reads them (its first line, and its closing " -- " line). The project, the
# manual, the licence notice and the package take them from here:
#   version               the version, for project()
#   HELLOWORLD_MAINTAINER "name <address>"
#   HELLOWORLD_RELEASED   the release's date, yyyy-mm-dd
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG)
file(READ CHANGELOG text)
string(REGEX MATCH "^[^\n]+" changelog "${text}")
if(NOT changelog MATCHES "^helloworld \\(([0-9]+(\\.[0-9]+)*)\\) ")
  message(FATAL_ERROR "CHANGELOG must begin \"helloworld (<version>) \", not \"${changelog}\".")
endif()
set(version "${CMAKE_MATCH_1}")
# Between an entry's first line and its " -- " line every line is indented, so the latest entry
# ends at the next line that is not: a line that is not its own " -- " one is refused, where the
# first " -- " line of the file would be the entry's below.
string(REGEX MATCH "\n( -- |[^ \t\r\n])[^\n]*" trailer "${text}")
string(REGEX REPLACE "^\n|\r$" "" trailer "${trailer}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT trailer MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
   OR NOT CMAKE_MATCH_3 IN_LIST months)
  message(FATAL_ERROR "The latest entry of CHANGELOG must end \" -- <name> <<address>>  <date, as date -R gives "
    "it>\", its first line that is not indented, not \"${trailer}\".")
endif()
set(HELLOWORLD_MAINTAINER "${CMAKE_MATCH_1}")
set(year "${CMAKE_MATCH_4}")
list(FIND months "${CMAKE_MATCH_3}" month)
# date -R pads a day below 10 with a 0, which some leave out.
string(REGEX REPLACE "^0" "" day "${CMAKE_MATCH_2}")
math(EXPR month "${month} + 1")
foreach(part IN ITEMS day month)
  if(${part} LESS 10)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(HELLOWORLD_RELEASED "${year}-${month}-${day}")
