// SPDX-License-Identifier: MIT
// Valid C++ with one deliberate warning, chosen by the macro it is built with: a build that
// makes warnings errors must refuse it, and one without the development warnings builds it.
// Built, it prints the program's line as the tests expect it (line.h).
#include "line.h"
#include <stdio.h>

int main(int argc, char **)
{
#if defined(UNUSED_VARIABLE)
    int unused = argc;
#elif defined(SIGN_CONVERSION)
    unsigned int count = argc;
    printf("%u\n", count);
#elif defined(USELESS_CAST)
    // A cast of a value of its own type; GCC 14 and later no longer call the cast of a variable
    // useless, since it makes a copy.
    printf("%d\n", static_cast<int>(argc * 2));
#endif
    printf(LINE_FORMAT, __DATE__);
}
