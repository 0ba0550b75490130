# SPDX-License-Identifier: MIT
# Run by CPack once it has staged the stripped install: builds the Debian package from the
# staged tree with dpkg-deb. CPack's own DEB generator cannot write Built-Using, which the
# static C library in the program calls for, and it lets the packager's umask into the
# package; here every mode and field is set explicitly.

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(share "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
set(source_dir "${CPACK_HELLOWORLD_SOURCE_DIR}")
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(FATAL_ERROR "Set CPACK_DEBIAN_PACKAGE_ARCHITECTURE to the target's Debian architecture.")
endif()

# Built-Using: the source package, at its exact version, of the libc.a that the compiler
# links, as this machine's dpkg knows it.
execute_process(COMMAND ${CPACK_HELLOWORLD_LIBC_QUERY}
  OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT IS_ABSOLUTE "${libc}" OR NOT EXISTS "${libc}")
  message(FATAL_ERROR "Could not find the C library that the program links: "
    "\"${CPACK_HELLOWORLD_LIBC_QUERY}\" gave \"${libc}\".")
endif()
# dpkg names a file by the path its package installed, which on a merged /usr may differ
# from the real path by /usr.
file(REAL_PATH "${libc}" real)
cmake_path(NORMAL_PATH libc)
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

# The copyright file: the program's, the stanza of the C library inside it, and the text of
# the MIT licence from LICENSE. The C library is named by the source package of its libc.a,
# or else by a source that the owner was built using.
string(REGEX REPLACE " *\\([^)]*\\)" "" sources "${shown}")
string(REGEX REPLACE "[,\n] *" ";" sources "${sources}")
set(library "")
foreach(name IN LISTS sources)
  if(EXISTS "${source_dir}/doc/copyright-${name}")
    set(library "${name}")
    break()
  endif()
endforeach()
if(NOT library)
  message(FATAL_ERROR "The program links a C library from ${owner} (${sources}), "
    "which has no copyright stanza doc/copyright-<source package>.")
endif()
file(READ "${source_dir}/doc/copyright" copyright)
file(READ "${source_dir}/doc/copyright-${library}" stanza)
file(READ "${source_dir}/LICENSE" licence)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(mit "License: MIT\n ${licence}")
file(WRITE "${share}/doc/${CPACK_PACKAGE_NAME}/copyright" "${copyright}\n${stanza}\n${mit}\n")

execute_process(COMMAND gzip -9nc "${source_dir}/CHANGELOG"
  OUTPUT_FILE "${share}/doc/${CPACK_PACKAGE_NAME}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress CHANGELOG.")
endif()

file(WRITE "${share}/lintian/overrides/${CPACK_PACKAGE_NAME}"
  "# The program is static by design: it must run where no C library is installed.\n"
  "${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/${CPACK_PACKAGE_NAME}]\n")

# The long description, wrapped to 79 columns after the one-space indent.
string(REGEX REPLACE "[ \n]+" ";" words "${CPACK_PACKAGE_DESCRIPTION}")
set(description "")
set(line "")
foreach(word IN LISTS words)
  string(LENGTH "${line} ${word}" width)
  if(line AND width GREATER 79)
    string(APPEND description "\n ${line}")
    set(line "${word}")
  elseif(line)
    string(APPEND line " ${word}")
  else()
    set(line "${word}")
  endif()
endforeach()
string(APPEND description "\n ${line}")

# Modes that do not depend on the packager's umask; the size and the sums of what is shipped.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(executable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
list(SORT entries)
set(size 0)
set(sums "")
file(CHMOD "${root}" PERMISSIONS ${executable})
foreach(entry IN LISTS entries)
  set(path "${root}/${entry}")
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS ${executable})
    math(EXPR size "${size} + 1")
  else()
    if(entry MATCHES "/bin/")
      file(CHMOD "${path}" PERMISSIONS ${executable})
    else()
      file(CHMOD "${path}" PERMISSIONS ${readable})
    endif()
    file(SIZE "${path}" bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    file(MD5 "${path}" sum)
    string(APPEND sums "${sum}  ${entry}\n")
  endif()
endforeach()

set(control "${root}/DEBIAN")
file(MAKE_DIRECTORY "${control}")
file(WRITE "${control}/md5sums" "${sums}")
file(WRITE "${control}/control"
  "Package: ${CPACK_PACKAGE_NAME}\n"
  "Version: ${CPACK_PACKAGE_VERSION}\n"
  "Architecture: ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\n"
  "Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
  "Installed-Size: ${size}\n"
  "Section: ${CPACK_DEBIAN_PACKAGE_SECTION}\n"
  "Priority: optional\n"
  "Built-Using: ${built_using}\n"
  "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}${description}\n")
file(CHMOD "${control}" PERMISSIONS ${executable})
file(CHMOD "${control}/md5sums" "${control}/control" PERMISSIONS ${readable})

set(package "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${root}" "${package}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-deb could not build ${package}.")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${package}")
