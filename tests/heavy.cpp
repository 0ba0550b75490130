// SPDX-License-Identifier: MIT
// The program's line, as the tests expect it (line.h), from a program that costs too much, for
// the bench to refuse: 128 KiB of data that it reads, and a loop of thousands of steps. Both are
// volatile, so that the compiler keeps every byte and every step.
#include "line.h"
#include <stdio.h>

namespace
{
const volatile unsigned char data[128 * 1024] = {1};
}

int main()
{
    unsigned int sum = 0;
    // Neither ++ nor a compound assignment: C++20 deprecates both on a volatile.
    volatile unsigned int i = 0;
    while (i < 4000) {
        sum += data[(i * 32U) % sizeof data];
        i = i + 1U;
    }
    printf(LINE_FORMAT, __DATE__);
    return sum == 1 ? 0 : 1;
}
