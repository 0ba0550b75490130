#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the first command (quickstart) and the test command (tests/run) as a newcomer runs them:
what they print, what they install or ask root to install, and what they leave, on machines
of the kinds we support, faked where this one is not of that kind.

usage: commands.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import json
import os
import re
import shutil
import tempfile

from bench import limits_for
from elf import elf
from harness import describe_status, main, parse_tree, run, write_script
from line import PINNED, line_for
from promises import ASKED, PRESETS, PROMISES, TARGETS
from trees import clean_env, cloned, elsewhere, other_user, snapshot, user_env
from fakeapt import fake_apt, path_without


# The most bytes that the armel program, stripped, may have: what the first command hands over.
ARMEL_SIZE = limits_for("armel", "arm-linux-gnueabi")[0]["size"]


def quickstart(checks, args):
    """The first command, as a newcomer's shell runs it, in a copy of the source: standard output
    is the program's line alone, the program runs on the oldest processor of armel, and what it
    names for a device is the stripped program; a tree already configured keeps its choices."""
    o = parse_tree(args)
    with cloned(o.source) as (tmp, copy):
        # An emulator that notes how it is run, found before the real one.
        tools, log = os.path.join(tmp, "bin"), os.path.join(tmp, "emulator.log")
        os.mkdir(tools)
        real = shutil.which("qemu-arm")
        write_script(os.path.join(tools, "qemu-arm-static"),
                     f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{log}"\nexec "{real}" "$@"\n')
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
            cpu = PROMISES[PRESETS["armel"]["target"]]["cpu"]
            checks.equal(f"{case}: the program runs once, on the {cpu}, from the stage", "emulator runs",
                         [f"-cpu {cpu} {stage}"], runs[-1:])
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
        write_script(os.path.join(tools, "dpkg-query"),
                     f'#!/bin/sh\nfor a; do [ "$a" != {gone} ] || {{ echo "dpkg-query: no packages found matching '
                     f'$a" >&2; exit 1; }}; done\nexec {shutil.which("dpkg-query")} "$@"\n')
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


# What the first command needs beside musl, and the two ways to musl: Debian's musl-dev for
# armel, or make and dpkg-source to make it from Debian's source. The tests' own table, written
# apart from quickstart's list, so that one wrong edit of that list cannot also change what is expected.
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


def line_for_root(missing, added=()):
    """The one line for root: the architectures added to dpkg, the lists read, the install."""
    return "".join(f"dpkg --add-architecture {a} && " for a in added) + \
        f"{LOCKED} update && {LOCKED} install -y --no-install-recommends {' '.join(missing)}"


# What a look in the suites leaves in the fake world's log: a fetch of lists of its own.
LOOK = "apt-get update, own lists for amd64 armel"


def musl_origin(checks, args):
    """The first command takes Debian's musl-dev for armel only where apt can install it, adds
    armel to dpkg only when what needs it then installs, and otherwise makes musl from source;
    anyone but root is given one line that installs on that release all that the next run needs,
    and nothing else, as root's own run would: a user first, on a machine with nothing of the
    build (no CMake either), is given musl-dev:armel where the release has it. A look in the
    suites, which fetches lists, is made only where what is installed cannot settle it."""
    o = parse_tree(args)
    quickstart = os.path.join(o.source, "quickstart")
    everything_but_musl = {"others_installed": True}
    # The first command decides and installs before CMake is there.
    no_cmake, _ = path_without(os.path.join(tempfile.gettempdir(), "no-cmake"), "cmake")
    # case, world, then expected: exit status, dpkg's foreign architectures after, packages
    # installed by the run (root) or the packages in the line for root (anyone else), and
    # words that it must say, and whether it looks in the suites.
    cases = [
        ("root, a release with armel, armel not yet in dpkg",
         {"uid": 0, "lists": {}, "archive": archive(True)}, 0, ["armel"], QUICKSTART_NEEDS + FROM_PACKAGE, "", True),
        ("root, no lists read yet, a release with armel",
         {"uid": 0, "archive": archive(True)}, 0, ["armel"], QUICKSTART_NEEDS + FROM_PACKAGE, "", True),
        ("root, no lists read yet, a release without armel",
         {"uid": 0, "archive": archive(False)}, 0, [], QUICKSTART_NEEDS + FROM_SOURCE, "no suite has musl-dev:armel",
         True),
        ("root, a release without armel (its security suite may still name it)",
         {"uid": 0, "lists": {}, "archive": archive(False)}, 0, [], QUICKSTART_NEEDS + FROM_SOURCE,
         "no suite has musl-dev:armel", True),
        ("root, armel already in dpkg, no musl-dev:armel to install",
         {"uid": 0, "foreign": ["armel"], "lists": {}, "archive": archive(False)}, 0, ["armel"],
         QUICKSTART_NEEDS + FROM_SOURCE, "among dpkg's architectures, but apt has no musl-dev:armel", False),
        ("root, armel and its musl-dev already installed",
         {"uid": 0, "foreign": ["armel"], "installed": ["musl-dev:armel"], **everything_but_musl,
          "lists": {}, "archive": archive(True)}, 0, ["armel"], [], "", False),
        ("root, a release with armel whose install then fails",
         {"uid": 0, "foreign": ["armhf"], "lists": {},
          "archive": {k: v for k, v in archive(True).items() if k != "qemu-user:amd64"}}, 100, ["armhf"], [], "",
         True),
        ("a user first, nothing installed, no lists read, a release with armel",
         {"uid": 1000, "archive": archive(True)}, 1, [], QUICKSTART_NEEDS + FROM_PACKAGE,
         "apt can install Debian's musl-dev:armel", True),
        ("a user first, nothing installed, no lists read, a release without armel",
         {"uid": 1000, "archive": archive(False)}, 1, [], QUICKSTART_NEEDS + FROM_SOURCE,
         "no suite has musl-dev:armel", True),
        ("a user, armel not in dpkg, nothing installed, lists read",
         {"uid": 1000, "lists": archive(True), "archive": archive(True)}, 1, [], QUICKSTART_NEEDS + FROM_PACKAGE,
         "apt can install Debian's musl-dev:armel", True),
        ("a user, armel not in dpkg, all but qemu-user installed, a release with armel",
         {"uid": 1000, "installed": [f"{p}:amd64" for p in QUICKSTART_NEEDS[:-1] + FROM_SOURCE], "lists": {},
          "archive": archive(True)}, 1, [], ["qemu-user"] + FROM_PACKAGE, "apt can install", True),
        ("a user, armel in dpkg with musl-dev:armel in the lists",
         {"uid": 1000, "foreign": ["armel"], "lists": archive(True), "archive": archive(True)}, 1, ["armel"],
         QUICKSTART_NEEDS + FROM_PACKAGE, "", False),
        ("a user, armel in dpkg, no musl-dev:armel in the lists",
         {"uid": 1000, "foreign": ["armel"], "lists": archive(False), "archive": archive(False)}, 1, ["armel"],
         QUICKSTART_NEEDS + FROM_SOURCE, "the build makes musl from Debian's source", False),
        ("a user, everything for musl from source installed",
         {"uid": 1000, **everything_but_musl, "lists": archive(False), "archive": archive(False)}, 0, [], [], "",
         False),
        # What is installed builds without asking root for more, so nothing is fetched to find out.
        ("a user, everything for musl from source installed, a release with armel",
         {"uid": 1000, **everything_but_musl, "lists": {}, "archive": archive(True)}, 0, [], [],
         "armel is not among dpkg's architectures", False),
    ]
    for i, (case, world, status, foreign, packages, words, looks) in enumerate(cases):
        folder = os.path.join(tempfile.gettempdir(), f"world{i}")
        env, read, become = fake_apt(folder, world, no_cmake)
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
        checks.equal(f"{case}: leaves nothing in its TMPDIR, nor the look's folder", "left", [],
                     os.listdir(env["TMPDIR"]) + [f for f in after.get("own", {}) if os.path.exists(f)])
        checks.true(f"{case}: apt kept its download sandbox", "unsandboxed" not in after["log"], str(after["log"]))
        checks.equal(f"{case}: {'fetches lists of its own to look' if looks else 'looks nowhere'} in the suites",
                     "looked", looks, LOOK in after["log"])
        # The system's lists are read again only after they could have changed (an architecture
        # added or taken away), and apt waits for the lock each time.
        log = " ".join("|" if e == "apt-get update" else "arch" for e in after["log"]
                       if e == "apt-get update" or e.startswith("dpkg"))
        checks.true(f"{case}: reads the lists no more than they change, waiting for apt's lock",
                    "| |" not in log and "without waiting for the lock" not in after["log"], str(after["log"]))
        if world["uid"] == 0:
            checks.equal(f"{case}: what it installs", "installed",
                         sorted(packages), sorted(p for e in installs for p in e.split()[2:]))
            continue
        checks.equal(f"{case}: changes nothing", "log", [], [e for e in after["log"] if e != LOOK])
        if not packages:
            checks.true(f"{case}: asks for nothing", out == b"" and got_status == 0 and "as root, run" not in said,
                        f"expected no output, no line for root and exit status 0; got {out!r}, "
                        f"{describe_status(got_status)}, and it said:\n{said}")
            continue
        # Byte for byte: the two last lines are the one for root, and nothing follows them.
        added = [] if "armel" in world.get("foreign", []) or packages[-1:] != FROM_PACKAGE else ["armel"]
        wanted = (f"quickstart: packages are missing ({' '.join(packages)}); as root, run:\n"
                  f"{line_for_root(packages, added)}\n")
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


    # A user first, on a machine with nothing of the build: the first command itself, not only its
    # install, asks root for the one line that holds musl's part too.
    env, read, _ = fake_apt(os.path.join(tempfile.gettempdir(), "world-no-cmake"),
                            {"uid": 1000, "lists": archive(True), "archive": archive(True)}, no_cmake)
    out, err, status = run([quickstart], env=env, cwd="/", timeout=60)
    said = err.decode(errors="replace")
    wanted = (f"quickstart: packages are missing ({' '.join(QUICKSTART_NEEDS + FROM_PACKAGE)}); as root, run:\n"
              f"{line_for_root(QUICKSTART_NEEDS + FROM_PACKAGE, ['armel'])}\n")
    checks.equal("a user without cmake: the one line, musl-dev:armel with it", "last lines and status",
                 (wanted, 1), ("".join(said.splitlines(keepends=True)[-2:]), status))
    checks.equal("a user without cmake: changes nothing, fetching only lists of its own", "log", [LOOK],
                 read()["log"])


# What a preset's build needs installed beside the tests' tools, as its row of PRESETS implies it:
# for the build machine, its g++; for a cross target, Debian's cross compiler of that name, which
# brings its binutils and C library, and qemu-user, which runs its tests; with musl not made from
# source, Debian's musl-dev of the target's architecture, but for armel the first command's own:
# what makes musl from source where the release has no musl-dev:armel.
def preset_needs(row, armel):
    target = row["target"]
    if target is None:
        return ["g++"]
    needs = [f"g++-{target.replace('_', '-')}", "qemu-user"]
    if row["libc"] == "musl" and row.get("musl") != "source":
        needs += FROM_SOURCE if target == "arm-linux-gnueabi" and not armel else [f"musl-dev:{TARGETS[target]['deb']}"]
    return needs


def clang_world(uid, archive_clangs, listed_clangs, installed_clangs):
    """A machine with everything of the test command installed but its Clang: the archive and
    the lists offer these clang-N, and these are installed, with every preset's musl-dev."""
    musl = ["musl-dev:amd64"] + [p for row in PRESETS.values() if row["target"] != ASKED
                                 for p in preset_needs(row, True) if p.startswith("musl-dev:")]
    offered = {f"clang-{n}:amd64": f"1:{n}.1" for n in archive_clangs}
    return {"uid": uid, "foreign": sorted({p.split(":")[1] for p in musl} - {"amd64"}), "others_installed": True,
            "installed": musl + [f"clang-{n}:amd64" for n in installed_clangs],
            "archive": offered, "lists": {f"clang-{n}:amd64": f"1:{n}.1" for n in listed_clangs}}


def test_command(checks, args):
    """The test command runs every workflow and packaging bench of CMakePresets.json, the Clang
    runs with the Clang chosen as the machine allows: root's from lists read afresh, anyone
    else's from what is installed, so that a user's run right after root's passes whatever the
    lists offer since. A plan that cannot be read, or is empty, fails the command."""
    o = parse_tree(args)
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
        copy, log = command_copy(o, folder, plan, failing)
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
        # The Clang runs built with a pinned date, and tested and packaged without it.
        want = [f"clang++-{clang}|{date}|{step} {p}" for p in clang_runs
                for date, step in [(PINNED, "cmake --preset"), (PINNED, "cmake --build --preset"),
                                   ("", "ctest --preset"), ("", "cpack --preset")]]
        want = [w + " --fresh" if "|cmake --preset" in w else w for w in want]
        want += [f"||cmake --workflow --preset {p} --fresh" for p in names("workflowPresets")]
        want += [f"{env.get('CXX', '')}||cmake --build --preset {p} --target bench" for p in names("packagePresets")]
        checks.equal(f"{case}: runs every workflow and bench of CMakePresets.json, the Clang runs with "
                     f"clang++-{clang}, built with SOURCE_DATE_EPOCH={PINNED} and tested without it", "runs", want, runs)
        planned = len(clang_runs) + len(names("workflowPresets")) + len(names("packagePresets"))
        passed = planned - (1 if failing else 0)
        checks.true(f"{case}: its summary counts what was planned, run and passed",
                    f"presets and benchmarks: {planned} planned, {planned} run, {passed} passed, "
                    f"{planned - passed} failed" in said, f"expected the counts of {planned} runs; it said:\n{said}")
        checks.true(f"{case}: clang-{clang} installed", f"clang-{clang}:amd64" in read()["installed"],
                    f"installed: {read()['installed']}")
        checks.true(f"{case}: apt waits for its lock", "without waiting for the lock" not in read()["log"],
                    str(read()["log"]))

    # What the test command asks root to install holds every workflow's build as its row of
    # PRESETS implies it: a user's run on a machine with nothing of the tests, on a release with
    # armel and on one without, whose line for root then cannot name musl-dev:armel.
    for i, armel in enumerate([True, False]):
        case = f"a user with nothing installed, a release {'with' if armel else 'without'} armel"
        offered = {**archive(armel), "clang-19:amd64": "1:19.1"}
        env, _, _ = fake_apt(os.path.join(tempfile.gettempdir(), f"bare{i}"), {"uid": 1000, "lists": offered,
                                                                                "archive": offered})
        copy, _ = command_copy(o, os.path.join(tempfile.gettempdir(), f"bare{i}"), None, None)
        out, err, got_status = run([os.path.join(copy, "tests", "run")], env=env, cwd="/", timeout=120)
        said = (out + err).decode(errors="replace")
        asked = re.findall(r"^tests/run: packages are missing \(([^)]*)\); as root, run:$", said, re.M)
        asked = set(asked[-1].split()) if asked and got_status == 1 else set()
        for preset in names("workflowPresets"):
            row = PRESETS.get(preset)
            if not checks.true(f"{case}: preset {preset!r} has a row in PRESETS", row is not None,
                               f"no entry for preset {preset!r} in PRESETS in tests/promises.py"):
                continue
            needs = preset_needs(row, armel)
            checks.equal(f"{case}: the line for root holds what preset {preset} needs", "missing from the line",
                         [], [p for p in needs if p not in asked]) or print(said)
        checks.equal(f"{case}: the line for root names musl-dev:armel only where the release has it",
                     "musl-dev:armel named", armel, "musl-dev:armel" in asked)


def command_copy(o, folder, plan, failing):
    """A copy of what the test command reads, in folder/clone, with CMakePresets.json replaced by
    plan (unless None); and CMake, CTest and CPack in folder/bin that note each run, with the
    compiler and the build date they are given, and fail the workflow named failing. What only
    reads the presets (cmake --preset -N) or runs a script (cmake -P) configures nothing, and the
    real CMake answers it. Returns the copy and the log of runs."""
    copy = os.path.join(folder, "clone")
    for name in ["quickstart", "tests/run", "tests/line.py", "CMakePresets.json", "cmake/tools/apt-packages",
                 "cmake/tools/musl-decide", "cmake/scripts/compiler-packages.cmake", "cmake/modules/compilers.cmake",
                 "cmake/data/targets.json"]:
        os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
        shutil.copy2(os.path.join(o.source, name), os.path.join(copy, name))
    if plan is not None:
        with open(os.path.join(copy, "CMakePresets.json"), "w", encoding="utf-8") as f:
            f.write(plan)
    log = os.path.join(folder, "cmake.log")
    for tool in ["cmake", "ctest", "cpack"]:
        write_script(os.path.join(folder, "bin", tool),
                     "#!/bin/sh\n" + (f'case " $* " in *" -N "*|*" -P "*) exec "{o.cmake}" "$@" ;; esac\n'
                                      if tool == "cmake" else "") +
                     f'printf "%s|%s|%s\\n" "${{CXX:-}}" "${{SOURCE_DATE_EPOCH-}}" "{tool} $*" >>"{log}"\n'
                     f'case " $* " in *" --workflow --preset {failing} "*) exit 1 ;; esac\n')
    return copy, log


# dpkg's status of a package, "want error-flag status", and whether it is installed as dpkg means
# it: its files there and configured, triggers or not, whatever is wanted of it next. The tests'
# own table of the forms that dpkg-query shows on Debian 12, 13 and 14.
STATUSES = [
    ("install ok installed", True),
    ("hold ok installed", True),
    ("deinstall ok installed", True),
    ("purge ok installed", True),
    ("install ok triggers-pending", True),
    ("install ok triggers-awaited", True),
    ("hold ok triggers-pending", True),
    ("install ok unpacked", False),
    ("install ok half-configured", False),
    ("install ok half-installed", False),
    ("install reinstreq half-installed", False),
    ("hold reinstreq half-installed", False),
    # dpkg marks a package broken, to be installed again (reinstreq), whatever its state says.
    ("install reinstreq installed", False),
    ("deinstall ok config-files", False),
    ("purge ok not-installed", False),
    ("unknown ok not-installed", False),
    (None, False),
    # A name without an architecture: a row for each one that dpkg has the package for, as
    # dpkg-query shows musl-dev where musl is there for several targets.
    (["deinstall ok config-files", "install ok installed"], True),
    (["install ok installed", "install ok installed", "install ok installed"], True),
    (["install ok unpacked", "deinstall ok config-files"], False),
]

# apt-cache policy as Debian 12 prints it for musl-dev:armel with backports in the sources and a
# pin, then with every version pinned away: a version table below the candidate.
POLICY = """musl-dev:armel:
  Installed: (none)
  Candidate: 1.2.3-1
  Package pin: 1.2.3-1
  Version table:
     1.2.5-1~bpo12+1 100
        100 http://deb.debian.org/debian bookworm-backports/main armel Packages
     1.2.3-1 990
        500 http://deb.debian.org/debian bookworm/main armel Packages"""
PINNED_AWAY = """musl-dev:armel:
  Installed: (none)
  Candidate: (none)
  Version table:
     1.2.3-1 -1
        500 http://deb.debian.org/debian bookworm/main armel Packages"""
# The languages, besides C's, in which apt-cache policy names its Candidate field otherwise.
LANGUAGES = ["de", "fr"]


def apt_packages(checks, args):
    """The package helper's answers, in fake apt worlds: whether dpkg has a package installed, for
    every status form; what apt can do for a package (installed, candidate, no-candidate,
    no-architecture, and for a look in the suites, root's or a user's, candidate or no-suite), a look leaving
    dpkg's architectures and the system's lists as they were, with apt's download sandbox kept."""
    o = parse_tree(args)
    helper = os.path.join(o.source, "cmake", "tools", "apt-packages")
    package = "musl-dev:armel"
    for i, (status, installed) in enumerate(STATUSES):
        name = "musl-dev" if isinstance(status, list) else package
        # The fake keys a name without an architecture by the machine's own.
        known = f"{name}:amd64" if ":" not in name else name
        world = {"uid": 1000, "foreign": ["armel"], "status": {known: status} if status else {}}
        env, _, _ = fake_apt(os.path.join(tempfile.gettempdir(), f"status{i}"), world)
        got = run([helper, "installed", name], env=env, timeout=60)
        checks.result(f"dpkg's status {status or '(not known to dpkg)'}: "
                      f"{'installed' if installed else 'not installed'}", (b"", b"", 0 if installed else 1), got)
    offered = {package: "1.2.3-1", "ninja-build:amd64": "1.11"}
    # case, world, package, --look or not, then the word expected.
    cases = [
        ("installed", {"uid": 1000, "foreign": ["armel"], "installed": [package], "lists": offered}, package, False,
         "installed"),
        ("only unpacked, in the lists", {"uid": 1000, "foreign": ["armel"], "lists": offered,
                                         "status": {package: "install ok unpacked"}}, package, False, "candidate"),
        ("in the lists", {"uid": 1000, "foreign": ["armel"], "lists": offered}, package, False, "candidate"),
        ("the machine's own architecture, in the lists", {"uid": 1000, "lists": offered}, "ninja-build", False,
         "candidate"),
        ("dpkg has armel, the lists no musl-dev:armel", {"uid": 1000, "foreign": ["armel"], "lists": {}}, package,
         False, "no-candidate"),
        # As on Debian 14, which has no armel: apt shows musl-dev:armel, with no candidate.
        ("dpkg has armel, the lists musl-dev for amd64 alone", {"uid": 1000, "foreign": ["armel"],
                                                                 "lists": {"musl-dev:amd64": "1.2.5-3"}}, package,
         False, "no-candidate"),
        ("a user, dpkg without armel, no look", {"uid": 1000, "lists": {}, "archive": offered}, package, False,
         "no-architecture"),
        ("a user, dpkg without armel, a suite has it", {"uid": 1000, "lists": {}, "archive": offered}, package, True,
         "candidate"),
        ("a user, dpkg without armel, no suite has it", {"uid": 1000, "lists": {}, "archive": {}}, package, True,
         "no-suite"),
        ("root, dpkg without armel, no look", {"uid": 0, "lists": {}, "archive": offered}, package, False,
         "no-architecture"),
        ("root, dpkg without armel, a suite has it", {"uid": 0, "lists": {}, "archive": offered}, package, True,
         "candidate"),
        ("root, dpkg without armel, no suite has it", {"uid": 0, "lists": {}, "archive": {}}, package, True,
         "no-suite"),
        ("root, dpkg without armel, the suites musl-dev for amd64 alone",
         {"uid": 0, "lists": {}, "archive": {"musl-dev:amd64": "1.2.5-3"}}, package, True, "no-suite"),
        ("several versions and a pin", {"uid": 1000, "foreign": ["armel"], "lists": offered,
                                        "policy": {package: POLICY}}, package, False, "candidate"),
        ("every version pinned away", {"uid": 1000, "foreign": ["armel"], "lists": offered,
                                       "policy": {package: PINNED_AWAY}}, package, False, "no-candidate"),
    ]
    for i, (case, world, name, look, word) in enumerate(cases):
        env, read, _ = fake_apt(os.path.join(tempfile.gettempdir(), f"offer{i}"), world)
        got = run([helper, "offer", *(["--look"] if look else []), name], env=env, timeout=60)
        checks.equal(f"{case}: {word}", "answer", (word, 0), (got[0].decode().strip(), got[2])) \
            or print(got[1].decode(errors="replace"))
        after = read()
        checks.equal(f"{case}: dpkg's architectures and the lists unchanged", "architectures, lists",
                     (world.get("foreign", []), world["lists"]), (after["foreign"], after["lists"]))
        checks.equal(f"{case}: only a look of its own, with the sandbox kept", "changes",
                     [LOOK] if look else [],
                     after["log"])
        checks.equal(f"{case}: leaves nothing in its TMPDIR, nor the look's folder", "left", [],
                     os.listdir(env["TMPDIR"]) + [f for f in after.get("own", {}) if os.path.exists(f)])
    # apt in the user's language names its fields in that language: an apt-cache that does so
    # unless it is asked in C's (as apt's gettext does), then this machine's own apt where it has
    # the language's translation. The answer is the one in C's, for a package that the lists have
    # and one that no list has.
    fake = os.path.join(tempfile.gettempdir(), "translated")
    os.makedirs(fake)
    write_script(os.path.join(fake, "apt-cache"),
                 '#!/bin/sh\nfield=Installationskandidat\n[ "${LC_ALL:-}" != C ] || field=Candidate\n'
                 'case $* in *no-such-package*) exit 0 ;; esac\n'
                 'printf "%s:\\n  Installed: (none)\\n  %s: 1.0\\n" "$2" "$field"\n')
    speakers = [("an apt-cache that speaks de", clean_env(LANGUAGE="de", LANG="de_DE.UTF-8", LC_ALL=None,
                                                          PATH=os.pathsep.join([fake, os.environ["PATH"]])))]
    for language in LANGUAGES:
        env = clean_env(LANGUAGE=language, LANG="C.UTF-8", LC_ALL=None)
        said = run(["apt-cache", "policy", "apt"], env=env)[0].decode(errors="replace")
        if "Candidate:" not in said and "apt:" in said:
            speakers.append((f"this machine's apt in {language}", env))
        else:
            print(f"      this machine's apt has no {language} here (it said Candidate:), so only the fake speaks it")
    for speaker, env in speakers:
        c = dict(env, LC_ALL="C")
        for name in ["apt", "no-such-package-of-helloworld"]:
            checks.equal(f"{speaker}: whether {name} is a candidate, as in C", "status",
                         run([helper, "candidate", name], env=c)[2], run([helper, "candidate", name], env=env)[2])
    downloads(checks, helper)


# An archive's packages named like a kernel's, for the helper's download: (case, the names that
# apt-cache finds, those whose file the archive does not give, the file it must fetch). Newest by
# the version in the name, as kernels' names carry it: 6.1.0-10 is newer than 6.1.0-9.
DOWNLOADS = [
    ("the newest by its version, not by its spelling", ["linux-image-6.1.0-9-rpi", "linux-image-6.1.0-50-rpi",
                                                         "linux-image-6.1.0-10-rpi"], [], "linux-image-6.1.0-50-rpi"),
    ("a file the archive lists but does not give: the next newest", ["linux-image-6.12.9-rpi", "linux-image-6.12.10-rpi"],
     ["linux-image-6.12.10-rpi"], "linux-image-6.12.9-rpi"),
    ("none named so", [], [], None),
]
FAKE_DOWNLOAD_APT = """#!/bin/sh
# apt-get and apt-cache of an archive whose packages are NAMES, of which MISSING give no file.
case " $* " in
*" update "*) exit 0 ;;
*" search "*) for n in $NAMES; do echo "$n - a kernel"; done ;;
*" download "*)
  for a in "$@"; do p=$a; done
  p=${p%%:*}
  case " $MISSING " in *" $p "*) echo "E: Failed to fetch $p" >&2; exit 100 ;; esac
  : >"${p}_1_armel.deb" ;;
esac
"""


def downloads(checks, helper):
    """The helper's download: the newest package named so, or the next where the archive does not
    give its file, moved into the caller's folder; status 3 where none is named so."""
    for i, (case, names, missing, wanted) in enumerate(DOWNLOADS):
        fake = os.path.join(tempfile.gettempdir(), f"download{i}")
        into = os.path.join(fake, "into")
        os.makedirs(into)
        for tool in ["apt-get", "apt-cache"]:
            write_script(os.path.join(fake, tool), FAKE_DOWNLOAD_APT)
        env = clean_env(PATH=os.pathsep.join([fake, os.environ["PATH"]]), NAMES=" ".join(names),
                        MISSING=" ".join(missing))
        got = run([helper, "download", "armel", into, "^linux-image-.*-rpi$"], env=env, timeout=60)
        if wanted:
            checks.equal(f"download, {case}: the file fetched", "file and status",
                         (os.path.join(into, f"{wanted}_1_armel.deb"), 0), (got[0].decode().strip(), got[2])) \
                or print(got[1].decode(errors="replace"))
        else:
            checks.equal(f"download, {case}: none, with status 3", "status and files", (3, []), (got[2], os.listdir(into)))


def quickstart_target(checks, args):
    """The first command calls only an armel program ready to copy to a device: a build/armel that
    was configured for another machine builds a program that is named as such, not run, and the
    command fails; and its status is the run's, where the emulator fails."""
    o = parse_tree(args)
    with cloned(o.source) as (tmp, copy):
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
        # An armel tree whose emulator fails: the first command ends with the run's own status, so
        # that a program that cannot run under qemu is not taken for one that ran.
        emulator = os.path.join(tmp, "failing-emulator")
        write_script(emulator, "#!/bin/sh\nexit 3\n")
        shutil.rmtree(tree, ignore_errors=True)
        got = run([o.cmake, "--preset", "armel", "-DBUILD_TESTING=OFF", f"-DCMAKE_CROSSCOMPILING_EMULATOR={emulator}"],
                  env=clean_env(), cwd=copy, timeout=600)
        if checks.result("build/armel configured with an emulator that exits 3", (None, None, 0), got):
            got = run([os.path.join(copy, "quickstart")], env=clean_env(), cwd="/", timeout=900)
            checks.result("the emulator exits 3: so does the first command, with nothing on standard output",
                          (b"", None, 3), got) or print(got[1].decode(errors="replace"))


if __name__ == "__main__":
    main({"quickstart": quickstart, "quickstart-target": quickstart_target, "musl-origin": musl_origin, "test-command": test_command,
          "apt-packages": apt_packages})
