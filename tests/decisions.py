#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The build's decisions that a name alone settles, fed every form that the name takes on the
machines the build supports, each with the answer expected, whatever this machine has installed.

compiler-names: the Debian package of a compiler, and the C compiler (with its package) that
comes with a C++ compiler, from cmake/compilers.cmake.

usage: decisions.py GROUP --cmake=CMAKE --source=SOURCE --
"""

import os

from common import main, parse_source, run

TRIPLE = "arm-linux-gnueabi"

# (C++ compiler as named in CXX or CMAKE_CXX_COMPILER, its package, its C compiler and that one's
# package; None where no C compiler is known to come with it). The tests' own table: Debian's
# package names, written here apart from the build.
COMPILERS = [
    ("g++", "g++", "gcc", "gcc"),
    ("g++-12", "g++-12", "gcc-12", "gcc-12"),
    ("c++", "g++", "cc", "gcc"),
    (f"{TRIPLE}-g++", f"g++-{TRIPLE}", f"{TRIPLE}-gcc", f"gcc-{TRIPLE}"),
    (f"{TRIPLE}-g++-14", f"g++-14-{TRIPLE}", f"{TRIPLE}-gcc-14", f"gcc-14-{TRIPLE}"),
    ("riscv64-linux-gnu-g++", "g++-riscv64-linux-gnu", "riscv64-linux-gnu-gcc", "gcc-riscv64-linux-gnu"),
    ("x86_64-linux-gnux32-g++-12", "g++-12-x86-64-linux-gnux32", "x86_64-linux-gnux32-gcc-12",
     "gcc-12-x86-64-linux-gnux32"),
    ("clang++", "clang", f"clang --target={TRIPLE}", "clang"),
    ("clang++-19", "clang-19", f"clang-19 --target={TRIPLE}", "clang-19"),
    (f"/usr/bin/{TRIPLE}-g++", f"g++-{TRIPLE}", f"/usr/bin/{TRIPLE}-gcc", f"gcc-{TRIPLE}"),
    ("/usr/lib/llvm-22/bin/clang++", "clang-22", f"/usr/lib/llvm-22/bin/clang --target={TRIPLE}", "clang-22"),
    ("/opt/tools/bin/clang++-22", "clang-22", f"/opt/tools/bin/clang-22 --target={TRIPLE}", "clang-22"),
    ("icpx", "the package of icpx", None, None),
]


def compiler_names(checks, args):
    o = parse_source(args)
    script = os.path.join(o.source, "cmake", "compilers.cmake")
    for name, package, c, c_package in COMPILERS:
        got = run([o.cmake, f"-DCOMPILER_NAME={name}", f"-DCOMPILER_TRIPLE={TRIPLE}", "-P", script])
        said = f"package: {package}\nc: " + (f"{c}: {c_package}" if c else "none") + "\n"
        checks.result(f"{name}: the package {package!r}, the C compiler {c!r} from {c_package!r}",
                      (b"", said.encode(), 0), got)


if __name__ == "__main__":
    main({"compiler-names": compiler_names})
