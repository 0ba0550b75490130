# SPDX-License-Identifier: MIT
# Run by CPack once it has staged the stripped install: builds the Debian package from the
# staged tree with Debian's tools (dpkg-gencontrol, md5sum, dpkg-deb). CPack's own DEB
# generator cannot write Built-Using, which the static C library in the program calls for, and
# it lets the packager's umask into the package; here every mode and field is set explicitly.
# The copyright file comes with the install, as the build wrote it (cmake/scripts/copyright.cmake).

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
if(NOT CPACK_HELLOWORLD_DPKG_GENCONTROL)
  message(FATAL_ERROR "dpkg-gencontrol, which writes the package's control file, is not installed: install "
    "Debian's dpkg-dev, then configure this tree again.")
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

# Modes that do not depend on the packager's umask; the files, which the sums are of.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(executable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
list(SORT entries)
set(files "")
file(CHMOD "${root}" PERMISSIONS ${executable})
foreach(entry IN LISTS entries)
  set(path "${root}/${entry}")
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS ${executable})
  else()
    if(entry MATCHES "/bin/")
      file(CHMOD "${path}" PERMISSIONS ${executable})
    else()
      file(CHMOD "${path}" PERMISSIONS ${readable})
    endif()
    list(APPEND files "${entry}")
  endif()
endforeach()

# The control file, as dpkg-gencontrol writes it from a source control file and the changelog,
# with Installed-Size as it reckons it from the staged tree before DEBIAN/ is there (what
# installs is the data, not the control area). The version is the build's, as in the package's
# file name; no Source field names a source package, since none is published.
# A variant installs the program's files under its own name, so it takes the place of the
# program's own package.
set(variant "")
if(NOT CPACK_PACKAGE_NAME STREQUAL CPACK_HELLOWORLD_PROGRAM)
  set(variant "Conflicts: ${CPACK_HELLOWORLD_PROGRAM}\nReplaces: ${CPACK_HELLOWORLD_PROGRAM}\n")
endif()
set(source_control "${CPACK_TOPLEVEL_DIRECTORY}/control")
file(WRITE "${source_control}"
  "Source: ${CPACK_HELLOWORLD_PROGRAM}\n"
  "Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
  "\n"
  "Package: ${CPACK_PACKAGE_NAME}\n"
  "Architecture: ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\n"
  "Section: ${CPACK_DEBIAN_PACKAGE_SECTION}\n"
  "Priority: optional\n"
  ${source_fields}
  ${variant}
  "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}${description}\n")
# dpkg-gencontrol takes the architecture that it builds for from DEB_HOST_ARCH, as
# dpkg-buildpackage sets it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}"
  "${CPACK_HELLOWORLD_DPKG_GENCONTROL}" "-c${source_control}" "-l${CMAKE_CURRENT_LIST_DIR}/../../CHANGELOG"
  "-v${CPACK_PACKAGE_VERSION}" "-P${root}" -USource -O
  WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" OUTPUT_VARIABLE fields RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-gencontrol could not write the control file of ${CPACK_PACKAGE_NAME}.")
endif()
# The sums of the files, by md5sum in the staged tree, as Debian's packaging helpers write them.
execute_process(COMMAND md5sum -- ${files} WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE sums
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "md5sum could not sum the files of ${CPACK_PACKAGE_NAME}.")
endif()

set(control "${root}/DEBIAN")
file(MAKE_DIRECTORY "${control}")
file(WRITE "${control}/control" "${fields}")
file(WRITE "${control}/md5sums" "${sums}")
file(CHMOD "${control}" PERMISSIONS ${executable})
file(CHMOD "${control}/md5sums" "${control}/control" PERMISSIONS ${readable})

set(package "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
execute_process(COMMAND "${CPACK_HELLOWORLD_DPKG_DEB}" --root-owner-group -Zxz --build "${root}" "${package}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-deb could not build ${package}.")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${package}")
