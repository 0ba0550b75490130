#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The build's decisions that a name alone settles, fed every form that the name takes on the
machines the build supports, each with the answer expected, whatever this machine has installed.

compiler-names: the Debian package of a compiler, the C compiler (with its package) that comes
with a C++ compiler, and the package of a triple's binutils and glibc, on each kind of build
machine, from cmake/modules/compilers.cmake.
musl-origin: where a musl build's C library comes from (Debian's musl-dev, or made from Debian's
source) and why, from cmake/modules/musl.cmake, for every CROSS_MUSL, CROSS_MUSL_SOURCE_DIR and word of
what apt can do for the package (cmake/tools/apt-packages offer).

usage: decisions.py GROUP --cmake=CMAKE --source=SOURCE --
"""

import os

from harness import main, parse_source, run

TRIPLE = "arm-linux-gnueabi"
X32 = "x86_64-linux-gnux32"
# The build machines, by their own triples: amd64, arm64, i386, and one whose triple is none of
# the table's (empty).
AMD64, ARM64, I386, OTHER = "x86_64-linux-gnu", "aarch64-linux-gnu", "i686-linux-gnu", ""

# (C++ compiler as named in CXX or CMAKE_CXX_COMPILER, the triple it builds for, the build
# machine; its package, its C compiler and that one's package (None where no C compiler is known
# to come with it), and the package that brings the triple's binutils and glibc). The tests' own
# table: Debian's package names as apt-cache shows them on each build machine, written here apart
# from the build. Debian spells x86_64 as x86-64 in a package's name, and has no cross compiler
# from an architecture to itself: there the triple's compilers are its g++ and gcc.
COMPILERS = [
    ("g++", TRIPLE, AMD64, "g++", "gcc", "gcc", "g++-arm-linux-gnueabi"),
    ("g++-12", TRIPLE, AMD64, "g++-12", "gcc-12", "gcc-12", "g++-arm-linux-gnueabi"),
    ("c++", TRIPLE, AMD64, "g++", "cc", "gcc", "g++-arm-linux-gnueabi"),
    (f"{TRIPLE}-g++", TRIPLE, AMD64, "g++-arm-linux-gnueabi", f"{TRIPLE}-gcc", "gcc-arm-linux-gnueabi",
     "g++-arm-linux-gnueabi"),
    (f"{TRIPLE}-g++-14", TRIPLE, AMD64, "g++-14-arm-linux-gnueabi", f"{TRIPLE}-gcc-14", "gcc-14-arm-linux-gnueabi",
     "g++-arm-linux-gnueabi"),
    ("riscv64-linux-gnu-g++", "riscv64-linux-gnu", AMD64, "g++-riscv64-linux-gnu", "riscv64-linux-gnu-gcc",
     "gcc-riscv64-linux-gnu", "g++-riscv64-linux-gnu"),
    # x32 is amd64's processor, but not its triple.
    (f"{X32}-g++", X32, AMD64, "g++-x86-64-linux-gnux32", f"{X32}-gcc", "gcc-x86-64-linux-gnux32",
     "g++-x86-64-linux-gnux32"),
    (f"{X32}-g++-12", X32, AMD64, "g++-12-x86-64-linux-gnux32", f"{X32}-gcc-12", "gcc-12-x86-64-linux-gnux32",
     "g++-x86-64-linux-gnux32"),
    (f"{X32}-g++", X32, ARM64, "g++-x86-64-linux-gnux32", f"{X32}-gcc", "gcc-x86-64-linux-gnux32",
     "g++-x86-64-linux-gnux32"),
    # The build machine's own triple, by name, with a version and with a folder; and on others.
    (f"{AMD64}-g++", AMD64, AMD64, "g++", f"{AMD64}-gcc", "gcc", "g++"),
    (f"{AMD64}-g++-12", AMD64, AMD64, "g++-12", f"{AMD64}-gcc-12", "gcc-12", "g++"),
    (f"/usr/bin/{AMD64}-g++", AMD64, AMD64, "g++", f"/usr/bin/{AMD64}-gcc", "gcc", "g++"),
    (f"{AMD64}-g++", AMD64, ARM64, "g++-x86-64-linux-gnu", f"{AMD64}-gcc", "gcc-x86-64-linux-gnu",
     "g++-x86-64-linux-gnu"),
    (f"{AMD64}-g++", AMD64, OTHER, "g++-x86-64-linux-gnu", f"{AMD64}-gcc", "gcc-x86-64-linux-gnu",
     "g++-x86-64-linux-gnu"),
    (f"{ARM64}-g++", ARM64, ARM64, "g++", f"{ARM64}-gcc", "gcc", "g++"),
    (f"{ARM64}-g++", ARM64, AMD64, "g++-aarch64-linux-gnu", f"{ARM64}-gcc", "gcc-aarch64-linux-gnu",
     "g++-aarch64-linux-gnu"),
    (f"{I386}-g++", I386, AMD64, "g++-i686-linux-gnu", f"{I386}-gcc", "gcc-i686-linux-gnu", "g++-i686-linux-gnu"),
    (f"{I386}-g++", I386, I386, "g++", f"{I386}-gcc", "gcc", "g++"),
    ("clang++", TRIPLE, AMD64, "clang", f"clang --target={TRIPLE}", "clang", "g++-arm-linux-gnueabi"),
    ("clang++", X32, AMD64, "clang", f"clang --target={X32}", "clang", "g++-x86-64-linux-gnux32"),
    ("clang++", AMD64, AMD64, "clang", f"clang --target={AMD64}", "clang", "g++"),
    ("clang++-19", TRIPLE, AMD64, "clang-19", f"clang-19 --target={TRIPLE}", "clang-19", "g++-arm-linux-gnueabi"),
    (f"/usr/bin/{TRIPLE}-g++", TRIPLE, AMD64, "g++-arm-linux-gnueabi", f"/usr/bin/{TRIPLE}-gcc",
     "gcc-arm-linux-gnueabi", "g++-arm-linux-gnueabi"),
    ("/usr/lib/llvm-22/bin/clang++", TRIPLE, AMD64, "clang-22", f"/usr/lib/llvm-22/bin/clang --target={TRIPLE}",
     "clang-22", "g++-arm-linux-gnueabi"),
    ("/opt/tools/bin/clang++-22", TRIPLE, AMD64, "clang-22", f"/opt/tools/bin/clang-22 --target={TRIPLE}",
     "clang-22", "g++-arm-linux-gnueabi"),
    ("icpx", TRIPLE, AMD64, "the package of icpx", None, None, "g++-arm-linux-gnueabi"),
]


def compiler_names(checks, args):
    o = parse_source(args)
    script = os.path.join(o.source, "cmake", "scripts", "compiler-packages.cmake")
    for name, triple, build, package, c, c_package, links in COMPILERS:
        got = run([o.cmake, f"-DCOMPILER_NAME={name}", f"-DCOMPILER_TRIPLE={triple}",
                   f"-DCOMPILER_BUILD_TRIPLE={build}", "-P", script])
        said = f"package: {package}\nc: " + (f"{c}: {c_package}" if c else "none") + f"\nlinks with: {links}\n"
        checks.result(f"{name} for {triple} on {build or 'another machine'}: the package {package!r}, the C "
                      f"compiler {c!r} from {c_package!r}, the binutils and glibc from {links!r}",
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
    script = os.path.join(o.source, "cmake", "scripts", "musl-origin.cmake")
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
