# SPDX-License-Identifier: MIT
# A build step: writes the copyright file that is installed beside the program, and the
# package's fields that name the source of the C library linked in, both from the C library that
# the program links.
#   cmake -DLIBC=<the libc.a linked> -DSOURCE_DIR=<source> -DCOPYRIGHT=<file>
#         -DBUILT_USING=<file> -DCONTACT=<"name <address>"> -P copyright.cmake
# A static program holds part of its C library, so both must name that library's own source
# package, at the version installed, as this machine's dpkg knows it. The fields, as deb-control(5)
# has them: Static-Built-Using for the source linked in statically, which tells when the program
# needs building again (a security update of the library); Built-Using, for licence compliance,
# only where the library's licence asks for its source to be kept (the GPL family: glibc's LGPL;
# musl's MIT does not).

file(REAL_PATH "${LIBC}" real)
get_filename_component(entry "${real}" DIRECTORY)
get_filename_component(entry "${entry}" DIRECTORY)
if(EXISTS "${entry}/record")
  # musl built from its source (cmake/modules/musl.cmake), which no package owns: its record names the
  # source, and the source's own copyright file is beside it.
  file(STRINGS "${entry}/record" built_using LIMIT_COUNT 1)
  set(library musl)
  set(notice "${entry}/copyright")
else()
  # dpkg names a file by the path its package installed, which on a merged /usr may differ
  # from the real path by /usr.
  set(libc "${LIBC}")
  cmake_path(NORMAL_PATH libc)
  set(candidates "")
  foreach(path IN ITEMS "${libc}" "${real}")
    string(REGEX REPLACE "^/usr/" "/" other "${path}")
    list(APPEND candidates "${path}" "${other}" "/usr${other}")
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  foreach(path IN LISTS candidates)
    execute_process(COMMAND dpkg-query --search "${path}"
      OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      break()
    endif()
  endforeach()
  string(REGEX REPLACE ":[^:]*$" "" owner "${owner}")
  if(failed OR owner MATCHES "[,\n]")
    message(FATAL_ERROR "dpkg knows no single package that owns ${libc} (tried ${candidates}).")
  endif()
  # The owner's own Built-Using is asked too: it names the C library's source for Debian's
  # cross libraries, which are built from cross-toolchain-base.
  execute_process(COMMAND dpkg-query --show
      "--showformat=\${source:Package} (= \${source:Version})\n\${Built-Using}" "${owner}"
    OUTPUT_VARIABLE shown RESULT_VARIABLE failed)
  string(REGEX MATCH "^[^\n]*" built_using "${shown}")
  if(failed OR NOT built_using MATCHES "^[a-z0-9][a-z0-9+.-]+ \\(= [^)]+\\)$")
    message(FATAL_ERROR "dpkg-query could not name the source package of ${owner}: \"${built_using}\".")
  endif()

  # The C library is named by the source package of its libc.a, or else by a source that the
  # owner was built using; its stanza is doc/copyright-<that source>.
  string(REGEX REPLACE " *\\([^)]*\\)" "" sources "${shown}")
  string(REGEX REPLACE "[,\n] *" ";" sources "${sources}")
  set(library "")
  foreach(name IN LISTS sources)
    if(EXISTS "${SOURCE_DIR}/doc/copyright-${name}")
      set(library "${name}")
      break()
    endif()
  endforeach()
  if(NOT library)
    message(FATAL_ERROR "The program links a C library from ${owner} (${sources}), "
      "which has no copyright stanza doc/copyright-<source package>.")
  endif()
  # A cross library names the C library's own source in its Built-Using, which is the source
  # that a user needs, at the version it declares.
  string(REGEX MATCH "(^|[,\n] *)${library} \\(= [^)]+\\)" declared "${shown}")
  if(declared)
    string(REGEX REPLACE "^[,\n] *" "" built_using "${declared}")
  endif()
  string(REGEX REPLACE ":.*" "" name "${owner}")
  set(notice "/usr/share/doc/${name}/copyright")
endif()

# The program's stanza, the C library's, and the MIT licence from LICENSE as a DEP-5 field:
# each line indented by one space, an empty line written as " .".
file(READ "${SOURCE_DIR}/doc/copyright" copyright)
# Upstream's contact is the changelog's maintainer.
string(REPLACE "<contact>" "${CONTACT}" copyright "${copyright}")
file(READ "${SOURCE_DIR}/doc/copyright-${library}" stanza)
# A stanza that names <holders> takes them from the C library's own copyright file: in the
# DEP-5 form, the Copyright field of its stanza for all of its files ("Files: *"); otherwise,
# as glibc's, its first "Copyright (C) <years> <holder>" line.
string(FIND "${stanza}" "<holders>" at)
if(at GREATER -1)
  set(holders "")
  if(EXISTS "${notice}")
    file(READ "${notice}" text)
    if(text MATCHES "^Format: ")
      string(REGEX MATCH "(^|\n)Files: \\*\n([^\n]+\n)*" files "${text}")
      string(REGEX MATCH "\nCopyright:[^\n]*(\n[ \t][^\n]*)*" holders "${files}")
      string(REGEX REPLACE "^\nCopyright:[ \t]*" "" holders "${holders}")
    elseif(text MATCHES "Copyright \\([Cc]\\) ([0-9][0-9, -]*[0-9] [^\n]*[^ \n])")
      set(holders "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT holders)
    message(FATAL_ERROR "${notice} names no holders of the copyright of ${library}'s files as a whole "
      "(a stanza \"Files: *\" with a Copyright field, or a line \"Copyright (C) <years> <holder>\").")
  endif()
  string(REGEX REPLACE "\n[ \t]+" "\n           " holders "${holders}")
  string(REPLACE "<holders>" "${holders}" stanza "${stanza}")
endif()
file(READ "${SOURCE_DIR}/LICENSE" licence)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE "${COPYRIGHT}" "${copyright}\n${stanza}\nLicense: MIT\n ${licence}\n")
set(fields "Static-Built-Using: ${built_using}\n")
string(REGEX MATCH "\nLicense: [^\n]*" licence_line "\n${stanza}")
if(licence_line MATCHES "GPL")
  string(APPEND fields "Built-Using: ${built_using}\n")
endif()
file(WRITE "${BUILT_USING}" "${fields}")
