# SPDX-License-Identifier: MIT
"""Every way of configuring that the project documents, and CMake's own habit: each in a tree of
its own, as a user types it from the checkout, must configure, build and pass its own tests."""

import argparse
import concurrent.futures
import os
import tempfile
import time

from harness import main, run, split_command
from trees import clean_env

# The tests' own table, apart from README.md, cmake/cross-linux.cmake and the presets, so that
# one wrong edit of those cannot also change what is tried: each way's configure arguments
# after -B <tree>, the compiler named in CXX ("" for the default), the preset that its tests
# hold it to ("" for none), and the generator its tree must have.
# A musl armel tree with CXX=clang++ is the test command's own run of the armel preset with Clang,
# and a musl tree of another target the triple preset's row, so neither is a row here. The triple
# is one whose musl-dev the test command installs: a musl made from source here would be made
# again for every user that runs the suite, to show nothing that armel-musl does not.
BY_HAND = ["-DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake", "-DCROSS_TRIPLE=arm-linux-gnueabi"]
WAYS = {
    # CMake's habit: cmake -B build && cmake --build build && ctest --test-dir build.
    "cmake-default": ([], "", "", "Unix Makefiles"),
    "ninja": (["-G", "Ninja"], "", "", "Ninja"),
    # The toolchain file's own default C library is glibc.
    "armel-glibc": (["-G", "Ninja", *BY_HAND], "", "", "Ninja"),
    "armel-musl": (["-G", "Ninja", *BY_HAND, "-DCROSS_LIBC=musl"], "", "", "Ninja"),
    "triple": (["--preset", "triple", "-DCROSS_TRIPLE=aarch64-linux-gnu"], "", "triple", "Ninja"),
}


def attempt(o, name, tmp):
    """Configures, builds and tests one way in a tree of its own below tmp: for each step done,
    (step, run()'s result, what is wrong with the tree, or None)."""
    settings, cxx, preset, generator = WAYS[name]
    # The tree's tests are told what it was asked for, as the test command tells a preset's.
    env = clean_env(CXX=cxx or None, CMAKE_GENERATOR=None, HELLOWORLD_EXPECTED_PRESET=preset,
                    HELLOWORLD_EXPECTED_CXX=cxx)
    tree = os.path.join(tmp, name)
    steps = []
    typed = " ".join([f"CXX={cxx}"] * bool(cxx) + ["cmake -B <tree>", *settings])
    for step, argv in [(typed, [o.cmake, "-B", tree, *settings]),
                       ("cmake --build", [o.cmake, "--build", tree]),
                       # Less the checks of the source alone, which the tree that runs this
                       # test runs itself (label source).
                       ("ctest -LE source", [o.ctest, "--test-dir", tree, "-LE", "source", "--output-on-failure"])]:
        start = time.monotonic()
        got = run(argv, env=env, cwd=o.source, timeout=3000)
        step += f" ({time.monotonic() - start:.0f} s)"
        wrong = None
        if argv[1] == "-B" and got[2] == 0:
            with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8") as f:
                if f"CMAKE_GENERATOR:INTERNAL={generator}\n" not in f.read():
                    wrong = f"expected CMAKE_GENERATOR:INTERNAL={generator} in {tree}/CMakeCache.txt"
        steps.append((step, got, wrong))
        if got[2] != 0 or wrong:
            break
    return steps


def ways(checks, args):
    options, _ = split_command(args)
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--source", required=True)
    o = parser.parse_args(options)
    # All at once, each tree's tests as many at once as the test command allows.
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(len(WAYS)) as pool:
        done = {name: pool.submit(attempt, o, name, tmp) for name in WAYS}
        for name, future in done.items():
            for step, got, wrong in future.result():
                said = (got[0] + got[1]).decode(errors="replace")
                if not checks.equal(f"{name}: {step}", "status", 0, got[2]):
                    print(said)
                elif wrong:
                    checks.fail(f"{name}: the tree's generator is {WAYS[name][3]}", wrong)
                elif step.startswith("ctest"):
                    print("\n".join(line for line in said.splitlines() if "tests passed" in line))


if __name__ == "__main__":
    main({"ways": ways})
