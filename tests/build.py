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
import os
import re
import shutil
import tempfile

from bench import judge, limited_rows, limits_for
from common import (DATES, MALFORMED, PINNED, build, built, clean_env, configure, date_text, elf, elsewhere, later,
                    line_for, main, promised, other_user, run, split_command, tree_options, user_env, without)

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
    """A configure that asks an existing tree for another triple, C library or compiler is
    refused, with the variable, its old and new values and the way out; the same request again
    is not refused."""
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
        if not checks.result("configure", (None, None, 0), configure(o, o.source, tree, clean_env())):
            return
        for variable, old, new in cases:
            if variable == "CXX":
                got = run([o.cmake, "-S", o.source, "-B", tree], env=clean_env(CXX=new), timeout=600)
            else:
                got = run([o.cmake, "-S", o.source, "-B", tree, f"-D{variable}={new}"], env=clean_env(), timeout=600)
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            checks.equal(f"{variable} changed from {old!r} to {new!r} is refused", "status", 1, got[2])
            checks.true(f"{variable} changed: the refusal names it, both values and --fresh",
                        all(f in said for f in [f'{variable} was "{old}"', f'is now "{new}"', "--fresh"]), said)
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
        shutil.copytree(o.source, copy, symlinks=True,
                        ignore=lambda top, names: [n for n in names
                                                   if top == o.source and (n == ".git" or n.startswith("build"))])
        # An emulator that notes how it is run, found before the real one.
        tools, log = os.path.join(tmp, "bin"), os.path.join(tmp, "emulator.log")
        os.mkdir(tools)
        real = shutil.which("qemu-arm")
        with open(os.path.join(tools, "qemu-arm-static"), "w", encoding="ascii") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{log}"\nexec "{real}" "$@"\n')
        os.chmod(os.path.join(tools, "qemu-arm-static"), 0o755)
        env = clean_env(PATH=tools + os.pathsep + os.environ["PATH"])
        tree = os.path.join(copy, "build", "armel")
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
            if before:
                listed = run([o.cmake, "--build", tree, "--target", "help"], env=env)[0].decode(errors="replace")
                tests = run(["ctest", "--test-dir", tree, "-N"], env=env)[0].decode(errors="replace")
                checks.true(f"{case}: the tree keeps its tests and its bench", re.search(r"^bench: ", listed, re.M)
                            and re.search(r"Total Tests: [1-9]", tests), f"targets: {listed}\ntests: {tests}")


def prerequisites(checks, args):
    """A configure that lacks something names all of it before it tries the compiler, each item
    with a Debian package that the archive has, and one apt-get line that installs them all."""
    o = parse(args)
    base = without(o.setting, "-DCMAKE_CXX_COMPILER=", "-DHELLOWORLD_STRIP=")
    installed = lambda package: run(["dpkg-query", "-W", "-f=${Status}", package])[0].startswith(b"install ok")
    cases = []
    clangs = re.findall(r"^clang-([0-9]+) ", run(["apt-cache", "search", "--names-only", "^clang-[0-9]+$"])[0].decode(),
                        re.M)
    absent = [n for n in clangs if not installed(f"clang-{n}")]
    if absent:
        cases.append((f"a compiler that is not installed, clang++-{absent[0]}", base, {"CXX": f"clang++-{absent[0]}"},
                      {f"clang++-{absent[0]}": f"clang-{absent[0]}"}))
    triple = "riscv64-linux-gnu"
    if not installed(f"g++-{triple}"):
        cross = without(base, "-DCROSS_", "-DCMAKE_TOOLCHAIN_FILE=", "-DCPACK_DEBIAN",
                        "-DCMAKE_CROSSCOMPILING_EMULATOR=")
        cases.append((f"a triple whose compiler and musl are not installed, {triple}",
                      cross + [f"-DCMAKE_TOOLCHAIN_FILE={o.source}/cmake/cross-linux.cmake", f"-DCROSS_TRIPLE={triple}",
                               "-DCROSS_LIBC=musl", "-DBUILD_TESTING=ON"], {},
                      {f"{triple}-g++": f"g++-{triple}", f"{triple}-ld": f"g++-{triple}",
                       f"{triple}-gcc": f"gcc-{triple}"}))
        cases.append((f"{triple} with Debian's musl, which is not installed",
                      cross + [f"-DCMAKE_TOOLCHAIN_FILE={o.source}/cmake/cross-linux.cmake", f"-DCROSS_TRIPLE={triple}",
                               "-DCROSS_LIBC=musl", "-DCROSS_MUSL=package",
                               "-DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=riscv64", "-DBUILD_TESTING=OFF"], {},
                      {f"{triple}-g++": f"g++-{triple}", "/usr/lib/riscv64-linux-musl/libc.a": "musl-dev:riscv64"}))
    if not cases:
        checks.fail("something to leave out", "every compiler tried is installed: nothing to ask for")
        return
    with tempfile.TemporaryDirectory() as tmp:
        for i, (case, settings, env, items) in enumerate(cases):
            got = run([o.cmake, "-S", o.source, "-B", os.path.join(tmp, str(i)), *settings], env=clean_env(**env),
                      timeout=600)
            said = (got[0] + got[1]).decode(errors="replace")
            checks.equal(f"{case}: the configure stops", "status", 1, got[2])
            named = dict(re.findall(r"^    (\S+), for .*: Debian package (\S+)$", said, re.M))
            checks.true(f"{case}: each is named with its package, before the compiler is tried",
                        all(named.get(k) == v for k, v in items.items()) and "CMAKE_CXX_COMPILER" not in said,
                        f"expected {items} among {named} and nothing of CMake's own compiler check; "
                        f"the configure said:\n{said}")
            line = re.search(r"^    (?:dpkg --add-architecture \S+ && )*apt-get update && apt-get install -y "
                             r"--no-install-recommends (.+)$", said, re.M)
            packages = line.group(1).split() if line else []
            # Another architecture's package is known to apt once the line has added that architecture.
            unknown = [p for p in packages if run(["apt-cache", "show", "--no-all-versions", p.split(":")[0]])[2] != 0]
            added = run(["dpkg", "--print-foreign-architectures"])[0].decode().split() + [
                run(["dpkg", "--print-architecture"])[0].decode().strip()]
            unadded = [p for p in packages if ":" in p and p.split(":")[1] not in added
                       and f"dpkg --add-architecture {p.split(':')[1]} && " not in line.group(0)]
            checks.true(f"{case}: one apt-get line installs them all, each a package that the archive has",
                        line and set(items.values()) <= set(packages) and not unknown and not unadded,
                        f"packages {packages}; unknown to apt: {unknown}; of an architecture the line does not add: "
                        f"{unadded}; the configure said:\n{said}")


def musl_key(checks, args):
    """A musl built from source is kept once for each source version, triple, compiler, compiler
    version and set of flags: a change to any one of them names another entry of the cache, and
    the same inputs name the same entry."""
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "key.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write('set(CROSS_TRIPLE "${TRIPLE}")\n'
                    f'include("{o.source}/cmake/musl.cmake")\n'
                    'if(DEFINED OPTIONS)\n  set(CROSS_MUSL_CONFIGURE_OPTIONS ${OPTIONS})\nendif()\n'
                    'musl_key(key "${VERSION}" "${CC}" "${CC_VERSION}")\nmessage("${key}")\n')

        def key(**changes):
            given = dict({"TRIPLE": "arm-linux-gnueabi", "VERSION": "1.2.3-1", "CC": "/usr/bin/arm-linux-gnueabi-gcc",
                          "CC_VERSION": "arm-linux-gnueabi-gcc (Debian 12.2.0-14) 12.2.0"}, **changes)
            got = run([o.cmake, *(f"-D{k}={v}" for k, v in given.items()), "-P", script], cwd=tmp)
            return got[1].decode(errors="replace").strip() if got[2] == 0 else None

        base = key()
        checks.true("the same inputs name the same entry", base and base == key(), f"{base!r} and {key()!r}")
        for what, change in [("source version", {"VERSION": "1.2.5-3"}), ("triple", {"TRIPLE": "aarch64-linux-gnu"}),
                             ("compiler", {"CC": "/usr/bin/arm-linux-gnueabi-gcc-13"}),
                             ("compiler version", {"CC_VERSION": "arm-linux-gnueabi-gcc (Debian 12.2.0-15) 12.2.0"}),
                             ("set of flags", {"OPTIONS": "--disable-shared;--enable-optimize=size"})]:
            other = key(**change)
            checks.true(f"another {what} names another entry", other and other != base, f"{base!r} and {other!r}")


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
          "choices": choices, "quickstart": quickstart, "prerequisites": prerequisites,
          "other-home": other_home, "other-home-gone": other_home_gone, "over-limits": over_limits})
