#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the date that a build fixes in the program: it follows SOURCE_DATE_EPOCH or the local
day, is never stale, refuses bad input, and the same input gives the same binary wherever and
by whomever it is built.

usage: dates.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import datetime
import os
import tempfile

from harness import describe_status, main, parse_tree, run
from line import date_text, DATES, line_for, MALFORMED, PINNED
from trees import build, build_failed, built, clean_env, configure, elsewhere, later, other_user, user_env


# POSIX time zones that need no time zone database; 26 hours apart, so their dates always differ.
WEST, EAST = ("WST+12", -12), ("EST-14", 14)


def local_date(offset_hours):
    return date_text(datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=offset_hours))))


def expected_line(date_before, got, date_after):
    """The line of the date before the build, or of the date after it if the day turned meanwhile."""
    return got if got == line_for(date_after) else line_for(date_before)


def foreign_locale(checks, tmp):
    """The variables of a French locale, made in tmp (its month names are not English), or None
    after a failed check that says what it needs."""
    # localedef takes seconds of processor time: on a loaded machine, more than run()'s usual minute.
    made = run(["localedef", "-i", "fr_FR", "-f", "UTF-8", os.path.join(tmp, "fr_FR.UTF-8")], timeout=600)
    env = {"LOCPATH": tmp, "LC_ALL": "fr_FR.UTF-8", "LANG": "fr_FR.UTF-8"}
    month = run(["date", "-u", "-d", f"@{PINNED}", "+%b"], env=clean_env(**env))[0]
    if checks.equal("a French locale, made with localedef (Debian's locales package), names March so",
                    "date +%b", b"mars\n", month):
        return env
    print(f"localedef: {describe_status(made[2])}: " + made[1].decode(errors="replace"))
    return None


def build_date(checks, args):
    """The program carries the date of SOURCE_DATE_EPOCH, in English whatever the locale."""
    o = parse_tree(args)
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
    o = parse_tree(args)
    with tempfile.TemporaryDirectory() as tmp:
        for n, value in enumerate(MALFORMED):
            tree = os.path.join(tmp, str(n))
            case = f"SOURCE_DATE_EPOCH={value!r} in a new tree"
            if not checks.result(f"{case}: configure", (None, None, 0), configure(o, o.source, tree, clean_env())):
                continue
            output, status = build(o, tree, clean_env(SOURCE_DATE_EPOCH=value))
            build_failed(checks, f"{case} fails the build", status, output)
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
    o = parse_tree(args)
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
            build_failed(checks, f"SOURCE_DATE_EPOCH={value!r} in an existing tree fails", status, output)
            checks.true(f"SOURCE_DATE_EPOCH={value!r} in an existing tree is named",
                        b"SOURCE_DATE_EPOCH" in output, output.decode(errors="replace"))
            checks.equal(f"SOURCE_DATE_EPOCH={value!r} in an existing tree changes nothing",
                         "object and program times", before, stamps(tree))


def reproducible(checks, args):
    o = parse_tree(args)
    name = os.path.basename(os.path.normpath(o.tree))
    epoch = PINNED
    # The second build differs in every way that must not matter, C flags too, which a musl
    # that it builds from source must not take.
    other = {
        "TZ": EAST[0], "LANG": "de_DE.UTF-8", "LC_ALL": "fr_FR.UTF-8", "SOURCE_DATE_EPOCH": epoch,
        "CFLAGS": "-O0 -g3",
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


if __name__ == "__main__":
    main({"build-date": build_date, "bad-build-date": bad_build_date, "stale": stale, "reproducible": reproducible})
