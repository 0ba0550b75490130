// SPDX-License-Identifier: MIT
// The boot test's own programs for process 1, each of which must fail it: built from this file
// with one of the macros below and LINE_FORMAT, the program's line, in a tree of the test's own.
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main()
{
#if defined(SILENT)
    for (;;) {
        pause();
    }
#elif defined(OTHER_LINE)
    // A line of the right form, with another date than the build's.
    printf(LINE_FORMAT, "Jan  1 1970");
    return 0;
#else
    printf(LINE_FORMAT, __DATE__);
    // Sent before the end, as the program sends it: a kernel that stops at init's end would
    // otherwise lose it, and the case would fail for the line rather than for its status.
    fflush(stdout);
    tcdrain(STDOUT_FILENO);
#if defined(EXIT_ONE)
    return 1;
#elif defined(NEVER_ENDS)
    for (;;) {
        pause();
    }
#endif
#endif
}
