#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The build's decisions that a name alone settles, fed every form that the name takes on the
machines the build supports, each with the answer expected, whatever this machine has installed.

compiler-names: the Debian package of a compiler, and the C compiler (with its package) that
comes with a C++ compiler, from cmake/modules/compilers.cmake.
musl-origin: where a musl build's C library comes from (Debian's musl-dev, or made from Debian's
source) and why, from cmake/modules/musl.cmake, for every CROSS_MUSL, CROSS_MUSL_SOURCE_DIR and word of
what apt can do for the package (cmake/scripts/apt-packages offer).

usage: decisions.py GROUP --cmake=CMAKE --source=SOURCE --
"""

import os

from harness import main, parse_source, run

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
    script = os.path.join(o.source, "cmake", "scripts", "compilers.cmake")
    for name, package, c, c_package in COMPILERS:
        got = run([o.cmake, f"-DCOMPILER_NAME={name}", f"-DCOMPILER_TRIPLE={TRIPLE}", "-P", script])
        said = f"package: {package}\nc: " + (f"{c}: {c_package}" if c else "none") + "\n"
        checks.result(f"{name}: the package {package!r}, the C compiler {c!r} from {c_package!r}",
                      (b"", said.encode(), 0), got)


# (CROSS_MUSL, CROSS_MUSL_SOURCE_DIR, what apt can do for musl-dev:armel; then the origin, or
# None where the pair is refused, and words that the reason must hold). An empty offer is a
# configure's, which does not ask apt; the tests' own table.
SOURCE = "/srv/musl-1.2.3"
MUSL_ORIGINS = [
    ("", "", "installed", "package", "is installed"),
    ("auto", "", "installed", "package", "is installed"),
    ("auto", "", "candidate", "package", "apt can install"),
    ("auto", "", "no-candidate", "source", "armel is among dpkg's architectures, but apt has no musl-dev:armel"),
    ("auto", "", "no-architecture", "source", "armel is not among dpkg's architectures"),
    ("auto", "", "no-suite", "source", "no suite has musl-dev:armel"),
    ("auto", "", "", "source", "musl-dev:armel is not installed"),
    ("auto", SOURCE, "installed", "source", f"CROSS_MUSL_SOURCE_DIR names musl's source, {SOURCE}"),
    ("", SOURCE, "candidate", "source", "CROSS_MUSL_SOURCE_DIR"),
    ("source", "", "installed", "source", "CROSS_MUSL=source"),
    ("source", SOURCE, "", "source", "CROSS_MUSL=source"),
    ("package", "", "installed", "package", "is installed"),
    ("package", "", "candidate", "package", "apt can install"),
    ("package", "", "no-candidate", "package", "none that apt can install (no musl-dev:armel in this release's lists)"),
    ("package", "", "no-architecture", "package", "dpkg --add-architecture armel, then apt-get update"),
    ("package", "", "no-suite", "package", "no suite of apt's sources has musl-dev:armel"),
    ("package", "", "", "package", "musl-dev:armel is not installed"),
    ("package", SOURCE, "installed", None, f"CROSS_MUSL=package asks for Debian's musl-dev, but "
     f"CROSS_MUSL_SOURCE_DIR={SOURCE}"),
    ("Package", "", "installed", None, 'CROSS_MUSL is auto, package or source, not "Package"'),
    # A word that holds a valid one is still not it.
    ("packages", "", "installed", None, 'CROSS_MUSL is auto, package or source, not "packages"'),
    ("source-only", "", "", None, 'not "source-only"'),
    ("auto", "", "maybe", None, 'not "maybe"'),
]


def musl_origin(checks, args):
    o = parse_source(args)
    script = os.path.join(o.source, "cmake", "scripts", "musl.cmake")
    for mode, folder, offer, origin, words in MUSL_ORIGINS:
        case = f"CROSS_MUSL={mode!r}, CROSS_MUSL_SOURCE_DIR={folder!r}, offer {offer!r}"
        out, err, status = run([o.cmake, f"-DCROSS_MUSL={mode}", f"-DCROSS_MUSL_SOURCE_DIR={folder}",
                                f"-DMUSL_OFFER={offer}", "-DMUSL_PACKAGE=musl-dev:armel", "-P", script])
        said = " ".join((out if origin else err).decode(errors="replace").split())
        expected = (f"{origin}: ", 0) if origin else ("", 1)
        checks.equal(f"{case}: {origin or 'refused'}", "origin and status", expected,
                     (said[:len(expected[0])], status)) or print(err.decode(errors="replace"))
        checks.true(f"{case}: says why", words in said, f"expected {words!r} in what it said: {said}")


if __name__ == "__main__":
    main({"compiler-names": compiler_names, "musl-origin": musl_origin})
