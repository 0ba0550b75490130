#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The steps of a build as a user runs them, and runs them again.

twice: each step run a second time in the same tree gives the same result: the configure, the
build, the install and the packaging leave the same files with the same bytes, and a second build
runs nothing but the checks that run at every build. A step that appends to what it wrote, keeps
what an earlier run left, or does its work again where nothing changed fails here.

pulled: an existing tree after a pull: each input of the build (the program's source, the manual,
the changelog) changed in a configured and built tree, and the next build, with no configure,
builds and installs what a tree configured fresh from the same source does.

unused-option: a configure names an option that nothing reads (a misspelt -D), and the tree's
preset passes none that its tree does not read, with its tests or without them.

tree-recorded, tree-unchanged: a fixture around every test of a tree records what the tree was
built to be (its program, build date, C library's record, configuration and packages), and after
the last test holds the tree to it: a test that rebuilt, re-stamped, reconfigured or repackaged
the tree it tests, in whatever environment, order or number of jobs, fails here.

usage: steps.py GROUP --cmake=... --source=... --tree=... --setting=... [--cpack=...] [--preset=...] --
"""

import argparse
import glob
import hashlib
import json
import os
import re
import tempfile

from harness import main, parse_tree, run, split_command
from line import PINNED, printf_format
from trees import build, clean_env, cloned, configure, cpack, snapshot, steps_run

# What the build tools keep of a build for themselves, and rewrite as they please (Ninja's log
# and dependency database, Make's record of what the compiler said the object depends on), and
# CMake's log of what each configure tried (CMake 3.26 and later), which every configure adds to.
BUILD_TOOL_RECORDS = {".ninja_log", ".ninja_deps", "CMakeFiles/helloworld.dir/compiler_depend.make",
                      "CMakeFiles/helloworld.dir/compiler_depend.internal"}
CMAKE_RECORDS = {"CMakeFiles/CMakeConfigureLog.yaml"}
# Make's generator writes a target's dependencies on other targets into Makefile2 in an order that
# may differ from one configure to the next (CMake keeps them in a set ordered by where they lie in
# memory), which means nothing to make: that file is held to its lines, in any order.
ANY_ORDER = {"CMakeFiles/Makefile2"}


def settled(tree, skip):
    """What a step leaves in tree, as snapshot() gives it, with ANY_ORDER's files as their lines sorted."""
    found = snapshot(tree, skip)
    for name in ANY_ORDER & set(found):
        with open(os.path.join(tree, name), "rb") as f:
            found[name] = hashlib.sha256(b"".join(sorted(f.readlines()))).hexdigest()
    return found

# What a build in a tree that is up to date still runs: the checks of the build date and of the
# C library, which run at every build and rewrite nothing while they stand.
ALWAYS_RUN = {"Checking the build date", "Checking the C library"}


def same(checks, step, first, second):
    """A check that the second run of step left what the first did."""
    added = sorted(set(second) - set(first))
    gone = sorted(set(first) - set(second))
    changed = sorted(p for p in set(first) & set(second) if first[p] != second[p])
    detail = "; ".join(f"{what}: {', '.join(paths[:10])}" for what, paths in
                       [("added", added), ("removed", gone), ("changed", changed)] if paths)
    checks.true(step, not detail, f"expected the second run to leave the same files with the same bytes; {detail}")


def twice(checks, args):
    o = parse_tree(args)
    # A pinned date, so that a day turning during the test changes nothing.
    env = clean_env(SOURCE_DATE_EPOCH=PINNED)
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        # CMake's first configure of a tree writes what it found of the compiler, which later
        # ones read back instead: the tree is held to a configure run again on a configured tree.
        snapshots = []
        for _ in range(3):
            got = configure(o, o.source, tree, env)
            if not checks.equal("configure", "configure status", 0, got[2]):
                return
            snapshots.append(settled(tree, CMAKE_RECORDS))
        same(checks, "configure, run again", snapshots[1], snapshots[2])

        # A configure that changes nothing makes the next build rebuild nothing.
        builds = []
        for configure_first in (False, True):
            if configure_first and configure(o, o.source, tree, env)[2] != 0:
                checks.fail("configure, then build again", "the configure failed")
                return
            output, status = build(o, tree, env)
            if not checks.equal("build", "build status", 0, status):
                print(output.decode(errors="replace"))
                return
            builds.append((output.decode(errors="replace"), settled(tree, BUILD_TOOL_RECORDS | CMAKE_RECORDS)))
        same(checks, "configure and build, run again", builds[0][1], builds[1][1])
        ran = steps_run(builds[1][0])
        # Those checks are named too, so that a build's output that is not read as steps fails.
        checks.equal("configure and build, run again: runs the checks of every build, and nothing else",
                     "steps run", sorted(ALWAYS_RUN), sorted(ran))

        stage = os.path.join(tmp, "stage")
        installs = []
        for _ in range(2):
            got = run([o.cmake, "--install", tree, "--prefix", "/usr", "--strip"],
                      env=dict(env, DESTDIR=stage), timeout=600)
            if not checks.equal("install", "install status", 0, got[2]):
                print((got[0] + got[1]).decode(errors="replace"))
                return
            installs.append(snapshot(stage))
        same(checks, "install into the same folder, run again", *installs)

        out = os.path.join(tmp, "packages")
        packages = []
        for _ in range(2):
            got = cpack(o, tree, out, env=env, timeout=600)
            if not checks.equal("cpack", "cpack status", 0, got[2]):
                print((got[0] + got[1]).decode(errors="replace"))
                return
            packages.append({p: d for p, d in snapshot(out).items() if p.endswith(".deb")})
        checks.true("cpack makes a package", bool(packages[0]), "expected a .deb in the packaging's folder; none")
        same(checks, "cpack into the same folder, run again", *packages)


def pulled(checks, args):
    """Each input of a configured tree changed in its checkout, one at a time, as a pull brings it:
    the tree builds and installs what a tree configured fresh with it does. The table of targets
    holds the link flags and the processor of a cross tree (one that no -DCROSS_CPU named)."""
    o = parse_tree(args)
    env = clean_env(SOURCE_DATE_EPOCH=PINNED)
    triple = next((s.split("=", 1)[1] for s in o.setting if s.startswith("-DCROSS_TRIPLE=")), None)

    def edit(path, change):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(change(text))

    def row_of_table(change):
        """A change to the triple's row of the table, as JSON."""
        def changed(text):
            table = json.loads(text)
            change(table["targets"][triple])
            return json.dumps(table, indent=2) + "\n"
        return changed

    def made(tree, stage):
        """What a tree builds and installs: the unstripped program, the install's files, and the
        processor that its tests run on."""
        got = run([o.cmake, "--install", tree, "--prefix", "/usr"], env=dict(env, DESTDIR=stage), timeout=600)
        with open(os.path.join(tree, "helloworld"), "rb") as f:
            program = f.read()
        with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8") as f:
            cpu = re.findall(r"^CROSS_CPU:\w+=(.*)$", f.read(), re.M)
        return (program, snapshot(stage), cpu) if got[2] == 0 else None

    # (what changes, the file, how)
    rows = [
        ("the program's source", "helloworld.cpp",
         lambda t: t.replace(printf_format(), printf_format().replace("%s", "%s "))),
        ("the manual", "doc/helloworld.1", lambda t: t + ".\\\" A line more, as a pull brings.\n"),
        ("the changelog, a new version", "CHANGELOG",
         lambda t: t.replace("helloworld (1.0.0)", "helloworld (1.0.1)", 1)),
    ]
    if triple:
        rows += [
            ("the table: a link flag more for the target", "cmake/data/targets.json",
             row_of_table(lambda row: row.setdefault("link_flags", []).append("-Wl,--build-id=none"))),
            ("the table: another oldest processor for the target", "cmake/data/targets.json",
             row_of_table(lambda row: row.update(oldest_cpu="max"))),
        ]
    with cloned(o.source) as (tmp, source):
        # The tree reads the copy's toolchain file and table, as a user's tree reads its checkout's.
        settings = [s.replace(f"={o.source}/", f"={source}/") if s.startswith("-DCMAKE_TOOLCHAIN_FILE=") else s
                    for s in o.setting if not s.startswith("-DCROSS_CPU=")]
        tree = os.path.join(tmp, "tree")
        if not checks.equal("configure", "configure status", 0, configure(o, source, tree, env, settings)[2]):
            return
        output, status = build(o, tree, env)
        if not checks.equal("build", "build status", 0, status):
            print(output.decode(errors="replace"))
            return
        before = made(tree, os.path.join(tmp, "stage-0"))
        for n, (case, name, change) in enumerate(rows, 1):
            path = os.path.join(source, name)
            edit(path, change)
            output, status = build(o, tree, env)
            if not checks.equal(f"{case}: the build after it", "build status", 0, status):
                print(output.decode(errors="replace"))
                continue
            after = made(tree, os.path.join(tmp, f"stage-{n}"))
            fresh = os.path.join(tmp, f"fresh-{n}")
            expected = None
            if configure(o, source, fresh, env, settings)[2] == 0 and build(o, fresh, env)[1] == 0:
                expected = made(fresh, os.path.join(tmp, f"fresh-stage-{n}"))
            if not checks.true(f"{case}: a tree configured fresh builds and installs", expected, "it did not"):
                continue
            checks.true(f"{case}: the change shows in what is built or installed", after != before,
                        "the same program, install and processor as before it: the row tests nothing")
            differ = sorted(p for p in set(after[1]) | set(expected[1]) if after[1].get(p) != expected[1].get(p))
            checks.true(f"{case}: the tree builds and installs what the fresh one does", after == expected,
                        f"differ: {['the program'] if after[0] != expected[0] else []} {differ}"
                        f"{'' if after[2] == expected[2] else f' CROSS_CPU {after[2]} against {expected[2]}'}")
            before = after
        # A musl tree's configure decides with shell tools as with its modules: a change to one
        # configures the tree again at its next build.
        if "-DCROSS_LIBC=musl" in o.setting:
            # What a configure says as it ends, whichever generator's tool runs it.
            for tool in ["musl-decide", "apt-packages"]:
                edit(os.path.join(source, "cmake", "tools", tool), lambda t: t + "# A line more, as a pull brings.\n")
                output, status = build(o, tree, env)
                checks.true(f"cmake/tools/{tool} changed: the next build configures the tree again",
                            status == 0 and b"-- Configuring done" in output, output.decode(errors="replace"))


# What CMake says of a -D option that the project never read.
UNUSED = "Manually-specified variables were not used by the project"


def unused_option(checks, args):
    o = parse_tree(args)
    misspelt = "-DCROSS_MUSL_SORUCE_DIR=/nowhere"
    # As a user configures: through the tree's preset, with the tests off (as quickstart) and on
    # (as the workflows); a tree without a preset, with its own settings.
    if o.preset:
        extra = [s for s in o.setting if s.startswith("-DCROSS_TRIPLE=")] if o.preset == "triple" else []
        ways = [(f"preset {o.preset}, tests {testing}", ["--preset", o.preset, f"-DBUILD_TESTING={testing}", *extra])
                for testing in ("OFF", "ON")]
    else:
        ways = [("the tree's own settings", o.setting)]
    # A user's own compile and link flags, from the environment as CMake reads them, which a
    # preset's must add to, not replace.
    users = {"CXXFLAGS": ("CMAKE_CXX_FLAGS", "-DHELLOWORLD_USERS_FLAG"), "LDFLAGS": ("CMAKE_EXE_LINKER_FLAGS", "-Wl,-O1")}
    with tempfile.TemporaryDirectory() as tmp:
        for n, (way, settings) in enumerate(ways):
            for option in ([], [misspelt]):
                tree = os.path.join(tmp, f"tree-{n}-{len(option)}")
                env = clean_env(**{k: flag for k, (_, flag) in users.items()}) if o.preset else clean_env()
                _, err, status = run([o.cmake, "-S", o.source, "-B", tree, *settings, *option], env=env,
                                     cwd=o.source, timeout=600)
                text = err.decode(errors="replace")
                if o.preset and status == 0:
                    with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8") as f:
                        cache = dict(re.findall(r"^([A-Z_]+):[A-Z]+=(.*)$", f.read(), re.M))
                    for name, (variable, flag) in users.items():
                        checks.true(f"{way}: the user's {name} reach {variable}", flag in cache.get(variable, "").split(),
                                    f"expected {flag!r} among {cache.get(variable)!r}")
                if option:
                    checks.true(f"{way}: a misspelt -D option is named",
                                status == 0 and UNUSED in text and "CROSS_MUSL_SORUCE_DIR" in text,
                                f"expected the configure to succeed and warn '{UNUSED}': CROSS_MUSL_SORUCE_DIR; "
                                f"it ended with status {status} and said:\n{text}")
                else:
                    checks.true(f"{way}: every option passed is read", status == 0 and UNUSED not in text,
                                f"expected the configure to succeed without '{UNUSED}'; it ended with status "
                                f"{status} and said:\n{text}")


def tree_files(args):
    """The record's file and what it holds: each --file that exists, and the packages at the top
    of --tree, by their paths."""
    options, _ = split_command(args)
    parser = argparse.ArgumentParser()
    parser.add_argument("--tree", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--file", action="append", default=[])
    o = parser.parse_args(options)
    paths = [f for f in o.file if os.path.exists(f)] + sorted(glob.glob(os.path.join(o.tree, "*.deb")))
    found = {}
    for path in paths:
        with open(path, "rb") as f:
            found[os.path.relpath(path, o.tree)] = hashlib.sha256(f.read()).hexdigest()
    return o.record, found


def tree_recorded(checks, args):
    record, found = tree_files(args)
    with open(record, "w", encoding="utf-8") as f:
        json.dump(found, f, indent=1, sort_keys=True)
    checks.true("the tree as built: " + ", ".join(found), bool(found), "none of its files exists: build it first")


def tree_unchanged(checks, args):
    record, found = tree_files(args)
    try:
        with open(record, encoding="utf-8") as f:
            before = json.load(f)
    except FileNotFoundError:
        checks.fail("the tree's record", f"{record} is missing: its fixture tree-recorded did not run")
        return
    os.remove(record)
    for path in sorted(set(before) | set(found)):
        checks.equal(f"{path} is as the tree was built, after its tests", "sha-256",
                     before.get(path, "no such file"), found.get(path, "no such file"))


if __name__ == "__main__":
    main({"twice": twice, "pulled": pulled, "unused-option": unused_option,
          "tree-recorded": tree_recorded, "tree-unchanged": tree_unchanged})
