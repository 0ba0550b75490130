// SPDX-License-Identifier: MIT
// Prints what the program is told about the processor that it runs on: the platform and the
// hardware capabilities of the auxiliary vector, which qemu-user fills in for the CPU it emulates.
#include <stdio.h>
#include <sys/auxv.h>

int main()
{
    const char *platform = reinterpret_cast<const char *>(getauxval(AT_PLATFORM));
    printf("platform %s\nhwcap %#lx\nhwcap2 %#lx\n", platform != nullptr ? platform : "(none)",
           getauxval(AT_HWCAP), getauxval(AT_HWCAP2));
}
