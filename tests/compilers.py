#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the compilers that a tree is built with: each Clang on PATH honours SOURCE_DATE_EPOCH or
is refused, a warning stops the build where the preset says so, and the sanitizers stop a fault.

usage: compilers.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import glob
import os
import re
import tempfile

from harness import describe_status, main, parse_tree, run
from line import LINE_FORM, line_for
from promises import promised
from trees import build, build_failed, built, clean_env, configure, without
from dates import expected_line, local_date


# The first Clang that honours SOURCE_DATE_EPOCH: the tests' own expectation, kept apart on
# purpose from the build's message (cmake/scripts/stamp-date.cmake) and from the oldest Clang that
# the test command takes (oldest_clang in tests/run), so that one wrong edit cannot also change
# what the test holds the build to.
HONOURS_SOURCE_DATE_EPOCH = 16


def clang_compilers():
    """Every Clang on PATH, clang++-N and clang++, once each: (major version, path)."""
    found = {}
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        for path in glob.glob(os.path.join(directory, "clang++-[0-9]*")) + [os.path.join(directory, "clang++")]:
            if not re.fullmatch(r"clang\+\+(-[0-9]+)?", os.path.basename(path)) or not os.access(path, os.X_OK):
                continue
            version = re.search(rb"clang version (\d+)\.", run([path, "--version"])[0])
            if version:
                found.setdefault(os.path.realpath(path), (int(version.group(1)), path))
    return sorted(found.values())


def compiler(checks, args):
    o = parse_tree(args)
    compilers = clang_compilers()
    if not compilers:
        print("no clang++ or clang++-N on PATH: nothing to try, skipped")
        raise SystemExit(77)
    # The development settings of this tree, with its own compiler and sanitizers left out.
    settings = without(o.setting, "-DCMAKE_CXX_COMPILER=", "-DCMAKE_CXX_FLAGS=", "-DCMAKE_EXE_LINKER_FLAGS=",
                       "-DHELLOWORLD_STRIP=")
    for major, clang in compilers:
        name = f"Clang {major} ({clang})"
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "tree")
            program = os.path.join(tree, "helloworld")
            got = configure(o, o.source, tree, clean_env(), settings + [f"-DCMAKE_CXX_COMPILER={clang}"])
            if not checks.result(f"{name}: configure", (None, None, 0), got):
                continue
            output, status = build(o, tree, clean_env(SOURCE_DATE_EPOCH="0"))
            if major < HONOURS_SOURCE_DATE_EPOCH:
                build_failed(checks, f"{name} ignores SOURCE_DATE_EPOCH: the build fails", status, output)
                checks.true(f"{name}: the error names SOURCE_DATE_EPOCH and the compiler",
                            b"SOURCE_DATE_EPOCH is set" in output and clang.encode() in output,
                            output.decode(errors="replace"))
                checks.true(f"{name}: no program is made", not os.path.exists(program), "the program was built")
                before = local_date(0)
                if not built(checks, f"{name} builds without SOURCE_DATE_EPOCH", o, tree, clean_env(TZ="UTC0")):
                    continue
                got = run([program])
                checks.result(f"{name}: that build carries the local date",
                              (expected_line(before, got[0], local_date(0)), b"", 0), got)
            else:
                if not checks.equal(f"{name} honours SOURCE_DATE_EPOCH: the build succeeds", "status", 0, status):
                    print(output.decode(errors="replace"))
                    continue
                checks.result(f"{name}: the program carries its date", (line_for("Jan  1 1970"), b"", 0),
                              run([program]))


def warnings(checks, args):
    o = parse_tree(args)
    asked = any("-Werror" in s for s in o.setting if s.startswith("-DHELLOWORLD_WARNINGS"))
    row = promised(checks, o.preset, {"werror": asked})
    if row is None:
        return
    # The copies are built in a tree configured as the one under test, which they would otherwise
    # build in (and stamp with today's date); the control, a tree configured as by a user who
    # passes no warnings of their own, must build every copy, so that a failure is the warning's.
    control_settings = without(o.setting, "-DCMAKE_PROJECT_INCLUDE=", "-DHELLOWORLD_WARNINGS") + ["-DBUILD_TESTING=ON"]
    with tempfile.TemporaryDirectory() as tmp:
        own, control = os.path.join(tmp, "own"), os.path.join(tmp, "control")
        if not (checks.result("configure a tree as the one under test", (None, None, 0),
                              configure(o, o.source, own, clean_env(), o.setting + ["-DBUILD_TESTING=ON"]))
                and checks.result("configure a tree without the development warnings", (None, None, 0),
                                  configure(o, o.source, control, clean_env(), control_settings))):
            return
        for target, warning, compilers in o.warning:
            output, status = build(o, own, clean_env(), "--target", target)
            text = output.decode(errors="replace")
            if compilers != "all" and o.compiler not in compilers.split(","):
                # Another compiler's warning: its option must not reach this compiler at all,
                # which would refuse an option it does not know.
                checks.equal(f"{warning}, which {o.compiler} does not have, does not stop the build ({target})",
                             "build status", 0, status)
            elif row["werror"]:
                build_failed(checks, f"{warning} stops the build with an error for it ({target})", status, output,
                             re.search(rf"error\b.*\b{re.escape(warning)}\b", text))
            else:
                checks.equal(f"{warning} does not stop the build ({target})", "build status", 0, status)
            if built(checks, f"without the development warnings, {target} builds", o, control, clean_env(),
                     "--target", target):
                # Built, the copy ends with the program's line as the tests expect it.
                out, _, status = run([*o.emulator, os.path.join(control, "tests", target)])
                last = (out.splitlines(keepends=True) or [b""])[-1]
                checks.true(f"{target} ends with the program's line", status == 0 and LINE_FORM.fullmatch(last),
                            f"expected a last line of LINE_FORM in tests/line.py and exit status 0; got {out!r}, "
                            f"{describe_status(status)}")


# What the sanitizers say when they stop each fault of undefined.cpp: the tests' own expectation,
# one from UndefinedBehaviorSanitizer and one from AddressSanitizer, so that each is held.
REPORTS = {"signed-overflow": b"runtime error: signed integer overflow",
           "stack-out-of-bounds": b"ERROR: AddressSanitizer: stack-buffer-overflow"}


def sanitizers(checks, args):
    """Each copy with a fault, built with the tree's own settings, is stopped when it runs, with its
    sanitizer's report; built without the tree's compile and link flags (the control), the same copy
    runs to the end, so that the stop is the sanitizers'. Both built in trees of their own, run
    without the caller's sanitizer options."""
    o = parse_tree(args)
    promised(checks, o.preset, {})
    control_settings = without(o.setting, "-DCMAKE_CXX_FLAGS=", "-DCMAKE_EXE_LINKER_FLAGS=") + ["-DBUILD_TESTING=ON"]
    env = clean_env(ASAN_OPTIONS=None, UBSAN_OPTIONS=None)
    with tempfile.TemporaryDirectory() as tmp:
        own, control = os.path.join(tmp, "own"), os.path.join(tmp, "control")
        if not (checks.result("configure a tree as the one under test", (None, None, 0),
                              configure(o, o.source, own, clean_env(), o.setting + ["-DBUILD_TESTING=ON"]))
                and checks.result("configure a tree without the tree's compile and link flags", (None, None, 0),
                                  configure(o, o.source, control, clean_env(), control_settings))):
            return
        for target, fault in o.fault:
            report = REPORTS.get(fault)
            if not checks.true(f"{fault} has the report it must give", report is not None,
                               f"no entry for {fault!r} in REPORTS in tests/compilers.py"):
                continue
            if built(checks, f"{target} builds with the tree's settings", o, own, clean_env(), "--target", target):
                out, err, status = run([os.path.join(own, "tests", target)], env=env)
                checks.true(f"{fault}: stopped, with {report.decode()!r}", status is not None and status > 0
                            and report in err, f"it ended with {describe_status(status)}; stdout {out!r}; "
                            f"stderr:\n{err.decode(errors='replace')}")
            if built(checks, f"without the tree's flags, {target} builds", o, control, clean_env(), "--target", target):
                checks.result(f"{fault}: without the tree's flags, it runs to the end", (None, b"", 0),
                              run([os.path.join(control, "tests", target)], env=env))


if __name__ == "__main__":
    main({"compiler": compiler, "warnings": warnings, "sanitizers": sanitizers})
