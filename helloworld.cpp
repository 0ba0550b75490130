// SPDX-License-Identifier: MIT
// helloworld: prints its name and the date it was built, as one line on standard output.
// It needs only the C library, whose own headers it includes, so that it builds the same
// way against any C library, musl as well as glibc, with or without libstdc++.
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main()
{
    printf("Tovelquist - %s\n", __DATE__);
    // The exit status tells whether the whole line reached standard output. On a
    // terminal the line is written at its newline, so the flush alone may not see
    // the failure; the stream's error flag does. On NFS and other file systems a
    // write error may show only when the file is closed, so standard output is
    // closed too. close(2) rather than fclose: musl's fclose frees the stream, which
    // would link its whole allocator into a program that allocates nothing.
    bool const written = fflush(stdout) == 0 && ferror(stdout) == 0;
    // A terminal sends the line after the write returns. As the first process of a system,
    // whose end stops the kernel, the program waits until it is sent, or the line is lost
    // (Debian 12's 6.12 kernels for ARMv7 lose it on a serial console). Elsewhere it fails at once.
    tcdrain(STDOUT_FILENO);
    return close(STDOUT_FILENO) == 0 && written ? EXIT_SUCCESS : EXIT_FAILURE;
}
