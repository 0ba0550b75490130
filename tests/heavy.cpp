// SPDX-License-Identifier: MIT
// The program's line from a program that costs too much, for the bench to refuse: 128 KiB of
// data that it reads, and a loop of thousands of steps. Both are volatile, so that the
// compiler keeps every byte and every step.
#include <stdio.h>

namespace
{
const volatile unsigned char data[128 * 1024] = {1};
}

int main()
{
    unsigned int sum = 0;
    for (volatile unsigned int i = 0; i < 4000; ++i) {
        sum += data[(i * 32U) % sizeof data];
    }
    printf("Tovelquist - %s\n", __DATE__);
    return sum == 1 ? 0 : 1;
}
