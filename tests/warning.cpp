// SPDX-License-Identifier: MIT
// Valid C++ with one deliberate warning, chosen by the macro it is built with: a build that
// makes warnings errors must refuse it, and one without the development warnings builds it.
#include <stdio.h>

int main(int argc, char **)
{
#if defined(UNUSED_VARIABLE)
    int unused = argc;
#elif defined(SIGN_CONVERSION)
    unsigned int count = argc;
    printf("%u\n", count);
#elif defined(USELESS_CAST)
    printf("%d\n", static_cast<int>(argc));
#endif
    printf("Tovelquist - %s\n", __DATE__);
}
