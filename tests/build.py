#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks how the program is built: the date it fixes in follows SOURCE_DATE_EPOCH or the local
day, is never stale, refuses bad input, and gives identical binaries for identical input; a
warning stops the build where the preset says so; and the bench refuses a program that costs
too much.

usage: build.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import argparse
import datetime
import glob
import json
import os
import pwd
import re
import shutil
import tempfile
import time

from bench import judge, limited_rows, limits_for
from common import (DATES, MALFORMED, PINNED, TARGETS, build, built, clean_env, configure, copy_source, date_text,
                    describe_status, elf, elsewhere, later, line_for, main, promised, other_user, run, snapshot,
                    split_command, tree_options, user_env, without)

# The most bytes that the armel program, stripped, may have: what the first command hands over.
ARMEL_SIZE = limits_for("armel", "arm-linux-gnueabi")[0]["size"]

# POSIX time zones that need no time zone database; 26 hours apart, so their dates always differ.
WEST, EAST = ("WST+12", -12), ("EST-14", 14)


def parse(args):
    options, emulator = split_command(args)
    parser = argparse.ArgumentParser()
    tree_options(parser)
    parser.add_argument("--preset", default="", help="the preset the tree was configured with (PRESETS)")
    parser.add_argument("--warning", nargs=3, action="append", default=[], metavar=("TARGET", "WARNING", "COMPILERS"),
                        help="a copy of the program with one deliberate warning, named as compilers name it, and "
                        "the compilers that have it (CMake's ids, comma-separated, or all)")
    parser.add_argument("--compiler", default="", help="CMake's id of the tree's compiler")
    parser.add_argument("--strip")
    parser.add_argument("--heavy", help="the program that costs too much")
    opts = parser.parse_args(options)
    opts.emulator = emulator
    return opts


def local_date(offset_hours):
    return date_text(datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=offset_hours))))


def expected_line(date_before, got, date_after):
    """The line of the date before the build, or of the date after it if the day turned meanwhile."""
    return got if got == line_for(date_after) else line_for(date_before)


def foreign_locale(checks, tmp):
    """The variables of a French locale, made in tmp (its month names are not English), or None
    after a failed check that says what it needs."""
    made = run(["localedef", "-i", "fr_FR", "-f", "UTF-8", os.path.join(tmp, "fr_FR.UTF-8")])
    env = {"LOCPATH": tmp, "LC_ALL": "fr_FR.UTF-8", "LANG": "fr_FR.UTF-8"}
    month = run(["date", "-u", "-d", f"@{PINNED}", "+%b"], env=clean_env(**env))[0]
    if checks.equal("a French locale, made with localedef (Debian's locales package), names March so",
                    "date +%b", b"mars\n", month):
        return env
    print(made[1].decode(errors="replace"))
    return None


def build_date(checks, args):
    """The program carries the date of SOURCE_DATE_EPOCH, in English whatever the locale."""
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        french = foreign_locale(checks, tmp)
        tree = os.path.join(tmp, "tree")
        if french is None or not checks.result("configure", (None, None, 0), configure(o, o.source, tree, clean_env())):
            return
        for epoch, date in DATES.items():
            case = f"SOURCE_DATE_EPOCH={epoch}, in a French locale"
            if built(checks, f"{case}: the build succeeds", o, tree, clean_env(SOURCE_DATE_EPOCH=epoch, **french)):
                checks.result(f"{case}: the program carries {date!r}", (line_for(date), b"", 0),
                              run([*o.emulator, os.path.join(tree, "helloworld")]))
                # The packaging and the tests read the date from the build's stamp.
                with open(os.path.join(tree, "build-date.txt"), encoding="ascii") as f:
                    checks.equal(f"{case}: the build's stamp says {date!r}", "build-date.txt", date + "\n", f.read())


def bad_build_date(checks, args):
    """A malformed SOURCE_DATE_EPOCH stops the build of a new tree, by its name, with no program."""
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        for n, value in enumerate(MALFORMED):
            tree = os.path.join(tmp, str(n))
            case = f"SOURCE_DATE_EPOCH={value!r} in a new tree"
            if not checks.result(f"{case}: configure", (None, None, 0), configure(o, o.source, tree, clean_env())):
                continue
            output, status = build(o, tree, clean_env(SOURCE_DATE_EPOCH=value))
            if not checks.equal(f"{case} fails the build", "build status", 1, status):
                print(output.decode(errors="replace"))
            checks.true(f"{case} is named in the error", b"SOURCE_DATE_EPOCH" in output and status != 0,
                        f"the build said:\n{output.decode(errors='replace')}")
            checks.true(f"{case} makes no program", not os.path.exists(os.path.join(tree, "helloworld")),
                        "the program was built")


def stamps(tree):
    """Modification times of the object and the program, which change only when they are rebuilt."""
    paths = [os.path.join(tree, "CMakeFiles", "helloworld.dir", "helloworld.cpp.o"),
             os.path.join(tree, "helloworld")]
    return [os.stat(p).st_mtime_ns if os.path.exists(p) else None for p in paths]


def stale(checks, args):
    o = parse(args)
    program = None
    def dated(epoch, **env):
        """The environment of a build for SOURCE_DATE_EPOCH=epoch, and the date it must carry."""
        return {"SOURCE_DATE_EPOCH": epoch, **env}, lambda: DATES[epoch]

    steps = [
        # (case, whether the program is rebuilt, (the environment, the date it must carry))
        ("a first build with SOURCE_DATE_EPOCH", True, dated(PINNED)),
        ("the same again", False, dated(PINNED)),
        ("SOURCE_DATE_EPOCH changed", True, dated("1456704000")),
        ("SOURCE_DATE_EPOCH unset: the local date", True, ({"TZ": WEST[0]}, lambda: local_date(WEST[1]))),
        ("the same again", False, ({"TZ": WEST[0]}, lambda: local_date(WEST[1]))),
        ("the local date changed", True, ({"TZ": EAST[0]}, lambda: local_date(EAST[1]))),
        ("SOURCE_DATE_EPOCH is UTC, whatever TZ says", True, dated("1425513600", TZ=WEST[0])),
        # Mar 5 12:00 UTC is Mar 6 east of UTC: the same UTC day, so nothing to rebuild.
        ("another second of the same UTC day, the next day in TZ", False, dated("1425556800", TZ=EAST[0])),
        # Mar 4 20:13 UTC is Mar 5 east of UTC: the UTC day before, so the program must follow it.
        ("the UTC day before, the same day in TZ", True, dated("1425500000", TZ=EAST[0])),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        program = os.path.join(tree, "helloworld")
        if not checks.result("configure", (None, None, 0), configure(o, o.source, tree, clean_env())):
            return
        for case, rebuilt, (env, date) in steps:
            before_date, before = date(), stamps(tree)
            ok = built(checks, case, o, tree, clean_env(**env))
            after = stamps(tree)
            if not ok:
                continue
            checks.true(f"{case}: {'rebuilt' if rebuilt else 'neither recompiled nor relinked'}",
                        all((a != b) == rebuilt for a, b in zip(after, before)),
                        f"object and program times went from {before} to {after}")
            got = run([*o.emulator, program])
            checks.result(f"{case}: the program carries its date",
                          (expected_line(before_date, got[0], date()), b"", 0), got)

        # A malformed value stops the build in an existing tree too, and leaves the program alone.
        for value in MALFORMED:
            before = stamps(tree)
            output, status = build(o, tree, clean_env(SOURCE_DATE_EPOCH=value))
            checks.equal(f"SOURCE_DATE_EPOCH={value!r} in an existing tree fails", "build status", 1, status)
            checks.true(f"SOURCE_DATE_EPOCH={value!r} in an existing tree is named",
                        b"SOURCE_DATE_EPOCH" in output, output.decode(errors="replace"))
            checks.equal(f"SOURCE_DATE_EPOCH={value!r} in an existing tree changes nothing",
                         "object and program times", before, stamps(tree))


def reproducible(checks, args):
    o = parse(args)
    name = os.path.basename(os.path.normpath(o.tree))
    epoch = PINNED
    # The second build differs in every way that must not matter.
    other = {
        "TZ": EAST[0], "LANG": "de_DE.UTF-8", "LC_ALL": "fr_FR.UTF-8", "SOURCE_DATE_EPOCH": epoch,
    }
    nobody = other_user()
    with tempfile.TemporaryDirectory() as tmp, elsewhere(
            o.source, nobody, "a much", "deeper-Path", "with.more.parts", "Source Copy") as (own, copy, user):
        first_root = os.path.join(tmp, "a")
        second_root = os.path.dirname(copy)
        other.update(user_env(own, nobody))
        settings = [s.replace(o.source, copy) for s in o.setting]
        wrap = later(checks, "the second build runs 400 days later")
        if wrap is None:
            return
        print(f"second build: {'as nobody, ' if nobody else ''}400 days later, "
              f"in {copy!r}, with {other}, umask 077, 7 jobs")

        for build_type in ["Release", "RelWithDebInfo"]:
            first = os.path.join(first_root, build_type)
            second = os.path.join(second_root, "Build Tree " + build_type.lower())
            env = clean_env(TZ="UTC0", LC_ALL="C", LANG="C", SOURCE_DATE_EPOCH=epoch)
            results = [
                configure(o, o.source, first, env, o.setting + [f"-DCMAKE_BUILD_TYPE={build_type}"], umask=0o022),
                build(o, first, env, "-j", "1", umask=0o022),
                run([*wrap, o.cmake, "-S", copy, "-B", second, *settings, f"-DCMAKE_BUILD_TYPE={build_type}"],
                    env=clean_env(**other), umask=0o077, timeout=600, **user),
                run([*wrap, o.cmake, "--build", second, "-j", "7"], env=clean_env(**other), umask=0o077,
                    timeout=600, **user),
            ]
            statuses = [r[-1] for r in results]
            if not checks.equal(f"{build_type}: both builds succeed", "configure, build statuses",
                                [0, 0, 0, 0], statuses):
                for r in results:
                    print(*(x.decode(errors="replace") for x in r[:-1] if isinstance(x, bytes)))
                continue
            with open(os.path.join(first, "helloworld"), "rb") as f:
                a = f.read()
            with open(os.path.join(second, "helloworld"), "rb") as f:
                b = f.read()
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            checks.true(f"{build_type} builds of {name} are identical byte for byte", a == b,
                        f"the {build_type} builds for preset {name} differ: {len(a)} and {len(b)} bytes, "
                        f"first at byte {at}")
            checks.result(f"{build_type}: the program carries SOURCE_DATE_EPOCH's date",
                          (line_for(DATES[PINNED]), b"", 0), run([*o.emulator, os.path.join(second, "helloworld")]))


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
    o = parse(args)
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
            if major < 16:
                checks.equal(f"{name} ignores SOURCE_DATE_EPOCH: the build fails", "status", 1, status)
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
    o = parse(args)
    asked = any("-Werror" in s for s in o.setting if s.startswith("-DHELLOWORLD_WARNINGS"))
    row = promised(checks, o.preset, {"werror": asked})
    if row is None:
        return
    # The control: a tree configured as by a user who passes no warnings of their own, which
    # must build every copy, so that a failure in the tree under test is the warning's.
    settings = without(o.setting, "-DCMAKE_PROJECT_INCLUDE=", "-DHELLOWORLD_WARNINGS") + ["-DBUILD_TESTING=ON"]
    with tempfile.TemporaryDirectory() as tmp:
        control = os.path.join(tmp, "tree")
        if not checks.result("configure a tree without the development warnings", (None, None, 0),
                             configure(o, o.source, control, clean_env(), settings)):
            return
        for target, warning, compilers in o.warning:
            output, status = build(o, o.tree, clean_env(), "--target", target)
            text = output.decode(errors="replace")
            if compilers != "all" and o.compiler not in compilers.split(","):
                # Another compiler's warning: its option must not reach this compiler at all,
                # which would refuse an option it does not know.
                checks.equal(f"{warning}, which {o.compiler} does not have, does not stop the build ({target})",
                             "build status", 0, status)
            elif row["werror"]:
                checks.true(f"{warning} stops the build ({target})",
                            status == 1 and re.search(rf"error\b.*\b{re.escape(warning)}\b", text),
                            f"expected the build to stop with an error for {warning}; it ended with "
                            f"status {status}:\n{text}")
            else:
                checks.equal(f"{warning} does not stop the build ({target})", "build status", 0, status)
            built(checks, f"without the development warnings, {target} builds", o, control, clean_env(),
                  "--target", target)


def home_option(args):
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True, help="the other user's home, in a folder of its own")
    return parser.parse_args(split_command(args)[0]).home


def other_home(checks, args):
    """Makes the home of the other user that the builds by another user share for the whole
    test run (so that it builds a musl from source once): a folder that only that user may
    change, below one that others may pass but not list."""
    home = home_option(args)
    top, user = os.path.dirname(home), other_user()
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(home)
    os.chmod(top, 0o711)
    os.chmod(home, 0o700)
    if user is not None:
        os.chown(home, user.pw_uid, user.pw_gid)
    checks.true(f"a home of its own for {user.pw_name if user else 'the other build'}: {home}", os.path.isdir(home),
                "it could not be made")


def other_home_gone(checks, args):
    """Removes that home, and everything the other user left in it."""
    top = os.path.dirname(home_option(args))
    shutil.rmtree(top, ignore_errors=True)
    checks.true(f"{top} is removed", not os.path.exists(top), f"{top} is still there")


def choices(checks, args):
    """A configure that asks an existing tree for another triple, C library or compiler (by CXX or
    by CMAKE_CXX_COMPILER) is refused, with the variable, its old and new values, how to keep the
    old one and the way out; the refused tree is left as it was, so that a plain build builds the
    old program; and the same request again is not refused."""
    o = parse(args)
    given = dict(s[2:].split("=", 1) for s in o.setting if s.startswith("-D") and "=" in s)
    cases = [("CXX", "", "c++-of-another-vendor")]  # the tree is configured without CXX
    for variable, other in [("CROSS_LIBC", {"musl": "glibc", "glibc": "musl"}),
                            ("CROSS_TRIPLE", {"aarch64-linux-gnu": "arm-linux-gnueabi"})]:
        value = given.get(variable)
        if value is not None:
            cases.append((variable, value, other.get(value, "aarch64-linux-gnu")))
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        if not checks.result("configure", (None, None, 0), configure(o, o.source, tree, clean_env())) \
                or not built(checks, "build", o, tree, clean_env(SOURCE_DATE_EPOCH=PINNED)):
            return
        cached = dict(re.findall(r"^([\w-]+):[A-Z]+=(.*)$", open(os.path.join(tree, "CMakeCache.txt"),
                                                                  encoding="utf-8").read(), re.M))
        if given.get("CROSS_LIBC", "glibc") != "musl":
            # A musl source for a tree that links no musl: refused, and not kept.
            got = run([o.cmake, "-S", o.source, "-B", tree, f"-DCROSS_MUSL_SOURCE_DIR={tmp}"], env=clean_env(),
                      timeout=600)
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            checks.true("CROSS_MUSL_SOURCE_DIR for a tree that links no musl is refused, naming both",
                        got[2] == 1 and f"CROSS_MUSL_SOURCE_DIR={tmp}" in said and "CROSS_LIBC" in said, said)
            got = run([o.cmake, "-S", o.source, "-B", tree], env=clean_env(), timeout=600)
            checks.result("after that refusal, the tree configures as it was", (None, None, 0), got)
        # The tree's compiler by its path, and another by a name that CMake finds on PATH.
        cases.append(("CMAKE_CXX_COMPILER", cached["CMAKE_CXX_COMPILER"],
                      "clang++" if "clang" not in cached["CMAKE_CXX_COMPILER"] else "g++"))
        with open(os.path.join(tree, "helloworld"), "rb") as f:
            program = f.read()
        for variable, old, new in cases:
            if variable == "CXX":
                got = run([o.cmake, "-S", o.source, "-B", tree], env=clean_env(CXX=new), timeout=600)
            else:
                got = run([o.cmake, "-S", o.source, "-B", tree, f"-D{variable}={new}"], env=clean_env(), timeout=600)
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            checks.equal(f"{variable} changed from {old!r} to {new!r} is refused", "status", 1, got[2])
            checks.true(f"{variable} changed: the refusal names it, both values, the value kept, and --fresh",
                        all(f in said for f in [f'{variable} was "{old}"', f'is now "{new}"', "--fresh",
                                                f'The tree keeps {variable}="{old}"']), said)
            # Left as it was: the next build takes the old choice, and builds the same program.
            output, status = build(o, tree, clean_env(SOURCE_DATE_EPOCH=PINNED))
            with open(os.path.join(tree, "helloworld"), "rb") as f:
                again = f.read()
            checks.true(f"{variable} refused: a plain build after it builds the same program", status == 0
                        and again == program, f"status {status}, program {'the same' if again == program else 'changed'}"
                        f":\n{output.decode(errors='replace')}")
            if variable != "CXX":
                # Asked back for what it was, the tree configures again.
                got = run([o.cmake, "-S", o.source, "-B", tree, f"-D{variable}={old}"], env=clean_env(), timeout=600)
                checks.result(f"{variable} set back to {old!r}: the tree configures", (None, None, 0), got)


def quickstart(checks, args):
    """The first command, as a newcomer's shell runs it, in a copy of the source: standard output
    is the program's line alone, the program runs on the oldest processor of armel, and what it
    names for a device is the stripped program; a tree already configured keeps its choices."""
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "clone")
        copy_source(o.source, copy)
        # An emulator that notes how it is run, found before the real one.
        tools, log = os.path.join(tmp, "bin"), os.path.join(tmp, "emulator.log")
        os.mkdir(tools)
        real = shutil.which("qemu-arm")
        with open(os.path.join(tools, "qemu-arm-static"), "w", encoding="ascii") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{log}"\nexec "{real}" "$@"\n')
        os.chmod(os.path.join(tools, "qemu-arm-static"), 0o755)
        env = clean_env(PATH=tools + os.pathsep + os.environ["PATH"])
        tree = os.path.join(copy, "build", "armel")
        stages = []
        for case, before in [("a new clone", None),
                             ("after cmake --preset armel", [o.cmake, "--preset", "armel"])]:
            if before:
                got = run(before, env=env, cwd=copy, timeout=600)
                if not checks.result(f"{case}: configure", (None, None, 0), got):
                    continue
            if os.path.exists(log):
                os.remove(log)
            # Run from the root folder, by its absolute path, as from anywhere.
            got = run([os.path.join(copy, "quickstart")], env=env, cwd="/", timeout=900)
            date_file = os.path.join(tree, "build-date.txt")
            date = open(date_file, encoding="ascii").read().rstrip("\n") if os.path.exists(date_file) else "?"
            if not checks.result(f"{case}: standard output is the program's line alone, and the exit status 0",
                                 (line_for(date), None, 0), got):
                print(got[1].decode(errors="replace"))
                continue
            err = got[1].decode(errors="replace")
            named = re.findall(r"^quickstart: ready to copy to a device.*: (/\S+) \(([0-9]+) bytes\)$", err, re.M)
            stage = os.path.join(tree, "stage", "usr", "bin", "helloworld")
            checks.equal(f"{case}: names the staged program by its absolute path, with its size", "named",
                         [(stage, str(os.path.getsize(stage)) if os.path.exists(stage) else "")], named)
            facts = elf(stage) if os.path.exists(stage) else None
            checks.true(f"{case}: that program is stripped, and at most {ARMEL_SIZE:,} bytes",
                        facts and ".symtab" not in facts["sections"] and len(facts["data"]) <= ARMEL_SIZE,
                        f"{stage}: {len(facts['data']) if facts else 'no'} bytes, sections "
                        f"{facts['sections'] if facts else []}")
            runs = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
            checks.equal(f"{case}: the program runs once, on the ARM926, from the stage", "emulator runs",
                         [f"-cpu arm926 {stage}"], runs[-1:])
            stages.append(snapshot(os.path.join(tree, "stage")))
            if before:
                listed = run([o.cmake, "--build", tree, "--target", "help"], env=env)[0].decode(errors="replace")
                tests = run(["ctest", "--test-dir", tree, "-N"], env=env)[0].decode(errors="replace")
                checks.true(f"{case}: the tree keeps its tests and its bench", re.search(r"^bench: ", listed, re.M)
                            and re.search(r"Total Tests: [1-9]", tests), f"targets: {listed}\ntests: {tests}")
        # Run again in the same tree, it stages the same files with the same bytes.
        checks.true("run a second time, it stages the same files, byte for byte",
                    len(stages) == 2 and stages[0] == stages[1],
                    f"first: {stages[0] if stages else None}\nsecond: {stages[1] if len(stages) > 1 else None}")
    quickstart_as_user(checks, o)


def quickstart_as_user(checks, o):
    """The first command as an ordinary user (nobody, when the tests run as root; else the one
    running them): with everything installed it builds and runs and asks for nothing; with a
    package missing it prints the one line for root and exits 1, having changed nothing."""
    user = other_user()
    who = user.pw_name if user else "the user running the tests"
    with elsewhere(o.source, user, "clone") as (own, copy, as_user):
        # dpkg-query that says that one package is not installed, and asks the real one of any other.
        tools = os.path.join(own, "bin")
        os.mkdir(tools, 0o755)
        gone = "qemu-user"
        with open(os.path.join(tools, "dpkg-query"), "w", encoding="ascii") as f:
            f.write(f'#!/bin/sh\nfor a; do [ "$a" != {gone} ] || {{ echo "dpkg-query: no packages found matching '
                    f'$a" >&2; exit 1; }}; done\nexec {shutil.which("dpkg-query")} "$@"\n')
        os.chmod(os.path.join(tools, "dpkg-query"), 0o755)
        env = clean_env(**user_env(own, user))
        tree = os.path.join(copy, "build", "armel")
        date_file = os.path.join(tree, "build-date.txt")
        for case, path, expected in [
            (f"as {who}, everything installed: builds and runs, asking for nothing", os.environ["PATH"], None),
            (f"as {who}, {gone} missing: the one line for root, and exit status 1",
             tools + os.pathsep + os.environ["PATH"],
             (b"", f"quickstart: packages are missing ({gone}); as root, run:\n"
                   f"{line_for_root([gone])}\n".encode(), 1)),
        ]:
            if expected is None and user is None:
                continue  # the cases above ran as this user already
            got = run([os.path.join(copy, "quickstart")], env={**env, "PATH": path}, timeout=900, **as_user)
            if expected is None:
                date = open(date_file, encoding="ascii").read().rstrip("\n") if os.path.exists(date_file) else "?"
                checks.result(case, (line_for(date), None, 0), got) or print(got[1].decode(errors="replace"))
                checks.true(f"{case}: says nothing of packages", b"as root, run" not in got[1], got[1].decode())
                continue
            # Byte for byte: the last two lines of its words; nothing on standard output.
            last = b"".join(got[1].splitlines(keepends=True)[-2:])
            checks.result(case, expected, (got[0], last, got[2]))


# Debian's package tools as a small world in one JSON file ($FAKE_APT): dpkg's architectures,
# what the archive offers, what the lists read from it hold (None before the first update),
# what is installed, and who runs (id -u). apt knows an architecture's packages only once dpkg
# has it and the lists are read again, as the real one does. Each change is logged.
FAKE_APT = r"""#!/usr/bin/env python3
import fnmatch, json, os, re, sys
path = os.environ["FAKE_APT"]
world = json.load(open(path))
tool, args = os.path.basename(sys.argv[0]), sys.argv[1:]
native = world["native"]
def key(name):
    return name if ":" in name else f"{name}:{native}"
def bare(name):
    return name[:-len(native) - 1] if name.endswith(":" + native) else name
def installed(name):
    return key(name) in world["installed"] or (world.get("others_installed") and not re.match(r"(clang-[0-9]+|musl-dev):", key(name)))
def save(change=None):
    if change:
        world["log"].append(change)
    json.dump(world, open(path, "w"))
    lists = os.path.join(os.path.dirname(path), "lists")
    os.makedirs(lists, exist_ok=True)
    if world["lists"] is not None:
        open(os.path.join(lists, "fake_Packages"), "w").close()
def known():
    return [native] + world["foreign"]
options = {}
for i, a in enumerate(args[:-1]):
    if a == "-o":
        name, _, value = args[i + 1].partition("=")
        options.setdefault(name, []).append(value)
args = [a for i, a in enumerate(args) if a != "-o" and a != "-q" and (i == 0 or args[i - 1] != "-o")]
# Lists of a caller's own (Dir::State::Lists), for the architectures it names (APT::Architectures::).
own = options.get("Dir::State::Lists", [None])[-1]
if tool == "id":
    print(world["uid"])
elif tool == "apt-config":
    print(f"lists='{os.path.join(os.path.dirname(path), 'lists')}/'")
elif tool == "dpkg":
    if args == ["--print-architecture"]:
        print(native)
    elif args == ["--print-foreign-architectures"]:
        print("\n".join(world["foreign"]))
    elif args[0] == "--add-architecture":
        if world["uid"] != 0:
            sys.exit("dpkg: error: requested operation requires superuser privilege")
        if args[1] not in known():
            world["foreign"].append(args[1])
        save(" ".join(["dpkg"] + args))
    elif args[0] == "--remove-architecture":
        if any(p.endswith(":" + args[1]) for p in world["installed"]):
            sys.exit(f"dpkg: error: cannot remove architecture '{args[1]}' currently in use by the database")
        world["foreign"] = [a for a in world["foreign"] if a != args[1]]
        save(" ".join(["dpkg"] + args))
    else:
        sys.exit(f"fake dpkg: {args}")
elif tool == "dpkg-query":
    fmt = next(a[3:] for a in args if a.startswith("-f="))
    names = [a for a in args[1:] if not a.startswith("-")]
    shown = ""
    for name in names:
        found = [p for p in world["installed"] if fnmatch.fnmatch(bare(p), name)] if "*" in name else (
            [key(name)] if installed(name) else [])
        for p in found:
            shown += fmt.replace("${Package}", bare(p)).replace("${Status}", "install ok installed").replace(
                "${db:Status-Status}", "installed").replace("\\n", "\n")
    sys.stdout.write(shown)
    if not shown:
        sys.exit(f"dpkg-query: no packages found matching {' '.join(names)}")
elif tool == "apt-get" and args[0] == "update" and own:
    if not os.path.isdir(os.path.join(own, "partial")):
        sys.exit(f"E: Lists directory {own}/partial is missing.")
    archs = options.get("APT::Architectures::", known())
    world.setdefault("own", {})[own] = {p: v for p, v in world["archive"].items() if p.split(":")[1] in archs}
    save(f"apt-get update, own lists for {' '.join(archs)}")
elif tool == "apt-get" and args[0] == "update":
    if world["uid"] != 0:
        sys.exit("E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)")
    world["lists"] = {p: v for p, v in world["archive"].items() if p.split(":")[1] in known()}
    save("apt-get update")
elif tool == "apt-get" and args[0] == "install":
    names = [key(a) for a in args[1:] if not a.startswith("-")]
    lists = world["lists"] or {}
    unknown = [n for n in names if n not in lists]
    if unknown:
        print(f"E: Unable to locate package {bare(unknown[0])}", file=sys.stderr)
        sys.exit(100)
    world["installed"] += [n for n in names if n not in world["installed"]]
    save("apt-get install " + " ".join(bare(n) for n in names))
elif tool == "apt-cache" and args[0] == "policy":
    lists = world.get("own", {}).get(own, {}) if own else world["lists"] or {}
    for name in args[1:]:
        if key(name) in lists:
            print(f"{bare(key(name))}:\n  Installed: {'(none)' if not installed(name) else lists[key(name)]}\n"
                  f"  Candidate: {lists[key(name)]}")
elif tool == "apt-cache" and args[0] == "search":
    for p in sorted(world["lists"] or {}):
        if p.endswith(":" + native) and re.search(args[-1], bare(p)):
            print(f"{bare(p)} - a package")
else:
    sys.exit(f"fake {tool}: {args}")
"""
APT_TOOLS = ["id", "dpkg", "dpkg-query", "apt-get", "apt-cache", "apt-config"]


def fake_apt(folder, world):
    """Debian's package tools, faked over world, in folder/bin: the environment that finds them
    first, and a function that reads the world back."""
    tools = os.path.join(folder, "bin")
    os.makedirs(tools)
    with open(os.path.join(tools, "fake-apt"), "w", encoding="utf-8") as f:
        f.write(FAKE_APT)
    os.chmod(os.path.join(tools, "fake-apt"), 0o755)
    for tool in APT_TOOLS:
        os.symlink("fake-apt", os.path.join(tools, tool))
    state = os.path.join(folder, "world.json")
    with open(state, "w", encoding="utf-8") as f:
        json.dump({"native": "amd64", "foreign": [], "lists": None, "installed": [], "log": [], **world}, f)
    if world.get("lists") is not None:
        os.makedirs(os.path.join(folder, "lists"))
        open(os.path.join(folder, "lists", "fake_Packages"), "w", encoding="ascii").close()

    def read():
        with open(state, encoding="utf-8") as f:
            return json.load(f)

    def become(uid):
        now = read()
        now["uid"] = uid
        with open(state, "w", encoding="utf-8") as f:
            json.dump(now, f)

    os.makedirs(os.path.join(folder, "tmp"))
    return clean_env(PATH=tools + os.pathsep + os.environ["PATH"], FAKE_APT=state,
                     TMPDIR=os.path.join(folder, "tmp")), read, become


# What the first command needs beside musl, and the two ways to musl: Debian's musl-dev for
# armel, or make and dpkg-source to make it from Debian's source.
QUICKSTART_NEEDS = ["cmake", "ninja-build", "g++-arm-linux-gnueabi", "qemu-user"]
FROM_PACKAGE, FROM_SOURCE = ["musl-dev:armel"], ["make", "dpkg-dev"]
LOCKED = "apt-get -o DPkg::Lock::Timeout=600"


def archive(armel):
    """A release's archive, with armel packages or without (as Debian 14 has none)."""
    offered = {f"{p}:amd64": "1" for p in QUICKSTART_NEEDS + FROM_SOURCE}
    if armel:
        offered.update({"musl-dev:armel": "1.2.3-1", "libc6:armel": "2.36"})
    offered.update({"musl-dev:armhf": "1.2.3-1"})
    return offered


def line_for_root(missing):
    return f"{LOCKED} update && {LOCKED} install -y --no-install-recommends {' '.join(missing)}"


def musl_origin(checks, args):
    """The first command takes Debian's musl-dev for armel only where apt can install it, adds
    armel to dpkg only when what needs it then installs, and otherwise makes musl from source;
    anyone but root is given one line that installs on that release, and nothing else."""
    o = parse(args)
    quickstart = os.path.join(o.source, "quickstart")
    everything_but_musl = {"others_installed": True}
    # case, world, then expected: exit status, dpkg's foreign architectures after, packages
    # installed by the run (root) or the packages in the line for root (anyone else), and
    # words that it must say.
    cases = [
        ("root, a release with armel, armel not yet in dpkg",
         {"uid": 0, "lists": {}, "archive": archive(True)}, 0, ["armel"], QUICKSTART_NEEDS + FROM_PACKAGE, ""),
        ("root, no lists read yet, a release with armel",
         {"uid": 0, "archive": archive(True)}, 0, ["armel"], QUICKSTART_NEEDS + FROM_PACKAGE, ""),
        ("root, a release without armel (its security suite may still name it)",
         {"uid": 0, "lists": {}, "archive": archive(False)}, 0, [], QUICKSTART_NEEDS + FROM_SOURCE,
         "no suite has musl-dev:armel"),
        ("root, armel already in dpkg, no musl-dev:armel to install",
         {"uid": 0, "foreign": ["armel"], "lists": {}, "archive": archive(False)}, 0, ["armel"],
         QUICKSTART_NEEDS + FROM_SOURCE, "among dpkg's architectures, but apt has no musl-dev:armel"),
        ("root, armel and its musl-dev already installed",
         {"uid": 0, "foreign": ["armel"], "installed": ["musl-dev:armel"], **everything_but_musl,
          "lists": {}, "archive": archive(True)}, 0, ["armel"], [], ""),
        ("root, a release with armel whose install then fails",
         {"uid": 0, "foreign": ["armhf"], "lists": {},
          "archive": {k: v for k, v in archive(True).items() if k != "qemu-user:amd64"}}, 100, ["armhf"], [], ""),
        ("a user, armel not in dpkg, nothing installed",
         {"uid": 1000, "lists": {}, "archive": archive(True)}, 1, [], QUICKSTART_NEEDS + FROM_SOURCE,
         "armel is not among dpkg's architectures"),
        ("a user, armel in dpkg with musl-dev:armel in the lists",
         {"uid": 1000, "foreign": ["armel"], "lists": archive(True), "archive": archive(True)}, 1, ["armel"],
         QUICKSTART_NEEDS + FROM_PACKAGE, ""),
        ("a user, armel in dpkg, no musl-dev:armel in the lists",
         {"uid": 1000, "foreign": ["armel"], "lists": archive(False), "archive": archive(False)}, 1, ["armel"],
         QUICKSTART_NEEDS + FROM_SOURCE, "the build makes musl from Debian's source"),
        ("a user, everything for musl from source installed",
         {"uid": 1000, **everything_but_musl, "lists": archive(False), "archive": archive(False)}, 0, [], [], ""),
    ]
    for i, (case, world, status, foreign, packages, words) in enumerate(cases):
        folder = os.path.join(tempfile.gettempdir(), f"world{i}")
        env, read, become = fake_apt(folder, world)
        out, err, got_status = run([quickstart, "--install"], env=env, cwd="/", timeout=120)
        said = err.decode(errors="replace")
        after = read()
        checks.equal(f"{case}: exit status", "status", status, got_status)
        checks.equal(f"{case}: dpkg's foreign architectures after the run", "architectures", foreign, after["foreign"])
        if words:
            checks.true(f"{case}: says why", words in said, f"expected {words!r} in what it said:\n{said}")
        installs = [e for e in after["log"] if e.startswith("apt-get install")]
        added = [e.split()[-1] for e in after["log"] if e.startswith("dpkg --add-architecture")]
        if status == 0:
            checks.equal(f"{case}: adds to dpkg only what it keeps", "added, then taken away",
                         [], [a for a in added if a not in after["foreign"]])
        checks.equal(f"{case}: leaves nothing in its TMPDIR", "left", [], os.listdir(env["TMPDIR"]))
        if world["uid"] == 0:
            checks.equal(f"{case}: what it installs", "installed",
                         sorted(packages), sorted(p for e in installs for p in e.split()[2:]))
            continue
        checks.equal(f"{case}: changes nothing", "log", [], after["log"])
        if not packages:
            checks.true(f"{case}: asks for nothing", out == b"" and got_status == 0 and "as root, run" not in said,
                        f"expected no output, no line for root and exit status 0; got {out!r}, "
                        f"{describe_status(got_status)}, and it said:\n{said}")
            continue
        # Byte for byte: the two last lines are the one for root, and nothing follows them.
        wanted = f"quickstart: packages are missing ({' '.join(packages)}); as root, run:\n{line_for_root(packages)}\n"
        checks.equal(f"{case}: the one line for root", "last lines", wanted,
                     "".join(said.splitlines(keepends=True)[-2:]))
        # That line must install on this release, and leave nothing more to ask for.
        become(0)
        line = said.splitlines()[-1]
        got = run(["bash", "-c", line], env=env, timeout=60)
        become(1000)
        again = run([quickstart, "--install"], env=env, cwd="/", timeout=60)
        checks.result(f"{case}: root's run of that line installs, after which nothing is missing",
                      (None, None, 0), got) and checks.result(f"{case}: and the user's run then passes",
                                                              (b"", None, 0), again)


def clang_world(uid, archive_clangs, listed_clangs, installed_clangs):
    """A machine with everything of the test command installed but its Clang: the archive and
    the lists offer these clang-N, and these are installed."""
    musl = ["musl-dev:armel", "musl-dev:armhf", "musl-dev:arm64"]
    offered = {f"clang-{n}:amd64": f"1:{n}.1" for n in archive_clangs}
    return {"uid": uid, "foreign": ["armel", "armhf", "arm64"], "others_installed": True,
            "installed": musl + [f"clang-{n}:amd64" for n in installed_clangs],
            "archive": offered, "lists": {f"clang-{n}:amd64": f"1:{n}.1" for n in listed_clangs}}


def test_command(checks, args):
    """The test command runs every workflow and packaging bench of CMakePresets.json, the Clang
    runs with the Clang chosen as the machine allows: root's from lists read afresh, anyone
    else's from what is installed, so that a user's run right after root's passes whatever the
    lists offer since. A plan that cannot be read, or is empty, fails the command."""
    o = parse(args)
    presets = json.load(open(os.path.join(o.source, "CMakePresets.json"), encoding="utf-8"))
    names = lambda kind: [p["name"] for p in presets[kind] if not p.get("hidden")]
    clang_runs = ["host", "armel"]
    # case, world, a change to CMakePresets.json, a workflow that fails; then the Clang the runs
    # take (None: none runs), the exit status, and words it must say.
    cases = [
        ("root, lists older than the archive, which offers 16, 19 and 22",
         clang_world(0, [14, 16, 19, 22], [14, 19], []), None, None, 22, 0, ""),
        ("root, an archive with no Clang from 16 up",
         clang_world(0, [14, 15], [14, 15], []), None, None, None, 1, "no clang-N from 16 up"),
        ("a user after root's run installed 19, the lists now offering 22",
         clang_world(1000, [14, 19, 22], [14, 19, 22], [14, 16, 19]), None, None, 19, 0, ""),
        ("a user with only clang-14 installed, 19 in the lists",
         clang_world(1000, [14, 19], [14, 19], [14]), None, None, None, 1, "apt-get -o DPkg::Lock::Timeout=600 "
         "install -y --no-install-recommends clang-19"),
        ("root, one workflow failing", clang_world(0, [19], [19], [19]), None, names("workflowPresets")[-1], 19, 1,
         f"failed: {names('workflowPresets')[-1]}"),
        ("root, a CMakePresets.json that is not JSON", clang_world(0, [19], [19], [19]), "{", None, None, 1, ""),
        ("root, a CMakePresets.json without workflows", clang_world(0, [19], [19], [19]),
         json.dumps({**presets, "workflowPresets": []}), None, None, 1, "has no workflowPresets"),
    ]
    for i, (case, world, plan, failing, clang, status, words) in enumerate(cases):
        folder = os.path.join(tempfile.gettempdir(), f"world{i}")
        env, read, become = fake_apt(folder, world)
        copy = os.path.join(folder, "clone")
        os.makedirs(os.path.join(copy, "tests"))
        for name in ["quickstart", "tests/run", "CMakePresets.json"]:
            shutil.copy2(os.path.join(o.source, name), os.path.join(copy, name))
        if plan is not None:
            with open(os.path.join(copy, "CMakePresets.json"), "w", encoding="utf-8") as f:
                f.write(plan)
        # CMake that notes each run, with the compiler it is given, and fails one workflow.
        log = os.path.join(folder, "cmake.log")
        with open(os.path.join(folder, "bin", "cmake"), "w", encoding="ascii") as f:
            f.write(f'#!/bin/sh\nprintf "%s|%s\\n" "${{CXX:-}}" "$*" >>"{log}"\n'
                    f'case " $* " in *" --workflow --preset {failing} "*) exit 1 ;; esac\n')
        os.chmod(os.path.join(folder, "bin", "cmake"), 0o755)
        out, err, got_status = run([os.path.join(copy, "tests", "run")], env=env, cwd="/", timeout=120)
        said = (out + err).decode(errors="replace")
        runs = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
        checks.equal(f"{case}: exit status", "status", status, got_status) or print(said)
        if words:
            checks.true(f"{case}: says so", words in said, f"expected {words!r} in what it said:\n{said}")
        if clang is None:
            checks.equal(f"{case}: runs nothing", "cmake runs", [], runs)
            if world["uid"] == 0 or not said.strip():
                continue
            # The line for root installs what it names; the user's next run then passes with it.
            become(0)
            got = run(["bash", "-c", said.splitlines()[-1]], env=env, timeout=60)
            become(world["uid"])
            checks.result(f"{case}: root's run of the line it prints installs", (None, None, 0), got)
            world = read()
            clang = int(re.search(r"clang-([0-9]+)$", said.splitlines()[-1]).group(1))
            out, err, got_status = run([os.path.join(copy, "tests", "run")], env=env, cwd="/", timeout=120)
            said = (out + err).decode(errors="replace")
            runs = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
            case += ", then root's line run"
            checks.equal(f"{case}: exit status", "status", 0, got_status) or print(said)
        want = [f"clang++-{clang}|--workflow --preset {p} --fresh" for p in clang_runs]
        want += [f"|--workflow --preset {p} --fresh" for p in names("workflowPresets")]
        want += [f"{env.get('CXX', '')}|--build --preset {p} --target bench" for p in names("packagePresets")]
        checks.equal(f"{case}: runs every workflow and bench of CMakePresets.json, the Clang runs with "
                     f"clang++-{clang}", "cmake runs", want, runs)
        passed = len(want) - (1 if failing else 0)
        checks.true(f"{case}: its summary counts what was planned, run and passed",
                    f"presets and benchmarks: {len(want)} planned, {len(want)} run, {passed} passed, "
                    f"{len(want) - passed} failed" in said, f"expected the counts of {len(want)} runs; it said:\n{said}")
        checks.true(f"{case}: clang-{clang} installed", f"clang-{clang}:amd64" in read()["installed"],
                    f"installed: {read()['installed']}")


# The targets of the table with their Debian architectures, those with a cross compiler in every
# release first; the first that is not installed, and that the archive has, stands for a triple
# that is not.
CROSS_TRIPLES = sorted(((t, row["deb"]) for t, row in TARGETS.items()),
                       key=lambda pair: (pair[0] not in ("riscv64-linux-gnu", "s390x-linux-gnu"), pair[0]))


def quickstart_target(checks, args):
    """The first command calls only an armel program ready to copy to a device: a build/armel that
    was configured for another machine builds a program that is named as such, not run, and the
    command fails."""
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "clone")
        copy_source(o.source, copy)
        tree = os.path.join(copy, "build", "armel")
        for case, configure_args in [
            ("the build machine, without a toolchain", ["-S", copy, "-B", tree, "-G", "Ninja"]),
            ("armhf's preset", ["--preset", "armhf", "-B", tree]),
            ("aarch64's preset", ["--preset", "aarch64", "-B", tree]),
        ]:
            shutil.rmtree(tree, ignore_errors=True)
            got = run([o.cmake, *configure_args, "-DBUILD_TESTING=OFF"], env=clean_env(), cwd=copy, timeout=600)
            if not checks.result(f"build/armel configured for {case}", (None, None, 0), got):
                print((got[0] + got[1]).decode(errors="replace"))
                continue
            out, err, status = run([os.path.join(copy, "quickstart")], env=clean_env(), cwd="/", timeout=900)
            said = err.decode(errors="replace")
            checks.result(f"{case}: the first command fails, and runs nothing", (b"", None, 1), (out, err, status))
            checks.true(f"{case}: it names the program as not for armel, and calls nothing ready for a device",
                        "is not a program for armel" in said and "ready to copy" not in said
                        and "cmake --preset armel --fresh" in said, said)


def prerequisites(checks, args):
    """A configure that lacks something names all of it before it tries the compiler, each item
    with a Debian package that the archive has, and one apt-get line that installs them all; a
    missing Ninja too, before CMake's own search for it; and Debian's musl for a target only
    where apt can install it, the source otherwise."""
    o = parse(args)
    base = without(o.setting, "-DCMAKE_CXX_COMPILER=", "-DHELLOWORLD_STRIP=")
    installed = lambda package: run(["dpkg-query", "-W", "-f=${Status}", package])[0].startswith(b"install ok")
    # case, settings, environment, the items it must name with their packages, whether the
    # archive has those packages, and words that its advice must hold.
    cases = []
    clangs = re.findall(r"^clang-([0-9]+) ", run(["apt-cache", "search", "--names-only", "^clang-[0-9]+$"])[0].decode(),
                        re.M)
    absent = [n for n in clangs if not installed(f"clang-{n}")]
    if absent:
        cases.append((f"a compiler that is not installed, clang++-{absent[0]}", base, {"CXX": f"clang++-{absent[0]}"},
                      {f"clang++-{absent[0]}": f"clang-{absent[0]}"}, True, ""))
    else:
        # Every Clang of the archive is installed; a version that no package has is named all the same.
        cases.append(("a compiler that no package provides, clang++-999", base, {"CXX": "clang++-999"},
                      {"clang++-999": "clang-999"}, False, ""))
    # Ninja, from a PATH of its own that has CMake and nothing else.
    tools = os.path.join(tempfile.gettempdir(), "no-ninja")
    os.mkdir(tools)
    os.symlink(o.cmake if os.path.isabs(o.cmake) else shutil.which(o.cmake), os.path.join(tools, "cmake"))
    cases.append(("Ninja not on PATH", without(base, "-DCMAKE_MAKE_PROGRAM=", "-G") + ["-GNinja"], {"PATH": tools},
                  {"ninja": "ninja-build"}, True, ""))
    # A triple outside the table is refused before anything is looked for, so where every target's
    # compiler that the archive has is installed, no triple can show a missing one.
    # Only one whose compiler the release's archive has: Debian 14 has no MIPS cross compilers.
    triple, arch = next(((t, a) for t, a in CROSS_TRIPLES
                         if not installed(f"g++-{t}") and not shutil.which(f"{t}-g++")
                         and run(["apt-cache", "show", "--no-all-versions", f"g++-{t.replace('_', '-')}"])[2] == 0),
                        (None, None))
    if triple is None:
        print("note: every target's cross compiler is installed, so no case of a missing one can be made")
    else:
        cross = without(base, "-DCROSS_", "-DCMAKE_TOOLCHAIN_FILE=", "-DCPACK_DEBIAN", "-DCMAKE_CROSSCOMPILING_EMULATOR=")
        toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={o.source}/cmake/cross-linux.cmake", f"-DCROSS_TRIPLE={triple}",
                     "-DCROSS_LIBC=musl"]
        cases.append((f"a triple whose compiler and musl are not installed, {triple}", cross + toolchain +
                      ["-DBUILD_TESTING=ON"], {},
                      {f"{triple}-g++": f"g++-{triple}", f"{triple}-ld": f"g++-{triple}", f"{triple}-gcc": f"gcc-{triple}"},
                      arch is not None, ""))
        # Debian's musl for the triple, asked for, in a world of fake package tools: apt has a
        # candidate for it; dpkg has the architecture but apt no candidate; dpkg has it not.
        musl = cross + toolchain + ["-DCROSS_MUSL=package", f"-DCPACK_DEBIAN_PACKAGE_ARCHITECTURE={arch or 'none'}",
                                    "-DBUILD_TESTING=OFF"]
        libc = f"/usr/lib/{triple.replace('-gnu', '-musl')}/libc.a"
        instead = "-DCROSS_MUSL=source or -DCROSS_MUSL=auto"
        for case, world, named, words in [
            ("apt can install it", {"foreign": [arch], "lists": {f"musl-dev:{arch}": "1.2.3-1"}}, f"musl-dev:{arch}", ""),
            (f"dpkg has {arch}, but the release no musl-dev for it", {"foreign": [arch], "lists": {}}, None, instead),
            (f"dpkg has no {arch}", {"foreign": [], "lists": {}}, None, instead),
        ]:
            cases.append((f"{triple} with Debian's musl, which is not installed: {case}", musl,
                          {"FAKE_WORLD": {"uid": 1000, "archive": {}, **world}},
                          {f"{triple}-g++": f"g++-{triple}", **({libc: named} if named else {})}, arch is not None,
                          words))
    with tempfile.TemporaryDirectory() as tmp:
        for i, (case, settings, env, items, in_archive, words) in enumerate(cases):
            world = env.pop("FAKE_WORLD", None)
            run_env = clean_env(**env)
            if world is not None:
                run_env = {**fake_apt(os.path.join(tmp, f"world{i}"), world)[0], **{k: v for k, v in env.items()}}
            got = run([o.cmake, "-S", o.source, "-B", os.path.join(tmp, str(i)), *settings], env=run_env,
                      timeout=600)
            said = (got[0] + got[1]).decode(errors="replace")
            checks.equal(f"{case}: the configure stops", "status", 1, got[2])
            named = dict(re.findall(r"^    (\S+), for .*: Debian package (\S+)$", said, re.M))
            checks.true(f"{case}: each is named with its package, before the compiler is tried",
                        all(named.get(k) == v for k, v in items.items()) and "CMAKE_CXX_COMPILER" not in said
                        and "unable to find a build program" not in said,
                        f"expected {items} among {named} and nothing of CMake's own compiler or build program "
                        f"checks; the configure said:\n{said}")
            if words:
                checks.true(f"{case}: says what can be done instead", words in " ".join(said.split()),
                            f"expected {words!r} in what it said:\n{said}")
            line = re.search(r"^    (?:dpkg --add-architecture \S+ && )*apt-get update && apt-get install -y "
                             r"--no-install-recommends (.+)$", said, re.M)
            packages = line.group(1).split() if line else []
            # Another architecture's package is known to apt once the line has added that architecture.
            unknown = [p for p in packages if run(["apt-cache", "show", "--no-all-versions", p.split(":")[0]])[2] != 0]
            asked_musl = [p for p in packages if p.startswith("musl-dev")]
            if world is not None:
                added = [world["native"] if "native" in world else "amd64"] + world["foreign"]
            else:
                added = run(["dpkg", "--print-foreign-architectures"])[0].decode().split() + [
                    run(["dpkg", "--print-architecture"])[0].decode().strip()]
            unadded = [p for p in packages if ":" in p and p.split(":")[1] not in added
                       and f"dpkg --add-architecture {p.split(':')[1]} && " not in line.group(0)]
            checks.true(f"{case}: one apt-get line installs them all, each a package that the archive has",
                        line and set(items.values()) <= set(packages) and (not unknown or not in_archive)
                        and not unadded, f"packages {packages}; unknown to apt: {unknown}; of an architecture the "
                        f"line does not add: {unadded}; the configure said:\n{said}")
            if world is not None and libc not in items:
                checks.equal(f"{case}: asks for no musl-dev that apt cannot install", "musl packages", [], asked_musl)


def musl_key(checks, args):
    """A musl built from source is kept once for each source version, source content, triple,
    compiler, compiler version and set of flags: a change to any one of them names another entry
    of the cache, and the same inputs name the same entry."""
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "key.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write('set(CROSS_TRIPLE "${TRIPLE}")\n'
                    f'include("{o.source}/cmake/musl.cmake")\n'
                    'if(DEFINED OPTIONS)\n  set(CROSS_MUSL_CONFIGURE_OPTIONS ${OPTIONS})\nendif()\n'
                    'musl_key(key "${VERSION}" "${CC}" "${CC_VERSION}" "${CONTENT}")\nmessage("${key}")\n')

        def key(**changes):
            given = dict({"TRIPLE": "arm-linux-gnueabi", "VERSION": "1.2.3-1", "CC": "/usr/bin/arm-linux-gnueabi-gcc",
                          "CC_VERSION": "arm-linux-gnueabi-gcc (Debian 12.2.0-14) 12.2.0", "CONTENT": "a" * 64},
                         **changes)
            got = run([o.cmake, *(f"-D{k}={v}" for k, v in given.items()), "-P", script], cwd=tmp)
            return got[1].decode(errors="replace").strip() if got[2] == 0 else None

        base = key()
        checks.true("the same inputs name the same entry", base and base == key(), f"{base!r} and {key()!r}")
        for what, change in [("source version", {"VERSION": "1.2.5-3"}), ("triple", {"TRIPLE": "aarch64-linux-gnu"}),
                             ("source content", {"CONTENT": "b" * 64}),
                             ("compiler", {"CC": "/usr/bin/arm-linux-gnueabi-gcc-13"}),
                             ("compiler version", {"CC_VERSION": "arm-linux-gnueabi-gcc (Debian 12.2.0-15) 12.2.0"}),
                             ("set of flags", {"OPTIONS": "--disable-shared;--enable-optimize=size"})]:
            other = key(**change)
            checks.true(f"another {what} names another entry", other and other != base, f"{base!r} and {other!r}")


def cache_script(o, tmp):
    """A script that runs one of the cache's functions of cmake/musl.cmake, chosen by MODE."""
    script = os.path.join(tmp, "cache.cmake")
    with open(script, "w", encoding="utf-8") as f:
        f.write('set(CROSS_TRIPLE arm-linux-gnueabi)\n'
                f'include("{o.source}/cmake/musl.cmake")\n'
                'if(MODE STREQUAL "cache")\n  musl_cache(cache)\n  message("cache: ${cache}")\n'
                'elseif(MODE STREQUAL "prune")\n  musl_prune("${CACHE}")\n'
                'elseif(MODE STREQUAL "hash")\n  musl_source_hash(sum "${FOLDER}")\n  message("hash: ${sum}")\n'
                'endif()\n')
    return script


def musl_cache(checks, args):
    """The user's cache of musl builds: trusted only when each folder from its top down is the
    user's and writable by no one else, made private where it is missing, and never made inside
    a folder that is not trusted; its entries unused for 90 days are pruned; and a source folder
    is known by its content."""
    o = parse(args)
    uid, root = os.getuid(), os.geteuid() == 0
    nobody = pwd.getpwnam("nobody") if root else None
    with tempfile.TemporaryDirectory() as tmp:
        script = cache_script(o, tmp)

        def cmake(mode, env, **defs):
            got = run([o.cmake, f"-DMODE={mode}", *(f"-D{k}={v}" for k, v in defs.items()), "-P", script],
                      env=env, cwd=tmp)
            return " ".join((got[0] + got[1]).decode(errors="replace").split()), got[2]

        def mode_of(path):
            info = os.stat(path)
            return info.st_uid, oct(info.st_mode & 0o777)

        def lax(top, folder, mode):
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, mode)

        def foreign(top, folder, _):
            os.makedirs(folder, exist_ok=True)
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)

        # (case, how the top is prepared, the folder at fault or None, why, what must not exist after)
        rows = [
            ("a new cache", lambda top: None, None, None, None),
            ("a top of the user's that others may read", lambda top: lax(top, top, 0o755), None, None, None),
            ("a top that its group may write", lambda top: lax(top, top, 0o775), "", "group or others may write",
             "helloworld"),
            ("a cache that anyone may write", lambda top: lax(top, os.path.join(top, "helloworld", "musl"), 0o777),
             "helloworld/musl", "group or others may write", "helloworld/musl/lock"),
            ("a parent that others may write", lambda top: lax(top, os.path.join(top, "helloworld"), 0o757),
             "helloworld", "group or others may write", "helloworld/musl"),
        ]
        if root:
            rows += [
                ("a cache of another user", lambda top: foreign(top, os.path.join(top, "helloworld", "musl"), 0),
                 "helloworld/musl", f"belongs to user {nobody.pw_uid}", "helloworld/musl/lock"),
                ("a parent of another user", lambda top: foreign(top, os.path.join(top, "helloworld"), 0),
                 "helloworld", f"belongs to user {nobody.pw_uid}", "helloworld/musl"),
            ]
        else:
            print("not root: the folders of another user are tried with a top that belongs to root")
            rows += [("a top of another user", None, "/usr/share", "belongs to user 0", "helloworld")]
        for i, (case, prepare, fault, why, absent) in enumerate(rows):
            top = os.path.join(tmp, f"top-{i}")
            if prepare is None:
                top, folder = fault, fault
            else:
                prepare(top)
                folder = os.path.join(top, fault) if fault else top
                folder = folder.rstrip("/")
            said, status = cmake("cache", clean_env(XDG_CACHE_HOME=top))
            if fault is None:
                cache = os.path.join(top, "helloworld", "musl")
                checks.true(f"{case}: trusted, and named", status == 0 and f"cache: {cache}" in said, said)
                made = [p for p in [os.path.join(top, "helloworld"), cache] if os.path.isdir(p)]
                checks.equal(f"{case}: what it made is the user's alone", "owner and mode of helloworld, musl",
                             [(uid, "0o700")] * 2, [mode_of(p) for p in made])
                continue
            checks.true(f"{case}: refused, naming the folder and why", status == 1 and "cannot be trusted" in said
                        and f"{folder} is in its path" in said and why in said,
                        f"expected status 1 and a refusal naming {folder} and {why!r}; got status {status}: {said}")
            checks.true(f"{case}: nothing is made inside it", not os.path.exists(os.path.join(top, absent)),
                        f"{os.path.join(top, absent)} was made")

        # A relative XDG_CACHE_HOME names no cache: it is said, and HOME's is used, or there is none.
        home = os.path.join(tmp, "home")
        os.mkdir(home, 0o700)
        for case, env, expected in [
            ("a relative XDG_CACHE_HOME, with HOME", clean_env(XDG_CACHE_HOME="cache", HOME=home),
             (0, f"cache: {home}/.cache/helloworld/musl")),
            ("a relative XDG_CACHE_HOME, without HOME", clean_env(XDG_CACHE_HOME="cache", HOME=None), (1, None)),
            ("neither XDG_CACHE_HOME nor HOME", clean_env(XDG_CACHE_HOME=None, HOME=None), (1, None)),
        ]:
            said, status = cmake("cache", env)
            named = "relative" in said and '"cache"' in said if env.get("XDG_CACHE_HOME") else "neither" in said
            checks.true(f"{case}: {'the cache is in HOME' if expected[0] == 0 else 'refused'}, and said why",
                        status == expected[0] and named and (expected[1] is None or expected[1] in said),
                        f"expected status {expected[0]}{', ' + expected[1] if expected[1] else ''} and words on "
                        f"XDG_CACHE_HOME; got status {status}: {said}")

        # Pruning: what the last use says, or for an entry without a mark its folder's time.
        cache = os.path.join(tmp, "prune")
        os.mkdir(cache)
        entry = "1.2.3-1-arm-linux-gnueabi-"
        rows = [
            # (name, days since its folder changed, days since it was marked used or None, kept)
            (entry + "a" * 16, 100, 100, False),
            (entry + "b" * 16, 100, 80, True),
            (entry + "c" * 16, 100, None, False),
            (entry + "d" * 16, 1, 100, False),
            (entry + "e" * 16, 100, 1, True),
            (entry + "f" * 16 + ".build", 100, None, False),
            (entry + "0" * 16, 80, None, True),
            ("source", 400, None, True),
        ]
        for name, changed, used, _ in rows:
            folder = os.path.join(cache, name)
            os.makedirs(os.path.join(folder, "lib"))
            if used is not None:
                open(os.path.join(folder, "used"), "w", encoding="ascii").close()
                run(["touch", "-d", f"{used} days ago", os.path.join(folder, "used")])
            run(["touch", "-d", f"{changed} days ago", folder])
        said, status = cmake("prune", clean_env(), CACHE=cache)
        checks.equal("pruning keeps what was used within 90 days, and what is not an entry", "kept",
                     sorted(n for n, _, _, kept in rows if kept), sorted(os.listdir(cache)))
        checks.true("pruning names what it removed", status == 0 and all(
            (n in said) != kept for n, _, _, kept in rows if n != "source"), said)

        # The content of a source folder, not its version, names its build.
        base = os.path.join(tmp, "musl-source")
        os.makedirs(os.path.join(base, "src", "stdio"))
        for path, text in [("configure", "#!/bin/sh\n"), ("debian/changelog", "musl (1.2.3-1) unstable\n"),
                           ("src/stdio/puts.c", "int puts(const char *s);\n")]:
            os.makedirs(os.path.dirname(os.path.join(base, path)), exist_ok=True)
            with open(os.path.join(base, path), "w", encoding="ascii") as f:
                f.write(text)

        def hashed(folder):
            said, status = cmake("hash", clean_env(), FOLDER=folder)
            found = re.search(r"hash: ([0-9a-f]{64})", said)
            return found.group(1) if status == 0 and found else None

        first = hashed(base)
        checks.true("a source folder has a hash", first, "no hash")
        same = os.path.join(tmp, "another copy")
        shutil.copytree(base, same, symlinks=True)
        run(["touch", "-d", "3 days ago", os.path.join(same, "configure")])
        checks.equal("the same content elsewhere, at other times: the same hash", "hash", first, hashed(same))

        def edit(folder):
            with open(os.path.join(folder, "src/stdio/puts.c"), "a", encoding="ascii") as f:
                f.write("/* patched */\n")

        def add(folder):
            with open(os.path.join(folder, "src/stdio/fputs.c"), "w", encoding="ascii") as f:
                f.write("\n")

        def rename(folder):
            os.rename(os.path.join(folder, "src/stdio/puts.c"), os.path.join(folder, "src/stdio/putz.c"))

        def relink(folder):
            os.symlink("puts.c", os.path.join(folder, "src/stdio/alias.c"))

        for what, change in [("a file edited", edit), ("a file added", add), ("a file renamed", rename),
                             ("a link added", relink)]:
            copy = os.path.join(tmp, what.replace(" ", "-"))
            shutil.copytree(base, copy, symlinks=True)
            change(copy)
            other = hashed(copy)
            checks.true(f"{what}: another hash", other and other != first, f"{first!r} and {other!r}")


def fetched_source(checks):
    """The musl source that the tree under test fetched into the user's cache, or None after a
    failed check."""
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "helloworld", "musl")
    found = sorted(os.path.dirname(os.path.dirname(c)) for c in glob.glob(os.path.join(
        cache, "source", "musl-*", "debian", "changelog")) if not os.path.dirname(os.path.dirname(c)).endswith(".tmp"))
    checks.true("the musl source fetched for the tree under test is in the user's cache", found,
                f"no {cache}/source/musl-*/debian/changelog")
    return found[-1] if found else None


def read_entry_record(libc):
    """The fields of the record of the cache's entry that holds libc (its lib/libc.a); {} for none."""
    path = os.path.join(os.path.dirname(os.path.dirname(libc)), "record")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return dict(re.findall(r"^(\w+): (.*)$", f.read(), re.M))


def switches(checks, args):
    """One input of a configured tree changed at a time, as a table: where musl comes from (Debian's
    package, a source folder, another source folder, a newer libc.a in place, the cache emptied), the
    processor, the build type and the date are followed, and the tree then builds what a tree configured fresh with
    the same inputs builds, byte for byte; the triple, the C library and the compiler (by CXX and by
    CMAKE_CXX_COMPILER) are refused, and the refused tree builds on as it was. Nothing that a
    configure does not change is rebuilt."""
    o = parse(args)
    fetched = fetched_source(checks)
    if fetched is None:
        return
    # The compiler is left to the toolchain, as a user's preset leaves it.
    settings = without(o.setting, "-DCROSS_MUSL=", "-DCROSS_MUSL_SOURCE_DIR=", "-DCMAKE_BUILD_TYPE=", "-DCROSS_CPU=",
                       "-DCMAKE_CXX_COMPILER=", "-DHELLOWORLD_STRIP=")
    given = dict(s[2:].split("=", 1) for s in o.setting if s.startswith("-D") and "=" in s)
    with tempfile.TemporaryDirectory() as tmp:
        env = clean_env(SOURCE_DATE_EPOCH=PINNED, XDG_CACHE_HOME=os.path.join(tmp, "cache"))
        # Two sources of the same version: the fetched one, and a copy with printf patched so that
        # the program linked with it differs.
        source_a, source_b = os.path.join(tmp, "source a"), os.path.join(tmp, "source b")
        shutil.copytree(fetched, source_a, symlinks=True)
        shutil.copytree(fetched, source_b, symlinks=True)
        printf = os.path.join(source_b, "src", "stdio", "printf.c")
        with open(printf, encoding="utf-8") as f:
            text = f.read()
        with open(printf, "w", encoding="utf-8") as f:
            f.write(text.replace("\tint ret;\n", "\tint ret;\n\t{ volatile int patched = 0x5eed; (void)patched; }\n", 1))
        # A third, of another version, whose stdio.h makes a C++ printf call fprintf instead: the
        # program's object differs with it.
        source_c = os.path.join(tmp, "source c")
        shutil.copytree(fetched, source_c, symlinks=True)
        with open(os.path.join(source_c, "include", "stdio.h"), "a", encoding="utf-8") as f:
            f.write("#ifdef __cplusplus\n#define printf(...) fprintf(stdout, __VA_ARGS__)\n#endif\n")
        changelog = os.path.join(source_c, "debian", "changelog")
        with open(changelog, encoding="utf-8") as f:
            text = f.read()
        with open(changelog, "w", encoding="utf-8") as f:
            f.write(re.sub(r"^musl \(([^)]+)\)", r"musl (\1+patched1)", text, count=1))
        package = os.path.exists(f"/usr/lib/{given['CROSS_TRIPLE'].replace('-gnu', '-musl')}/libc.a")
        if not package:
            print("Debian's musl-dev for the target is not installed: the rows with it are left out")

        def outputs(tree):
            found = {}
            for name in ["helloworld", "copyright", "built-using.txt"]:
                path = os.path.join(tree, name)
                found[name] = open(path, "rb").read() if os.path.exists(path) else None
            return found

        count = [0]

        def fresh(choices, build_env):
            count[0] += 1
            tree = os.path.join(tmp, f"fresh-{count[0]}")
            got = configure(o, o.source, tree, env, settings + [f"-D{k}={v}" for k, v in choices.items()])
            if got[2] != 0:
                return None
            output, status = build(o, tree, build_env)
            return outputs(tree) if status == 0 else None

        tree = os.path.join(tmp, "tree")
        choices = {"CMAKE_BUILD_TYPE": given.get("CMAKE_BUILD_TYPE", "Release"), "CROSS_CPU": given["CROSS_CPU"]}
        choices.update({"CROSS_MUSL": "package"} if package else {"CROSS_MUSL": "source",
                                                                    "CROSS_MUSL_SOURCE_DIR": source_a})
        got = configure(o, o.source, tree, env, settings + [f"-D{k}={v}" for k, v in choices.items()])
        if not checks.result("configure the tree", (None, None, 0), got) or not built(checks, "build", o, tree, env):
            return
        build_env = env
        later_env = dict(env, SOURCE_DATE_EPOCH="1456704000")
        musl_rows = [
            ("Debian's package -> source a", {"CROSS_MUSL": "source", "CROSS_MUSL_SOURCE_DIR": source_a}),
            ("source a -> Debian's package", {"CROSS_MUSL": "package", "CROSS_MUSL_SOURCE_DIR": None}),
            ("Debian's package -> source a, under auto", {"CROSS_MUSL": "auto", "CROSS_MUSL_SOURCE_DIR": source_a}),
        ] if package else []
        rows = musl_rows + [
            # (case, what changes: a value, None to remove it, or an environment; or "refused")
            ("source a -> source b, of the same version", {"CROSS_MUSL": "source", "CROSS_MUSL_SOURCE_DIR": source_b}),
            ("the same choice again", {}),
            ("source b -> source c, another version with another stdio.h", {"CROSS_MUSL_SOURCE_DIR": source_c}),
            ("source c -> Debian's package", {"CROSS_MUSL": "package", "CROSS_MUSL_SOURCE_DIR": None}) if package
            else ("source c -> source a", {"CROSS_MUSL_SOURCE_DIR": source_a}),
            ("back to source a", {"CROSS_MUSL": "source", "CROSS_MUSL_SOURCE_DIR": source_a}),
            ("another libc.a in place of source a's, with an older time", "newer libc.a"),
            ("the cache emptied", "emptied"),
            ("the processor", {"CROSS_CPU": "arm1176"}),
            ("the build type", {"CMAKE_BUILD_TYPE": "RelWithDebInfo"}),
            ("the date", "date"),
            ("the same compiler, named by CMAKE_CXX_COMPILER", {"CMAKE_CXX_COMPILER": f"{given['CROSS_TRIPLE']}-g++"}),
            ("the C library", ("refused", "CROSS_LIBC", "glibc")),
            ("the triple", ("refused", "CROSS_TRIPLE", "aarch64-linux-gnu")),
            ("the compiler, by CXX", ("refused", "CXX", f"{given['CROSS_TRIPLE']}-g++-of-another-vendor")),
            ("the compiler, by CMAKE_CXX_COMPILER", ("refused", "CMAKE_CXX_COMPILER", "clang++")),
            ("Debian's package with a source folder", ("refused", "CROSS_MUSL", "package")),
        ]
        programs, entries = {}, []
        for case, change in rows:
            before, times = outputs(tree), stamps(tree)
            mark = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(
                os.path.join(tree, "musl", "lib", "libc.a")))), "used")
            if change == {} and os.path.exists(mark):
                # Its last use long ago: this configure uses it again, which keeps it from pruning.
                run(["touch", "-d", "100 days ago", mark])
            arguments, run_env = [], env
            if isinstance(change, tuple):
                _, variable, value = change
                if variable == "CXX":
                    run_env = dict(env, CXX=value)
                else:
                    arguments = [f"-D{variable}={value}"]
                got = run([o.cmake, "-S", o.source, "-B", tree, *arguments], env=run_env, timeout=600)
                said = " ".join((got[0] + got[1]).decode(errors="replace").split())
                checks.true(f"{case}: refused, naming {variable}", got[2] == 1 and variable in said
                            and "keeps" in said, f"status {got[2]}: {said}")
                output, status = build(o, tree, build_env)
                checks.true(f"{case}: the refused tree builds on, the same program", status == 0
                            and outputs(tree) == before, f"status {status}:\n{output.decode(errors='replace')}")
                continue
            if change == "newer libc.a":
                # The libc.a that the tree links, replaced by the other build's, newer, as an
                # update in place would do.
                linked = os.path.realpath(os.path.join(tree, "musl", "lib", "libc.a"))
                other = [p for p in glob.glob(os.path.join(tmp, "cache", "helloworld", "musl", "*", "lib", "libc.a"))
                         if os.path.realpath(p) != linked]
                if not checks.true(f"{case}: another libc.a to put in its place", other, "none in the cache"):
                    continue
                shutil.copyfile(other[0], linked)
                # With a time older than the program's, as dpkg keeps a package's file times: the
                # tree must follow the library's content, not its time.
                past = os.stat(os.path.join(tree, "helloworld")).st_mtime - 30 * 86400
                os.utime(linked, (past, past))
            elif change == "emptied":
                shutil.rmtree(os.path.join(tmp, "cache"))
            elif change == "date":
                build_env = later_env
            else:
                for variable, value in change.items():
                    if value is None:
                        choices.pop(variable, None)
                        arguments.append(f"-U{variable}")
                    else:
                        choices[variable] = value
                        arguments.append(f"-D{variable}={value}")
                got = run([o.cmake, "-S", o.source, "-B", tree, *arguments], env=env, timeout=600)
                if not checks.result(f"{case}: configure", (None, None, 0), got):
                    print((got[0] + got[1]).decode(errors="replace"))
                    continue
            if not built(checks, f"{case}: build", o, tree, build_env):
                continue
            got, expected = outputs(tree), fresh(choices, build_env)
            if not checks.true(f"{case}: a tree configured fresh so builds", expected, "it did not build"):
                continue
            different = [name for name in got if got[name] != expected[name]]
            checks.true(f"{case}: the tree builds what the fresh one does (program, copyright, Built-Using)",
                        not different, f"differ: {different}; Built-Using {got['built-using.txt']!r} and "
                        f"{expected['built-using.txt']!r}")
            # Where the libc.a comes from is what was asked: a source folder named is built from.
            linked = os.path.realpath(os.path.join(tree, "musl", "lib", "libc.a"))
            named = choices.get("CROSS_MUSL_SOURCE_DIR")
            record = read_entry_record(linked)
            origin = f"a musl built from {os.path.basename(named)}" if named else "Debian's musl-dev"
            checks.true(f"{case}: the tree links {origin}",
                        (record.get("source") == named) if named else linked.startswith("/usr/"),
                        f"it links {linked}, whose record names the source {record.get('source')!r}")
            if change == {}:
                age = time.time() - os.stat(mark).st_mtime if os.path.exists(mark) else None
                checks.true(f"{case}: the configure marks the entry used", age is not None and age < 3600,
                            f"{mark}: {'missing' if age is None else f'last used {age / 86400:.0f} days ago'}")
                checks.equal(f"{case}: neither recompiled nor relinked", "object and program times", times, stamps(tree))
            programs[case] = got["helloworld"]
            if case.startswith("source b -> source c"):
                entries = glob.glob(os.path.join(tmp, "cache", "helloworld", "musl", "*", "record"))
        checks.true("the programs with source b and with source c differ, as their stdio.h do",
                    programs.get("source a -> source b, of the same version")
                    != programs.get("source b -> source c, another version with another stdio.h"),
                    "the same program: the rows with source c show nothing of its headers")
        checks.true("the programs with source a and with source b differ, as their libc.a do",
                    programs.get("source a -> source b, of the same version") != programs.get("back to source a"),
                    "the same program: the rows with the two sources show nothing")
        checks.equal("the cache holds one entry for each source", "entries", 3, len(entries))


# Measures of a program, as the bench takes them, for the cases of its judging below: the
# program's own, and the bare printf program's.
MEASURED = {"size": 20_000, "calls": 5, "writes": 1, "empty environment": 2_000, "40 environment variables": 2_200}
BARE = {"size": 19_000, "calls": 5, "writes": 1, "empty environment": 1_990, "40 environment variables": 2_190}


def over_limits(checks, args):
    """The bench's judging, as a table of cases on its one function; then the bench itself, which
    must refuse a program that costs too much and name each limit of its preset that it missed."""
    o = parse(args)
    sized = {"size": 20_000, "instructions": 2_200}
    # (case, limits, the program's measures, the bare program's, the limits missed), each case's
    # measures those of MEASURED and BARE that it does not give.
    for case, limits, ours, bare, missed in [
        ("at each limit", sized, {}, {}, []),
        ("one byte over", {**sized, "size": 19_999}, {}, {}, ["stripped size, bytes: 20,000, over the limit of 19,999"]),
        ("one instruction over, in one environment", {**sized, "instructions": 2_199}, {}, {},
         ["instructions, 40 environment variables: 2,200, over the limit of 2,199"]),
        ("over in both environments", {**sized, "instructions": 1_999}, {}, {},
         ["instructions, empty environment: 2,000, over the limit of 1,999",
          "instructions, 40 environment variables: 2,200, over the limit of 1,999"]),
        ("a count that failed", sized, {"empty environment": None}, {},
         ["instructions, empty environment: could not be counted"]),
        ("two writes", sized, {"writes": 2}, {}, ["writes to fd 1: 2, expected exactly 1"]),
        ("no write", sized, {"writes": 0}, {}, ["writes to fd 1: 0, expected exactly 1"]),
        ("a size limit alone leaves the instructions free", {"size": 20_000}, {"empty environment": 10**9}, {}, []),
        # A margin over the bare program, as for the build machine: 1% of 2,000 is 20.
        ("at the margin", {"margin": 0.01}, {"empty environment": 2_009, "40 environment variables": 2_211},
         {"empty environment": 1_990, "40 environment variables": 2_190}, []),
        ("one over the margin", {"margin": 0.01}, {"empty environment": 2_010},
         {"empty environment": 1_990}, ["instructions, empty environment: 2,010, over the limit of 2,009"]),
        ("a margin where the bare program's count failed", {"margin": 0.01}, {},
         {"empty environment": None}, ["instructions, empty environment: the bare program's could not be counted"]),
    ]:
        rows, got = judge(limits, {**MEASURED, **ours}, {**BARE, **bare})
        checks.equal(f"judging {case}", "missed", missed, got)
        # Every limit that can be set is shown: a margin needs the bare program's count.
        shown = [what for what in limited_rows(limits) if "margin" not in limits
                 or {**BARE, **bare}[what.removeprefix("instructions, ")] is not None]
        limited = [what for what, _, _, limit in rows if limit.startswith("at most")]
        checks.equal(f"judging {case}: every limit is shown", "rows with a limit", shown, limited)

    for case, preset, target, found in [
        ("a preset with limits", "armel", "arm-linux-gnueabi", True),
        ("no preset", "", "arm-linux-gnueabi", False),
        ("a preset without limits", "no-such-preset", "x86_64-linux-gnu", False),
        ("the triple preset, for a triple with limits", "triple", "s390x-linux-gnu", True),
        ("the triple preset, for a triple without", "triple", "hppa-linux-gnu", False),
    ]:
        limits, why = limits_for(preset, target)
        # Found: a row of limits of a program, not a table of them.
        row = limits is not None and bool(limits) and set(limits) <= {"size", "instructions", "margin"}
        checks.true(f"limits for {case}: {'found' if found else 'refused, with the reason'}",
                    row == found and (limits is None) != found and (why is None) == found, f"got {limits!r}, {why!r}")

    bench = o.emulator  # everything after the first --: the bench's command line
    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "stripped")
        got = run([o.strip, "-o", stripped, o.heavy])
        if not checks.result("strip the program that costs too much", (None, None, 0), got):
            return
        size = os.path.getsize(stripped)
    out, err, status = run(bench, timeout=600)
    text = (out + err).decode(errors="replace")
    checks.equal("the bench refuses a program that costs too much", "exit status", 1, status)
    reasons = re.findall(r"^missed: (.+?): ([\d,]+), over the limit of ([\d,]+)$", text, re.M)
    if not checks.true("the bench names each limit missed, with the measure and the limit", reasons,
                       f"expected lines 'missed: <limit>: <measured>, over the limit of <limit>'; "
                       f"the bench said:\n{text}"):
        return
    for what, measured, limit in reasons:
        measured, limit = int(measured.replace(",", "")), int(limit.replace(",", ""))
        if what.startswith("stripped size"):
            checks.equal(f"{what}: the program's own", "stripped size", size, measured)
    preset = re.search(r"--preset=(\S*)", " ".join(bench))
    target = re.search(r"--target=(\S*)", " ".join(bench))
    limits, _ = limits_for(preset.group(1) if preset else "", target.group(1) if target else "")
    checks.equal("the program that costs too much misses every limit of the preset", "limits missed",
                 limited_rows(limits or {}), [what for what, _, _ in reasons])

if __name__ == "__main__":
    main({"build-date": build_date, "bad-build-date": bad_build_date, "stale": stale, "reproducible": reproducible,
          "compiler": compiler, "warnings": warnings, "musl-key": musl_key,
          "musl-cache": musl_cache, "switches": switches, "quickstart-target": quickstart_target,
          "choices": choices, "quickstart": quickstart, "prerequisites": prerequisites, "musl-origin": musl_origin,
          "test-command": test_command,
          "other-home": other_home, "other-home-gone": other_home_gone, "over-limits": over_limits})
