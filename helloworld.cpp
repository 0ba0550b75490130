// SPDX-License-Identifier: MIT
// helloworld: prints its name and the date it was built, as one line on standard output.
#include <cstdio>
#include <cstdlib>

int main()
{
    std::printf("Tovelquist - %s\n", __DATE__);
    // The exit status tells whether the whole line reached standard output. On a
    // terminal the line is written at its newline, so the flush alone may not see
    // the failure; the stream's error flag does.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
