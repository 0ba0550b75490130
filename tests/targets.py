#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The targets of the table (cmake/data/targets.json): a triple outside it, or one that it refuses, is
refused at once; and every target whose cross compiler is installed builds a program that says
its line under the target's qemu.

usage: targets.py GROUP --cmake=CMAKE --source=SOURCE --
"""

import concurrent.futures
import json
import os
import re
import shutil
import sys
import tempfile
import time

from elf import PF_X, PT_GNU_RELRO, PT_GNU_STACK, PT_LOAD, arm_cpu_arch, elf
from harness import describe_status, main, parse_source, run
from line import DATES, PINNED, line_for
from promises import GLIBC_HARDENED, PROMISES, REFUSED, TARGETS, build_machine
from trees import clean_env
from fakeapt import path_without

# The longest that a refusal may take: it must come before anything is looked for or built.
REFUSAL_SECONDS = 5

# Set to "required" (as .ci/run does, having installed every target's compiler and qemu),
# every-target fails for a target that it cannot build or run, instead of reporting it.
EVERY_TARGET = "HELLOWORLD_EVERY_TARGET"


def cross_settings(o, triple, *extra):
    return ["-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(o.source, 'cmake', 'cross-linux.cmake')}",
            f"-DCROSS_TRIPLE={triple}", "-DCROSS_LIBC=musl", *extra]


def refused(checks, args):
    """A triple outside the table is refused by the first configure, in the project's words, naming
    the supported triples; one that the table refuses is refused with its reason. Either is refused
    before any prerequisite is looked for (the refused triples' compilers and qemu need not exist)
    and before anything is built, within REFUSAL_SECONDS."""
    o = parse_source(args)
    # (triple, the reason it must give)
    cases = [("hppa-linux-gnu", "it is not one of the targets"), ("arc-linux-gnu", "it is not one of the targets"),
             ("sparc64-linux-gnu", "it is not one of the targets")]
    cases += sorted(REFUSED.items())
    for triple, reason in cases:
        with tempfile.TemporaryDirectory() as tmp:
            tree, cache = os.path.join(tmp, "tree"), os.path.join(tmp, "cache")
            os.mkdir(cache)
            began = time.monotonic()
            out, err, status = run([o.cmake, "-S", o.source, "-B", tree, *cross_settings(o, triple)],
                                   env=clean_env(XDG_CACHE_HOME=cache), timeout=60)
            took = time.monotonic() - began
            said = " ".join((out + err).decode(errors="replace").split())
            checks.equal(f"{triple}: the configure fails", "status", describe_status(1), describe_status(status))
            checks.true(f"{triple}: refused within {REFUSAL_SECONDS} s", took < REFUSAL_SECONDS, f"it took {took:.1f} s")
            checks.true(f"{triple}: refused with its reason", f"CROSS_TRIPLE={triple} is refused: {reason}" in said,
                        f"expected {reason!r}; it said:\n{said}")
            missing = [t for t in TARGETS if t not in said]
            checks.true(f"{triple}: the refusal names every supported triple", not missing,
                        f"not named: {missing}; it said:\n{said}")
            # Refused before the prerequisites: nothing is asked to be installed, and nothing built.
            checks.true(f"{triple}: nothing asked for before the refusal", "apt-get" not in said and "qemu" not in said,
                        f"it said:\n{said}")
            made = [n for n in ("build.ninja", "musl") if os.path.exists(os.path.join(tree, n))] + os.listdir(cache)
            checks.equal(f"{triple}: nothing built, no musl made", "made", [], made)


def install_line(checks, args):
    """Where nothing that a configure misses has a Debian package to install, it says what to do
    instead, and prints no install line that would install nothing: asked for Debian's musl of an
    architecture that dpkg does not have, for the build machine's own triple, whose compiler is
    there."""
    o = parse_source(args)
    triple = build_machine()
    if triple not in TARGETS or not shutil.which(f"{triple}-g++"):
        checks.skip(f"the build machine's triple {triple} is not a target of the table, or has no {triple}-g++")
        checks.ok("nothing to configure")
        return
    libc = f"/usr/lib/{triple.replace('-gnu', '-musl')}/libc.a"
    if os.path.exists(libc):
        checks.skip(f"{libc} is installed, so nothing is missing")
        checks.ok("nothing to configure")
        return
    with tempfile.TemporaryDirectory() as tmp:
        out, err, status = run([o.cmake, "-S", o.source, "-B", os.path.join(tmp, "tree"),
                                *cross_settings(o, triple, "-DCROSS_MUSL=package", "-DBUILD_TESTING=OFF",
                                                "-DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=no-such-architecture")],
                               env=clean_env(), timeout=120)
        said = (out + err).decode(errors="replace")
        flat = " ".join(said.split())
        checks.equal("the configure fails", "status", describe_status(1), describe_status(status))
        checks.true("it names what is missing, and what to do instead", libc in flat and "-DCROSS_MUSL=source" in flat,
                    f"expected {libc} and -DCROSS_MUSL=source; it said:\n{said}")
        checks.true("it prints no install line", "--no-install-recommends" not in flat,
                    f"expected no apt-get install line; it said:\n{said}")


def untested(checks, args):
    """A target that no emulator runs, configured with the tests, warns that its tree has none and
    configures a tree without them: its tests would run what nothing here can run. Tried with
    glibc, so that no musl is made for it (Debian 12's static x32 glibc does not link, which the
    configure's compiler check does not try)."""
    o = parse_source(args)
    triple = next((t for t, row in sorted(TARGETS.items()) if not row["qemu"] and shutil.which(f"{t}-g++")), None)
    if triple is None:
        checks.skip("no target of the table without an emulator has its compiler here")
        checks.ok("nothing to configure")
        return
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        out, err, status = run([o.cmake, "-S", o.source, "-B", tree,
                                *cross_settings(o, triple, "-DCROSS_LIBC=glibc", "-DBUILD_TESTING=ON")],
                               env=clean_env(), timeout=300)
        said = " ".join((out + err).decode(errors="replace").split())
        if not checks.equal(f"{triple}: the configure with the tests", "status", describe_status(0),
                            describe_status(status)):
            print(said)
            return
        checks.true(f"{triple}: it warns that the tree has no tests, and why", f"No tests for {triple}: "
                    f"{TARGETS[triple]['no_emulator']}" in said, f"expected the warning; it said:\n{said}")
        ctest = os.path.join(os.path.dirname(o.cmake), "ctest")
        out, _, status = run([ctest, "--test-dir", tree, "-N"], env=clean_env())
        checks.true(f"{triple}: the tree has no tests", status == 0 and b"Total Tests: 0" in out,
                    f"ctest -N said (status {status}):\n{out.decode(errors='replace')}")


def emulator_of(row, cpu):
    """The command that runs the target's programs: the table's qemu, on the processor cpu; None
    where none can."""
    if not row["qemu"]:
        return None
    found = shutil.which(f"{row['qemu']}-static") or shutil.which(row["qemu"])
    if not found:
        return None
    return [found, "-cpu", cpu] if cpu else [found]


def build_for(o, triple, libc, tmp):
    """Configures and builds the program for triple with libc ("": none named, the toolchain
    file's own default) in a tree of its own: (the program, None), or (None, what failed, with the
    output)."""
    tree = os.path.join(tmp, f"{triple}-{libc or 'default'}")
    env = clean_env(SOURCE_DATE_EPOCH=PINNED)
    settings = [s for s in cross_settings(o, triple, "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release")
                if not s.startswith("-DCROSS_LIBC=")] + [f"-DCROSS_LIBC={libc}"] * bool(libc)
    got = run([o.cmake, "-S", o.source, "-B", tree, *settings], env=env, timeout=1800)
    if got[2] != 0:
        return None, f"configure failed ({describe_status(got[2])}):\n" + (got[0] + got[1]).decode(errors="replace")
    got = run([o.cmake, "--build", tree], env=env, timeout=600)
    if got[2] != 0:
        return None, f"build failed ({describe_status(got[2])}):\n" + (got[0] + got[1]).decode(errors="replace")
    return os.path.join(tree, "helloworld"), None


def every_target(checks, args):
    """Every target of the table whose cross compiler is installed: its program is built with musl,
    is the ELF file that the target promises (PROMISES, not the table), its tree's tests run on the
    processor promised, and under the table's qemu, on that processor, it writes exactly the line
    of its build date and exits 0. A target whose compiler is absent is reported as not built, one
    whose qemu is not installed as not run; neither is a failure, unless EVERY_TARGET asks for
    every target. One that no qemu can run is built, not run. Each program's stack is not
    executable; a target of GLIBC_HARDENED is built with glibc too, which must protect RELRO, and
    the first of them with the C library that the toolchain file takes when none is named (glibc,
    as a user configuring by hand gets it)."""
    o = parse_source(args)
    asked = os.environ.get(EVERY_TARGET, "")
    if not checks.true(f"{EVERY_TARGET} is empty or required", asked in ("", "required"), f"it is {asked!r}"):
        return
    required = asked == "required"
    # The package's architecture is Debian's name for the triple, which dpkg knows without a
    # compiler for it: every row, built here or not.
    for triple, row in sorted(TARGETS.items()):
        named = run(["dpkg-architecture", "-t", triple, "-qDEB_HOST_ARCH"])[0].decode().strip()
        checks.equal(f"{triple}: the Debian architecture that dpkg gives it", "architecture", named, row["deb"])
    installed = [t for t in TARGETS if shutil.which(f"{t}-g++")]
    for triple in sorted(set(TARGETS) - set(installed)):
        absent = f"{triple}-g++ is not installed"
        if required:
            checks.fail(f"{triple}: its cross compiler is installed", absent)
        else:
            print(f"not built: {triple}, whose cross compiler {absent}")
    if not checks.true("at least one target's cross compiler is installed", installed,
                       "no target of the table has its cross compiler installed"):
        return
    expected = line_for(DATES[PINNED])
    with tempfile.TemporaryDirectory() as tmp:
        # Each build is one compiler process at a time, but musl made from its source builds on every core.
        # The static glibc of the cross compiler's libc6-dev is linked too where the target's links
        # need telling to protect RELRO and to keep the stack from being executable.
        hardened = sorted(t for t in installed if t in GLIBC_HARDENED)
        jobs = [(t, "musl") for t in installed] + [(t, "glibc") for t in hardened] + [(t, "") for t in hardened[:1]]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            builds = dict(zip(jobs, pool.map(lambda job: build_for(o, *job, tmp), jobs)))
        for triple, libc in jobs:
            program, failed = builds[(triple, libc)]
            libc_named = libc or "the default C library"
            if not checks.true(f"{triple}: builds with {libc_named}", program, failed):
                continue
            facts = elf(program)
            stacks = [f for t, f in zip(facts["segments"], facts["segment_flags"]) if t == PT_GNU_STACK] \
                if facts else None
            checks.equal(f"{triple}, with {libc_named}: a stack that is not executable, and RELRO only with glibc",
                         "PT_GNU_STACK not executable, PT_GNU_RELRO", (True, libc != "musl"),
                         (stacks is not None and len(stacks) == 1 and not stacks[0] & PF_X,
                          facts is not None and PT_GNU_RELRO in facts["segments"]))
        for triple in installed:
            row, (program, failed) = TARGETS[triple], builds[(triple, "musl")]
            if not program:
                continue
            # The toolchain file reads the table, which CMake does not see by itself: without it
            # among build.ninja's inputs, a tree would build on with a table changed since.
            tree, table = os.path.dirname(program), os.path.join(o.source, "cmake", "data", "targets.json")
            inputs = run(["ninja", "-C", tree, "-t", "query", "build.ninja"])[0].decode(errors="replace").split()
            checks.true(f"{triple}: a change to the table configures the tree again", table in inputs,
                        f"expected {table} among the inputs of build.ninja; ninja gives {inputs}")
            facts, promise = elf(program), PROMISES[triple]
            loaded = sorted({a for t, a in zip(facts["segments"], facts["segment_align"]) if t == PT_LOAD}) \
                if facts else None
            arm = arm_cpu_arch(facts["contents"].get(".ARM.attributes", b""), "<" if facts["little_endian"] else ">") \
                if facts and "arm_arch" in promise else None
            checks.equal(f"{triple}: the ELF file that it promises", "class, byte order, machine, flags, p_align, "
                         "Tag_CPU_arch", (promise["bits"], promise["little_endian"], promise["machine"],
                                          hex(promise["flags"]), [promise["align"]], promise.get("arm_arch")),
                         (facts["bits"], facts["little_endian"], facts["machine"], hex(facts["flags"]), loaded, arm)
                         if facts else None)
            # What the tree's tests run the program on, as its configure cached it.
            cached = re.findall(r"^CROSS_CPU:\w+=(.*)$", open(os.path.join(tree, "CMakeCache.txt"),
                                                                encoding="utf-8").read(), re.M)
            checks.equal(f"{triple}: its tests run on the processor that it promises", "CROSS_CPU",
                         [promise["cpu"]], cached)
            emulator = emulator_of(row, promise["cpu"])
            if emulator is None and row["qemu"]:
                # A qemu that its package, installed, does not hold is the table's fault.
                status = run(["dpkg-query", "-W", "-f=${Status}", row["qemu_package"]])[0]
                checks.true(f"{triple}: {row['qemu']} is installed where its package {row['qemu_package']} is",
                            not status.startswith(b"install ok"),
                            f"{row['qemu_package']} is installed, but neither {row['qemu']}-static nor {row['qemu']} "
                            "is on PATH")
            if emulator is None and row["qemu"] and required:
                checks.fail(f"{triple}: runs under {row['qemu']}", f"{row['qemu']} is not installed "
                            f"({row['qemu_package']})")
                continue
            if emulator is None:
                print(f"built, not run: {triple}: " + (row.get("no_emulator") or f"{row['qemu']} is not installed "
                                                       f"({row['qemu_package']})"))
                continue
            checks.result(f"{triple}: under {' '.join(os.path.basename(a) for a in emulator)}, the line and "
                          "exit status 0", (expected, b"", 0), run([*emulator, program]))


def every_target_asked(checks, args):
    """What EVERY_TARGET asks of every-target, on a PATH with armel's compiler alone among the
    table's: left empty, the others are reported as not built and it passes; "required", each is a
    failure, and so is armel's run where its qemu is hidden; any other value is refused before
    anything is built."""
    o = parse_source(args)
    kept = "arm-linux-gnueabi"
    if not shutil.which(f"{kept}-g++"):
        checks.skip(f"{kept}-g++ is not installed")
        checks.ok("nothing to build")
        return
    others = sorted(set(TARGETS) - {kept})
    # (value, whether qemu is hidden, the status, lines that it must print)
    cases = [("", False, 0, [f"not built: {t}," for t in others]),
             ("required", True, 1, [f"FAIL  every-target: {t}: its cross compiler is installed" for t in others]
              + [f"FAIL  every-target: {kept}: runs under qemu-arm"]),
             ("yes", False, 1, [f"FAIL  every-target: {EVERY_TARGET} is empty or required"])]
    for n, (value, no_qemu, status, lines) in enumerate(cases):
        hidden = tuple(f"{t}-g++" for t in others) + (("qemu-arm",) if no_qemu else ())
        folder, _ = path_without(os.path.join(tempfile.gettempdir(), f"path-{n}"), hidden)
        out, err, got = run([sys.executable, "-B", os.path.abspath(__file__), "every-target", f"--cmake={o.cmake}",
                             f"--source={o.source}", "--"], env=clean_env(PATH=folder, **{EVERY_TARGET: value}),
                            timeout=1800)
        said = (out + err).decode(errors="replace")
        checks.equal(f"{EVERY_TARGET}={value!r}: every-target's status", "status", describe_status(status),
                     describe_status(got))
        missing = [line for line in lines if line not in said]
        checks.true(f"{EVERY_TARGET}={value!r}: what it reports", not missing,
                    f"expected the lines starting {missing}; it said:\n{said}")
    checks.true("a refused value builds nothing", "builds" not in said, f"it said:\n{said}")


def compile_command(tree):
    """The command that compiles the program in tree, from its compile_commands.json ("" if none)."""
    path = os.path.join(tree, "compile_commands.json")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return next((c["command"] for c in json.load(f) if c["file"].endswith("helloworld.cpp")), "")


def link_flags(tree):
    """The link flags of the program in tree's build.ninja, a line each ("" if none)."""
    path = os.path.join(tree, "build.ninja")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return "\n".join(line.strip() for line in f if line.strip().startswith("LINK_FLAGS ="))


def ctest_text(tree):
    path = os.path.join(tree, "tests", "CTestTestfile.cmake")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def requests(checks, args):
    """Whatever a target's row of the table says (no emulator, musl flags, link flags), every request
    of a configure is carried out or refused in words that name it: a table of target and request.
    A request that only a finished configure can show carried out is checked so where the target's
    compiler is here, and otherwise only for not being refused."""
    o = parse_source(args)
    rows = sorted(TARGETS.items())
    untested_triple = next((t for t, row in rows if not row["qemu"]), None)
    musl_flagged = sorted((t for t, row in rows if row.get("musl_flags")), key=lambda t: not shutil.which(f"{t}-g++"))
    linked = sorted((t for t, row in rows if row.get("link_flags")), key=lambda t: not shutil.which(f"{t}-g++"))
    emulator = shutil.which("env")
    # (case, triple (None: the build machine's own tree), settings, what it must say (None: nothing
    # of a refusal), the variable that a refusal must not leave in the cache, and what shows the
    # request carried out in the configured tree (a reader of it and what it must hold), or None)
    cases = []
    if untested_triple:
        x = untested_triple
        cases += [
            (f"{x}, whose row has no emulator: -DCROSS_CPU", x, ["-DCROSS_LIBC=glibc", "-DCROSS_CPU=pentium4",
                                                                 "-DBUILD_TESTING=OFF"],
             f"CROSS_CPU=pentium4 names the processor that the emulator runs the tests on, but no emulator runs {x}'s "
             "programs", "CROSS_CPU", None),
            (f"{x}: the tests asked for, without an emulator", x, ["-DCROSS_LIBC=glibc", "-DBUILD_TESTING=ON"],
             f"No tests for {x}: {TARGETS[x]['no_emulator']}", None, None),
            (f"{x}: -DCMAKE_CROSSCOMPILING_EMULATOR with the tests", x,
             ["-DCROSS_LIBC=glibc", "-DBUILD_TESTING=ON", f"-DCMAKE_CROSSCOMPILING_EMULATOR={emulator}"], None, None,
             (ctest_text, [f'"{emulator}"'])),
            (f"{x}: -DCROSS_CPU with -DCMAKE_CROSSCOMPILING_EMULATOR", x,
             ["-DCROSS_LIBC=glibc", "-DBUILD_TESTING=ON", f"-DCMAKE_CROSSCOMPILING_EMULATOR={emulator}",
              "-DCROSS_CPU=pentium4"], None, None, (ctest_text, [f'"{emulator}" "-cpu" "pentium4"'])),
            (f"{x} with glibc: -DCROSS_MUSL", x, ["-DCROSS_LIBC=glibc", "-DCROSS_MUSL=package", "-DBUILD_TESTING=OFF"],
             "CROSS_MUSL=package: what only a build with musl reads", "CROSS_MUSL", None),
        ]
    glibc = ["-DCROSS_LIBC=glibc", "-DBUILD_TESTING=OFF"]
    cases += [
        ("arm-linux-gnueabi with glibc: -DCROSS_MUSL", "arm-linux-gnueabi", glibc + ["-DCROSS_MUSL=source"],
         "CROSS_MUSL=source: what only a build with musl reads", "CROSS_MUSL", None),
        ("arm-linux-gnueabi with glibc: -DCROSS_MUSL_UPDATE=ON", "arm-linux-gnueabi",
         glibc + ["-DCROSS_MUSL_UPDATE=ON"],
         "CROSS_MUSL_UPDATE=ON: what only a build with musl reads", "CROSS_MUSL_UPDATE", None),
        ("arm-linux-gnueabi with glibc: -DCROSS_MUSL_SOURCE_DIR", "arm-linux-gnueabi",
         glibc + ["-DCROSS_MUSL_SOURCE_DIR=/nowhere"], "CROSS_MUSL_SOURCE_DIR=/nowhere", "CROSS_MUSL_SOURCE_DIR", None),
        ("the build machine's tree: -DCROSS_MUSL", None, ["-DCROSS_MUSL=source", "-DBUILD_TESTING=OFF"],
         "CROSS_MUSL=source: what only a build with musl reads", "CROSS_MUSL", None),
        ("the build machine's tree: -DCROSS_MUSL_UPDATE=ON", None, ["-DCROSS_MUSL_UPDATE=ON", "-DBUILD_TESTING=OFF"],
         "CROSS_MUSL_UPDATE=ON: what only a build with musl reads", "CROSS_MUSL_UPDATE", None),
        ("the build machine's tree: -DCROSS_CPU", None, ["-DCROSS_CPU=pentium4", "-DBUILD_TESTING=OFF"],
         "CROSS_CPU=pentium4 names the processor that the emulator runs the tests on, but", "CROSS_CPU", None),
    ]
    # The user's compile and link flags, on rows whose own flags must hold with them: the compile
    # command keeps musl's headers alone and the row's musl flags, the link the row's link flags.
    for triple in musl_flagged[:1] + ["arm-linux-gnueabi"]:
        wanted = ["-O1", "-nostdinc", *TARGETS[triple].get("musl_flags", [])]
        cases.append((f"{triple} with musl: -DCMAKE_CXX_FLAGS", triple,
                      ["-DCROSS_LIBC=musl", "-DBUILD_TESTING=OFF", "-DCMAKE_CXX_FLAGS=-O1",
                       "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"], None, None, (compile_command, wanted)))
    for triple in linked[:1]:
        wanted = ["-Wl,--build-id=none", *TARGETS[triple]["link_flags"]]
        cases.append((f"{triple} with musl: -DCMAKE_EXE_LINKER_FLAGS", triple,
                      ["-DCROSS_LIBC=musl", "-DBUILD_TESTING=OFF", "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--build-id=none"],
                      None, None, (link_flags, wanted)))

    with tempfile.TemporaryDirectory() as tmp:
        def one(n, case):
            name, triple, settings = case[:3]
            tree = os.path.join(tmp, str(n))
            given = ["-GNinja", *settings] if triple is None else [
                s for s in cross_settings(o, triple, *settings) if s != "-DCROSS_LIBC=musl"] + [
                s for s in settings if s == "-DCROSS_LIBC=musl"]
            return tree, run([o.cmake, "-S", o.source, "-B", tree, *given],
                             env=clean_env(XDG_CACHE_HOME=os.path.join(tmp, "cache")), timeout=600)

        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            results = list(pool.map(lambda nc: one(*nc), enumerate(cases)))
        for (name, triple, settings, words, kept, carried), (tree, got) in zip(cases, results):
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            if words is not None:
                checks.true(f"{name}: said, naming it", words in said, f"expected {words!r}; it said:\n{said}")
            if kept:
                cache = os.path.join(tree, "CMakeCache.txt")
                text = open(cache, encoding="utf-8").read() if os.path.exists(cache) else ""
                checks.true(f"{name}: refused, the configure stops and the cache keeps no {kept}",
                            got[2] == 1 and not re.search(rf"^{kept}:", text, re.M),
                            f"status {describe_status(got[2])}; cached: {re.findall(rf'^{kept}:.*$', text, re.M)}")
                continue
            if carried is None:
                continue
            compiler = triple is None or shutil.which(f"{triple}-g++")
            refusals = [w for w in ("names the processor", "what only a build with musl reads", "No tests for")
                        if w in said]
            checks.true(f"{name}: not refused", not refusals, f"it said {refusals}:\n{said}")
            if not compiler:
                checks.skip(f"{triple}-g++ is not installed, so a tree for {triple} cannot be configured")
                continue
            reader, wanted = carried
            text = reader(tree)
            checks.true(f"{name}: carried out", got[2] == 0 and all(w in text for w in wanted),
                        f"status {describe_status(got[2])}; expected {wanted} in what {reader.__name__} reads: "
                        f"{text!r}; it said:\n{said}")


def holds(listed, wanted):
    """Whether a package's files (dpkg -L) hold what it is there for: a path as it is named, or a
    program, in a folder of programs, by any of its names."""
    names = [wanted] if isinstance(wanted, str) else wanted
    return any(path in names or (os.path.basename(os.path.dirname(path)) in ("bin", "sbin")
                                 and os.path.basename(path) in names) for path in listed)


def package_contents():
    """bringing(package, wanted): the installed package that holds wanted (holds()), of package
    and of those that it depends on, nearest first, as installing package brings them; None if
    none does. contents(package): its files (dpkg -L), None if it is not installed. Both cached."""
    known = {}

    def contents(package):
        if package not in known:
            status = run(["dpkg-query", "-W", "-f=${Status}", package])[0]
            known[package] = run(["dpkg", "-L", package])[0].decode().split() \
                if status.startswith(b"install ok") else None
        return known[package]

    def bringing(package, wanted):
        queue, seen = [package], {package}
        while queue:
            name = queue.pop(0)
            if contents(name) is None:
                continue
            if holds(contents(name), wanted):
                return name
            depends = run(["dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}", name])[0].decode()
            for alternative in re.findall(r"[^,|]+", depends):
                words = alternative.split()
                dependency = words[0].split(":")[0] if words else ""
                if dependency and dependency not in seen:
                    seen.add(dependency)
                    queue.append(dependency)
        return None
    return contents, bringing


def advised(o, tmp, n, settings):
    """What a configure with only bash on PATH (musl's decision is a bash script) names as
    missing: (name, Debian package) of each."""
    bare, ignored = path_without(os.path.join(tmp, f"bare-{n}"), "")
    os.symlink(shutil.which("bash"), os.path.join(bare, "bash"))
    out, err, _ = run([o.cmake, "-S", o.source, "-B", os.path.join(tmp, f"tree-{n}"), *ignored, *settings],
                      env=clean_env(PATH=bare), timeout=120)
    return re.findall(r"^    (\S+), for .*: Debian package (\S+)$", (out + err).decode(errors="replace"), re.M)


def package_files(checks, args):
    """Every package that the build names, in its advice and its tables, brings on this machine
    what it is named for, in its own files or in those of a package that it depends on (dpkg -L):
    each target's qemu_package its qemu (as the toolchain file looks for it, NAME-static or NAME),
    the packages of its compilers (cmake/modules/compilers.cmake's decision) its <triple>-g++ and
    <triple>-gcc, its musl-dev:<deb> the libc.a that the build takes from there, and each package
    that a configure lacking everything names (the build machine's tools for the tests, Ninja, a
    cross build's compiler, linker and qemu, and what makes musl from a fetched source) the program
    it names. A package not installed here is skipped, by name; with EVERY_TARGET=required (CI,
    having installed every target's compilers and qemu) a target's compiler or qemu package not
    installed is a failure, and any other only named."""
    o = parse_source(args)
    required = os.environ.get(EVERY_TARGET, "") == "required"
    # (package, what it must hold, whether CI installs it, what names it)
    rows = []
    for triple, row in sorted(TARGETS.items()):
        if row["qemu"]:
            rows.append((row["qemu_package"], [f"{row['qemu']}-static", row["qemu"]], True,
                         f"{triple}'s qemu_package"))
        said = run([o.cmake, f"-DCOMPILER_NAME={triple}-g++", f"-DCOMPILER_TRIPLE={triple}", "-P",
                    os.path.join(o.source, "cmake", "scripts", "compiler-packages.cmake")])
        said = (said[0] + said[1]).decode(errors="replace")
        for what, package in re.findall(r"^(?:package|c: (\S+)): (\S+)$", said, re.M):
            rows.append((package, what or f"{triple}-g++", True, f"the package of {what or f'{triple}-g++'}"))
    # The folder of Debian's musl-dev for each target, as the build takes it (cmake/modules/musl.cmake).
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "musl-folders.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"foreach(CROSS_TRIPLE IN ITEMS {' '.join(sorted(TARGETS))})\n"
                    f"  include(\"{os.path.join(o.source, 'cmake', 'modules', 'musl.cmake')}\")\n"
                    "  message(\"${CROSS_TRIPLE} ${CROSS_MUSL_PACKAGE_LIBRARY_DIR}\")\nendforeach()\n")
        folders = dict(re.findall(r"^(\S+) (\S+)$", b"".join(run([o.cmake, "-P", script])[:2]).decode(), re.M))
        for triple, row in sorted(TARGETS.items()):
            if checks.true(f"{triple}: the build names the folder of its musl-dev", triple in folders,
                           f"{script} gave {folders}"):
                rows.append((f"musl-dev:{row['deb']}", f"{folders[triple]}/libc.a", False, f"{triple}'s musl"))
        ninja = shutil.which("ninja")
        host = ["-GNinja", "-DBUILD_TESTING=ON", "-DHELLOWORLD_STATIC=ON", "-DCMAKE_CXX_COMPILER=g++"]
        cross = ["-GNinja", "-DBUILD_TESTING=ON", f"-DCMAKE_TOOLCHAIN_FILE={o.source}/cmake/cross-linux.cmake",
                 "-DCROSS_TRIPLE=arm-linux-gnueabi", "-DCROSS_LIBC=musl", "-DCROSS_MUSL=source"]
        found = advised(o, tmp, 0, ["-GNinja"])
        found += advised(o, tmp, 1, host + [f"-DCMAKE_MAKE_PROGRAM={ninja}"])
        found += advised(o, tmp, 2, cross + [f"-DCMAKE_MAKE_PROGRAM={ninja}"])
        checks.true("a configure with nothing on PATH names what it lacks, with packages",
                    {"ninja", "python3", "g++", "arm-linux-gnueabi-g++", "qemu-arm", "make"} <= {n for n, _ in found},
                    f"it named {found}")
        rows += [(package, name, False, "the configure's advice") for name, package in found]
    contents, bringing = package_contents()
    absent, done = set(), set()
    for package, wanted, in_ci, why in rows:
        if (package, str(wanted)) in done:
            continue
        done.add((package, str(wanted)))
        if contents(package) is None:
            if required and in_ci:
                checks.fail(f"{package} ({why}) is installed", f"{package} is not installed")
            else:
                absent.add(package)
            continue
        held = bringing(package, wanted)
        checks.true(f"{package} ({why}) brings {wanted if isinstance(wanted, str) else ' or '.join(wanted)}"
                    + (f" (in {held})" if held and held != package else ""), held,
                    f"neither {package} nor an installed package that it depends on holds it (dpkg -L); "
                    f"{package} holds " + " ".join(p for p in contents(package) if "/bin/" in p or p.endswith(".a"))[:2000])
    # With every target's packages required, the rest not installed (musl-dev of the targets whose
    # musl is made from source) are not asked for: said, not a skip, so that CI skips nothing it asks.
    if absent and required:
        print("not installed, and not required, so not looked into: " + ", ".join(sorted(absent)))
    elif absent:
        checks.skip("not installed here, so not looked into: " + ", ".join(sorted(absent)))


if __name__ == "__main__":
    main({"refused": refused, "every-target": every_target, "install-line": install_line,
          "every-target-asked": every_target_asked, "untested": untested, "requests": requests,
          "package-files": package_files})
