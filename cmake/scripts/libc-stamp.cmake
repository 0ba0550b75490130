# SPDX-License-Identifier: MIT
# A build step, run at every build: writes the SHA-256 of the libc.a that the program links to
# STAMP, touching the file only when it changes. A library replaced in place may be older than
# the program by its time (dpkg gives a package's files the times they have in the package), so
# the program, its object and its notice depend on this stamp rather than on the library's time.
#   cmake -DLIBC=<libc.a> -DSTAMP=<file> -P libc-stamp.cmake
file(SHA256 "${LIBC}" sum)
file(CONFIGURE OUTPUT "${STAMP}" CONTENT "${sum}\n")
