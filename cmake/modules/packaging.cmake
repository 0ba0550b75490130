# SPDX-License-Identifier: MIT
# The Debian package, built by cmake/scripts/deb.cmake from CPack's stripped install.
# The maintainer is the changelog's, unless -DCPACK_DEBIAN_PACKAGE_MAINTAINER= names another.
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HELLOWORLD_MAINTAINER}")
endif()
# A cross build's is its target's, from the toolchain's table.
if(CMAKE_CROSSCOMPILING)
  set(architecture "${CROSS_DEB}")
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${architecture}"
  CACHE STRING "Debian architecture of the package")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The long description as the package's control file shows it: lines of at most 79 columns,
# which the package indents by one space.
set(CPACK_PACKAGE_DESCRIPTION "\
helloworld writes one line to standard output: the name Tovelquist and the date
on which the program was built. It takes no input and needs no shared library.")
set(CPACK_HELLOWORLD_BUILT_USING "${HELLOWORLD_BUILT_USING_FILE}")
set(CPACK_HELLOWORLD_BUILD_DATE "${HELLOWORLD_BUILD_DATE_FILE}")
set(CPACK_HELLOWORLD_CHANGELOG "${PROJECT_BINARY_DIR}/changelog.gz")
set(CPACK_HELLOWORLD_PROGRAM "${PROJECT_NAME}")
set(CPACK_HELLOWORLD_DPKG_DEB "${DPKG_DEB_EXECUTABLE}")
set(CPACK_HELLOWORLD_DPKG_GENCONTROL "${DPKG_GENCONTROL_EXECUTABLE}")
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/scripts/deb.cmake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
