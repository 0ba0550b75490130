// SPDX-License-Identifier: MIT
// A program with one deliberate fault that the compiler cannot see, since it depends on argc,
// chosen by the macro it is built with: a build with the sanitizers must stop it with their
// report, and one without them runs it to the end.
#include <limits.h>
#include <stdio.h>

int main(int argc, char **)
{
#if defined(SIGNED_OVERFLOW)
    // INT_MAX + 1 when run without arguments.
    int big = INT_MAX - 1 + argc;
    printf("%d\n", big + argc);
#elif defined(STACK_OUT_OF_BOUNDS)
    // The element after the last when run without arguments, read through a pointer that the
    // compiler cannot follow, so that only AddressSanitizer knows the array's bounds.
    int values[4] = {1, 2, 3, 4};
    int *volatile first = values;
    printf("%d\n", first[argc + 3]);
#endif
    printf("Tovelquist - %s\n", __DATE__);
}
