# SPDX-License-Identifier: MIT
# Run by CPack once it has staged the stripped install: builds the Debian package from the
# staged tree with dpkg-deb. CPack's own DEB generator cannot write Built-Using, which the
# static C library in the program calls for, and it lets the packager's umask into the
# package; here every mode and field is set explicitly. The copyright file comes with the
# install, as the build wrote it (cmake/scripts/copyright.cmake).

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(share "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(FATAL_ERROR "Set CPACK_DEBIAN_PACKAGE_ARCHITECTURE to the target's Debian architecture.")
endif()

# Static-Built-Using, and Built-Using where the licence asks for it: the source package, at its
# exact version, of the C library in the program, as the build found it when it wrote the copyright
# file that the install staged.
file(STRINGS "${CPACK_HELLOWORLD_BUILT_USING}" source_fields REGEX "^[A-Za-z-]+: ")
if(NOT source_fields MATCHES "(^|;)Static-Built-Using: [^;]")
  message(FATAL_ERROR "${CPACK_HELLOWORLD_BUILT_USING} names no source package: build the project first.")
endif()
list(TRANSFORM source_fields APPEND "\n")
string(REGEX REPLACE ": [^;]*" "" field_names "${source_fields}")

# The package's files are dated by SOURCE_DATE_EPOCH where it is set, and the program in it
# must carry the same date, or the package would say one date and the program another.
include("${CMAKE_CURRENT_LIST_DIR}/../modules/build-date.cmake")
file(STRINGS "${CPACK_HELLOWORLD_BUILD_DATE}" built LIMIT_COUNT 1)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  build_date(asked)
  if(NOT asked STREQUAL built)
    message(FATAL_ERROR "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH} is ${asked}, but the program was built with "
      "the date ${built}. Build it again with the same SOURCE_DATE_EPOCH (cmake --build), then package it.")
  endif()
endif()

# The changelog, as the build compressed it.
file(COPY_FILE "${CPACK_HELLOWORLD_CHANGELOG}" "${share}/doc/${CPACK_PACKAGE_NAME}/changelog.gz")

set(overrides
  "# The program is static by design: it must run where no C library is installed.\n"
  "${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/${CPACK_HELLOWORLD_PROGRAM}]\n")
# A lintian older than a field that dpkg defines tags it unknown; the override goes only where the
# lintian of the machine that packages does not know it, since an override that matches nothing
# is a tag of its own.
include("${CMAKE_CURRENT_LIST_DIR}/../modules/lintian-fields.cmake")
lintian_unknown_fields(unknown "${LINTIAN_BINARY_FIELDS}" ${field_names})
foreach(field IN LISTS unknown)
  list(APPEND overrides "# dpkg defines ${field} (deb-control(5)), which this lintian does not know yet.\n"
    "${CPACK_PACKAGE_NAME}: unknown-field ${field}\n")
endforeach()
file(WRITE "${share}/lintian/overrides/${CPACK_PACKAGE_NAME}" ${overrides})

# The long description, each line indented by one space.
string(REPLACE "\n" "\n " description "\n${CPACK_PACKAGE_DESCRIPTION}")

# Modes that do not depend on the packager's umask; the size and the sums of what is shipped.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(executable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
# Installed-Size as dpkg-gencontrol reckons it: each file in KiB, rounded up, and 1 for each
# directory, the top one too.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
list(SORT entries)
set(size 1)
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

# A variant installs the program's files under its own name, so it takes the place of the
# program's own package.
set(variant "")
if(NOT CPACK_PACKAGE_NAME STREQUAL CPACK_HELLOWORLD_PROGRAM)
  set(variant "Conflicts: ${CPACK_HELLOWORLD_PROGRAM}\nReplaces: ${CPACK_HELLOWORLD_PROGRAM}\n")
endif()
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
  ${source_fields}
  ${variant}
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
