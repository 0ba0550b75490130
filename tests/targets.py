#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The targets of the table (cmake/targets.json): a triple outside it, or one that it refuses, is
refused at once; and every target whose cross compiler is installed builds a program that says
its line under the target's qemu.

usage: targets.py GROUP --cmake=CMAKE --source=SOURCE --
"""

import concurrent.futures
import os
import re
import shutil
import tempfile
import time

from common import (DATES, PINNED, PROMISES, PT_LOAD, REFUSED, TARGETS, arm_cpu_arch, build_machine, clean_env,
                    describe_status, elf, line_for, main, parse_source, run)

# The longest that a refusal may take: it must come before anything is looked for or built.
REFUSAL_SECONDS = 5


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


def emulator_of(row, cpu):
    """The command that runs the target's programs: the table's qemu, on the processor cpu; None
    where none can."""
    if not row["qemu"]:
        return None
    found = shutil.which(f"{row['qemu']}-static") or shutil.which(row["qemu"])
    if not found:
        return None
    return [found, "-cpu", cpu] if cpu else [found]


def build_for(o, triple, tmp):
    """Configures and builds the program for triple in a tree of its own: (the program, None), or
    (None, what failed, with the output)."""
    tree = os.path.join(tmp, triple)
    env = clean_env(SOURCE_DATE_EPOCH=PINNED)
    got = run([o.cmake, "-S", o.source, "-B", tree, *cross_settings(o, triple, "-DBUILD_TESTING=OFF",
                                                                    "-DCMAKE_BUILD_TYPE=Release")],
              env=env, timeout=1800)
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
    of its build date and exits 0. A target whose compiler is absent is
    reported as not built, one that no qemu runs as not run; neither is a failure."""
    o = parse_source(args)
    # The package's architecture is Debian's name for the triple, which dpkg knows without a
    # compiler for it: every row, built here or not.
    for triple, row in sorted(TARGETS.items()):
        named = run(["dpkg-architecture", "-t", triple, "-qDEB_HOST_ARCH"])[0].decode().strip()
        checks.equal(f"{triple}: the Debian architecture that dpkg gives it", "architecture", named, row["deb"])
    installed = [t for t in TARGETS if shutil.which(f"{t}-g++")]
    for triple in sorted(set(TARGETS) - set(installed)):
        print(f"not built: {triple}, whose cross compiler {triple}-g++ is not installed (g++-{triple})")
    if not checks.true("at least one target's cross compiler is installed", installed,
                       "no target of the table has its cross compiler installed"):
        return
    expected = line_for(DATES[PINNED])
    with tempfile.TemporaryDirectory() as tmp:
        # Each build is one compiler process at a time, but musl made from its source builds on every core.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            builds = dict(zip(installed, pool.map(lambda t: build_for(o, t, tmp), installed)))
        for triple in installed:
            row, (program, failed) = TARGETS[triple], builds[triple]
            if not checks.true(f"{triple}: builds", program, failed):
                continue
            # The toolchain file reads the table, which CMake does not see by itself: without it
            # among build.ninja's inputs, a tree would build on with a table changed since.
            tree, table = os.path.dirname(program), os.path.join(o.source, "cmake", "targets.json")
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
            if emulator is None:
                print(f"not run: {triple}: " + (row.get("no_emulator") or f"{row['qemu']} is not installed "
                                                f"({row['qemu_package']})"))
                continue
            checks.result(f"{triple}: under {' '.join(os.path.basename(a) for a in emulator)}, the line and "
                          "exit status 0", (expected, b"", 0), run([*emulator, program]))


if __name__ == "__main__":
    main({"refused": refused, "every-target": every_target, "install-line": install_line})
