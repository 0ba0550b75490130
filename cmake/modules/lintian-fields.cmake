# SPDX-License-Identifier: MIT
# lintian_unknown_fields(<variable> <lintian's list of binary fields> <field>...): those of the
# fields that the lintian which reads that list does not know, and so tags unknown-field: every
# field where the list names it not (a line of its own, in any case, blanks around it), none where there is no list
# (no lintian to complain). Debian 12's lintian does not know Static-Built-Using yet; 13's does.
function(lintian_unknown_fields variable list)
  set(unknown "")
  if(EXISTS "${list}")
    # Lintian trims each line of its lists before it reads it.
    file(STRINGS "${list}" known REGEX "^[ \t]*[A-Za-z0-9-]+[ \t\r]*$")
    list(TRANSFORM known STRIP)
    list(TRANSFORM known TOLOWER)
    foreach(field IN LISTS ARGN)
      string(TOLOWER "${field}" lower)
      list(FIND known "${lower}" at)
      if(at EQUAL -1)
        list(APPEND unknown "${field}")
      endif()
    endforeach()
  endif()
  set(${variable} "${unknown}" PARENT_SCOPE)
endfunction()

# Where Debian's lintian keeps the list.
set(LINTIAN_BINARY_FIELDS /usr/share/lintian/data/fields/binary-fields)
