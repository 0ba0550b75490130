#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a configure which lacks something names all of it before it tries the compiler,
each with its Debian package, and one apt-get line that installs what the release can install.

usage: prerequisites.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import os
import re
import tempfile

from commands import LOCKED
from harness import main, parse_source, parse_tree, run
from promises import TARGETS
from trees import clean_env, without
from fakeapt import fake_apt, path_without


# The targets of the table with their Debian architectures, those with a cross compiler in every
# release first.
CROSS_TRIPLES = sorted(((t, row["deb"]) for t, row in TARGETS.items()),
                       key=lambda pair: (pair[0] not in ("riscv64-linux-gnu", "s390x-linux-gnu"), pair[0]))


def apt_lookup():
    """known_to_apt(name, more=()): whether apt can install the package name, of the build machine's
    own architecture unless it says another: apt-cache policy shows a candidate for it (not for a
    name that only another architecture's package has, nor a virtual one). What apt knows is asked
    once for name with more, and again only for names not asked yet: apt-cache takes seconds where
    apt keeps no package cache."""
    looked_up, known = set(), set()

    def known_to_apt(name, more=()):
        if name not in looked_up:
            names = sorted({name, *more} - looked_up)
            shown = run(["apt-cache", "policy", *names])[0].decode()
            known.update(n for n, candidate in re.findall(r"^(\S+):\n +Installed: .*\n +Candidate: (\S+)$", shown, re.M)
                         if candidate != "(none)")
            looked_up.update(names)
        return name in known
    return known_to_apt


def installed(package):
    return run(["dpkg-query", "-W", "-f=${Status}", package])[0].startswith(b"install ok")


def prerequisites(checks, args):
    """A configure with the tree's own settings that lacks something names it before it tries
    the compiler, with a Debian package that the archive has, and one apt-get line that installs
    it: the compiler, and Ninja, before CMake's own search for it."""
    o = parse_tree(args)
    base = without(o.setting, "-DCMAKE_CXX_COMPILER=", "-DHELLOWORLD_STRIP=")
    known_to_apt = apt_lookup()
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
    # Ninja, from a PATH of its own that has every program but Ninja's (the names that the
    # configure looks for).
    tools, _ = path_without(os.path.join(tempfile.gettempdir(), "no-ninja"), ("ninja", "samu"))
    cases.append(("Ninja not on PATH", without(base, "-DCMAKE_MAKE_PROGRAM=", "-G") + ["-GNinja"], {"PATH": tools},
                  {"ninja": "ninja-build"}, True, ""))
    check_cases(checks, o, cases, known_to_apt)


def prerequisites_machine(checks, args):
    """What a configure on this machine lacks, whatever the tree: a target's compiler and musl, the
    compilers of x32 and of the build machine's own triple, dpkg-source for a musl fetched, and
    the host's programs for the tests, each named with a Debian package that the archive has, in
    one apt-get line that installs them all; and Debian's musl for a target only where apt can
    install it, the source otherwise."""
    o = parse_source(args)
    known_to_apt = apt_lookup()
    # A tree for the build machine: what a configure looks for before the compiler does not
    # depend on how it builds.
    native = ["-DBUILD_TESTING=OFF"]
    cases = []
    # A triple of the table whose compiler the release's archive has (Debian 14 has no MIPS cross
    # compilers) and whose musl is not installed; its compiler is made absent with a PATH of its
    # own, installed or not, since a machine may have every cross compiler.
    compilers = {f"g++-{t}" for t, _ in CROSS_TRIPLES}
    triple, arch = next(((t, a) for t, a in CROSS_TRIPLES if known_to_apt(f"g++-{t}", compilers)
                         and not os.path.exists(f"/usr/lib/{t.replace('-gnu', '-musl')}/libc.a")), CROSS_TRIPLES[0])
    hidden, ignored = path_without(os.path.join(tempfile.gettempdir(), "without-compiler"), f"{triple}-")
    cross = native + ignored
    toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={o.source}/cmake/cross-linux.cmake", f"-DCROSS_TRIPLE={triple}",
                 "-DCROSS_LIBC=musl"]
    cases.append((f"a triple whose compiler and musl are not installed, {triple}", cross + toolchain +
                  ["-DBUILD_TESTING=ON"], {"PATH": hidden},
                  {f"{triple}-g++": f"g++-{triple}", f"{triple}-ld": f"g++-{triple}", f"{triple}-gcc": f"gcc-{triple}"},
                  known_to_apt(f"g++-{triple}"), ""))
    # Triples whose compilers' packages are not named as the triples are spelt: x32's, since a
    # package's name has no underscore, and the build machine's own, whose compilers are its g++
    # and gcc. Each configured with its compiler, linker and C compiler absent, and musl made from
    # its source, so that all three are named: the tests' own names, and every package of the
    # line must be one that apt can install here.
    spelt_apart = {"x86_64-linux-gnux32": ("g++-x86-64-linux-gnux32", "gcc-x86-64-linux-gnux32")}
    machine = run(["dpkg", "--print-architecture"])[0].decode().strip()
    spelt_apart.update({t: ("g++", "gcc") for t, a in CROSS_TRIPLES if a == machine})
    for other, (cxx, cc) in sorted(spelt_apart.items()):
        path, ignored_other = path_without(os.path.join(tempfile.gettempdir(), f"without-{other}"), f"{other}-")
        cases.append((f"{other}, whose compilers are not installed", native + ignored_other +
                      [f"-DCMAKE_TOOLCHAIN_FILE={o.source}/cmake/cross-linux.cmake", f"-DCROSS_TRIPLE={other}",
                       "-DCROSS_LIBC=musl", "-DCROSS_MUSL=source"], {"PATH": path},
                      {f"{other}-g++": cxx, f"{other}-ld": cxx, f"{other}-gcc": cc}, True, ""))
    # musl made from a source that the configure fetches needs dpkg-source, named with its package.
    no_dpkg_source, ignored_too = path_without(os.path.join(tempfile.gettempdir(), "without-dpkg-source"),
                                               (f"{triple}-", "dpkg-source"))
    cases.append((f"{triple} with musl made from a fetched source, without dpkg-source",
                  cross + ignored_too + toolchain + ["-DCROSS_MUSL=source", "-DBUILD_TESTING=OFF"],
                  {"PATH": no_dpkg_source}, {f"{triple}-g++": f"g++-{triple}", "dpkg-source": "dpkg-dev"},
                  known_to_apt(f"g++-{triple}"), ""))
    # Every program that the host's configure looks for with the tests, none on PATH: each
    # named with its package, which the archive must have. The tests' own table, apart from the
    # configure's, so that a wrong package name there fails here.
    programs = {"gzip": "gzip", "strace": "strace", "groff": "groff", "man": "man-db", "clang-tidy": "clang-tidy",
                "clang-format": "clang-format", "cppcheck": "cppcheck", "shellcheck": "shellcheck",
                "pyflakes3": "pyflakes3", "git": "git", "faketime": "faketime", "dpkg-deb": "dpkg",
                "dpkg-gencontrol": "dpkg-dev", "lintian": "lintian"}
    bare, ignored_tools = path_without(os.path.join(tempfile.gettempdir(), "no-tools"), tuple(programs))
    # Static, as every tree that packages is: a shared build packages nothing, so it looks for no packaging tools.
    cases.append(("the host's programs for the tests, none on PATH",
                  native + ignored_tools + ["-DBUILD_TESTING=ON", "-DHELLOWORLD_STATIC=ON"],
                  {"PATH": bare}, programs, True, ""))
    # Debian's musl for the triple, asked for, in a world of fake package tools: apt has a
    # candidate for it; dpkg has the architecture but apt no candidate; dpkg has it not.
    musl = cross + toolchain + ["-DCROSS_MUSL=package", f"-DCPACK_DEBIAN_PACKAGE_ARCHITECTURE={arch}",
                                "-DBUILD_TESTING=OFF"]
    libc = f"/usr/lib/{triple.replace('-gnu', '-musl')}/libc.a"
    instead = "-DCROSS_MUSL=source or -DCROSS_MUSL=auto"
    for case, world, named, words in [
        ("apt can install it", {"foreign": [arch], "lists": {f"musl-dev:{arch}": "1.2.3-1"}}, f"musl-dev:{arch}", ""),
        (f"dpkg has {arch}, but the release no musl-dev for it", {"foreign": [arch], "lists": {}}, None, instead),
        (f"dpkg has no {arch}", {"foreign": [], "lists": {}}, None,
         f"(dpkg --add-architecture {arch}, then apt-get update, shows whether the release has musl-dev:{arch}); or "
         f"configure with {instead}"),
    ]:
        cases.append((f"{triple} with Debian's musl, which is not installed: {case}", musl,
                      {"PATH": hidden, "FAKE_WORLD": {"uid": 1000, "archive": {}, **world}},
                      {f"{triple}-g++": f"g++-{triple}", **({libc: named} if named else {})},
                      known_to_apt(f"g++-{triple}"), words))
    check_cases(checks, o, cases, known_to_apt)


def check_cases(checks, o, cases, known_to_apt):
    """Runs each case's configure, which must stop, naming each of its items with its package,
    before the compiler is tried, and print one apt-get line that installs them all."""
    known_to_apt("ninja-build", {p.split(":")[0] for c in cases for p in c[3].values()})
    with tempfile.TemporaryDirectory() as tmp:
        for i, (case, settings, env, items, in_archive, words) in enumerate(cases):
            world = env.pop("FAKE_WORLD", None)
            run_env = clean_env(**env)
            if world is not None:
                run_env = fake_apt(os.path.join(tmp, f"world{i}"), world, env.get("PATH"))[0]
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
            line = re.search(rf"^    (?:dpkg --add-architecture \S+ && )*{re.escape(LOCKED)} update && "
                             rf"{re.escape(LOCKED)} install -y --no-install-recommends (.+)$", said, re.M)
            packages = line.group(1).split() if line else []
            # Another architecture's package is known to apt once the line has added that architecture.
            unknown = [p for p in packages if not known_to_apt(p.split(":")[0])]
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
            # A case in a fake world whose items name no libc.a is one where apt cannot install musl-dev.
            if world is not None and not any(k.endswith("/libc.a") for k in items):
                checks.equal(f"{case}: asks for no musl-dev that apt cannot install", "musl packages", [], asked_musl)


if __name__ == "__main__":
    main({"prerequisites": prerequisites, "prerequisites-machine": prerequisites_machine})
