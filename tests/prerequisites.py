#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a configure which lacks something names all of it before it tries the compiler,
each with its Debian package, and one apt-get line that installs what the release can install.

usage: prerequisites.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import concurrent.futures
import os
import re
import shutil
import tempfile
import time

from commands import LOCKED
from harness import describe_status, main, parse_source, parse_tree, run
from promises import TARGETS
from trees import clean_env, elsewhere, other_user, user_env, without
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
    packaging_tools(checks, o)


def packaging_tools(checks, o):
    """A tree without the tests builds without dpkg-dev, which only its packaging needs: its
    configure passes and names the package for the packaging, whose cpack then stops, naming it."""
    case = "a tree without the tests, without dpkg-gencontrol"
    path, ignored = path_without(os.path.join(tempfile.gettempdir(), "without-dpkg-gencontrol"), "dpkg-gencontrol")
    env = clean_env(PATH=path)
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        got = run([o.cmake, "-S", o.source, "-B", tree, "-DBUILD_TESTING=OFF", *ignored], env=env, timeout=600)
        said = (got[0] + got[1]).decode(errors="replace")
        if not checks.equal(f"{case}: configures", "status", 0, got[2]):
            print(said)
            return
        checks.true(f"{case}: the configure names dpkg-dev for the packaging",
                    re.search(r"dpkg-gencontrol.*Debian package dpkg-dev", said), said)
        if not checks.equal(f"{case}: builds", "status", 0, run([o.cmake, "--build", tree], env=env, timeout=600)[2]):
            return
        cpack = os.path.join(os.path.dirname(o.cmake), "cpack")
        got = run([cpack, "--config", os.path.join(tree, "CPackConfig.cmake"), "-B", os.path.join(tmp, "out")],
                  env=env, cwd=tree, timeout=600)
        said = (got[0] + got[1]).decode(errors="replace")
        checks.true(f"{case}: cpack stops and names dpkg-dev", got[2] != 0 and "dpkg-dev" in said,
                    f"exit status {got[2]}; it said:\n{said}")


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


# What a system call trace shows of a try at the network: a connect or a send to an IPv4 or IPv6
# address (a DNS lookup's is one, to the name server), or to the local resolver's socket. A local
# socket of anything else (the name service cache) is no network.
NETWORK_CALL = re.compile(r"\b(?:connect|sendto|sendmsg)\(.*(?:AF_INET6?\b|/run/systemd/resolve/)")


def musl_stand_in(folder, triple):
    """An unpacked musl source package whose configure and Makefile stand in for musl's: its build
    installs Debian's musl-dev of the triple, in a second rather than musl's minute. What is under
    test is which paths of the configure touch the network, not musl's build."""
    tuple_ = triple.replace("-gnu", "-musl")
    os.makedirs(os.path.join(folder, "debian"))
    for name, text in [("debian/changelog", "musl (1.2.3-1) unstable; urgency=medium\n"),
                       ("debian/copyright", "Files: *\nCopyright: the musl authors\nLicense: MIT\n"),
                       ("configure", "#!/bin/sh\nln -sf \"$(dirname \"$0\")/Makefile\" Makefile\n"),
                       ("Makefile", f"all:\ninstall:\n\tmkdir -p $(DESTDIR)/lib\n\tcp -R /usr/include/{tuple_} "
                        f"$(DESTDIR)/include\n\tcp -R /usr/lib/{tuple_}/. $(DESTDIR)/lib/\n")]:
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


def no_network(checks, args):
    """Every path of the configure and of its advice, as root and as an ordinary user, in a network
    namespace of its own, where every connection fails at once, and traced: only a path that must
    fetch musl's source (none fetched or named) or is asked to (CROSS_MUSL_UPDATE=ON) may try the
    network; every path succeeds or says what it needs, without hanging; and the advice never asks apt
    to read its lists (in a world of fake package tools, which log every call)."""
    o = parse_source(args)
    strace = shutil.which("strace")
    if not strace:
        checks.skip("strace is not installed (Debian's package strace), so no connection can be watched")
        checks.ok("nothing to watch with")
        return
    root = os.geteuid() == 0
    # A namespace of its own, whose network has no interface up: root's own; anyone else's with
    # the same user inside, so that the configure sees who it is.
    isolate = ["unshare", "-n"] if root else ["unshare", "-c", "-n"]
    if run([*isolate, "true"])[2] != 0:
        isolate = []
        checks.skip("unshare cannot make a network namespace here (util-linux's unshare, and the kernel's "
                    "namespaces): connections are only watched, and the paths that fetch are left out")
    # A target whose compiler and Debian's musl-dev are here, for the paths that link musl; and one
    # whose musl-dev is not, for the advice (which names its compiler too where that is missing).
    here = [t for t in sorted(TARGETS, key=lambda t: t != "arm-linux-gnueabi") if shutil.which(f"{t}-g++")]
    with_musl = next((t for t in here if os.path.exists(f"/usr/lib/{t.replace('-gnu', '-musl')}/libc.a")), None)
    without_musl = next((t for t, _ in CROSS_TRIPLES if not os.path.exists(
        f"/usr/lib/{t.replace('-gnu', '-musl')}/libc.a")), None)
    if with_musl is None:
        checks.skip("no target has both its cross compiler and Debian's musl-dev here: the paths that link musl "
                    "are left out")
    users = [("root", None)] if root else []
    nobody = other_user()
    users.append(("a user", nobody))
    if not root:
        checks.skip("not run as root: the paths as root are left out")

    with tempfile.TemporaryDirectory() as tmp:
        # (case, settings, the programs left off PATH (None: none), a world of fake package tools (None: the real
        # ones), what the user's musl cache holds first ("source": a source fetched before), whether
        # it may fetch, its exit status, and words it must say)
        native = ["-GNinja", "-DHELLOWORLD_STATIC=ON"]
        cases = [("the build machine's tree, everything present, with the tests", native + ["-DBUILD_TESTING=ON"],
                  None, None, None, False, 0, "Build files have been written")]
        cases.append(("the build machine's tree, without Ninja", native, ("ninja", "samu"), None, None, False, 1,
                      "ninja, for building with the Ninja generator: Debian package ninja-build"))
        cases.append(("the build machine's tree, without the tests' programs", native + ["-DBUILD_TESTING=ON"],
                      ("strace", "shellcheck", "lintian"), None, None, False, 1,
                      "strace, for tracing the program's system calls in the tests"))
        if with_musl:
            cross = ["-GNinja", "-DCMAKE_TOOLCHAIN_FILE={source}/cmake/cross-linux.cmake",
                     f"-DCROSS_TRIPLE={with_musl}", "-DCROSS_LIBC=musl", "-DBUILD_TESTING=OFF"]
            named = "-DCROSS_MUSL_SOURCE_DIR={stand_in}"
            cases += [
                (f"{with_musl}, Debian's musl-dev", cross + ["-DCROSS_MUSL=package"], None, None, None, False, 0,
                 "musl: Debian's musl-dev"),
                (f"{with_musl}, musl chosen by default (auto)", cross, None, None, None, False, 0,
                 "musl: Debian's musl-dev"),
                (f"{with_musl}, musl made from the source fetched before", cross + ["-DCROSS_MUSL=source"], None, None,
                 "source", False, 0, "the source fetched before, musl 1.2.3-1"),
                (f"{with_musl}, musl made from a source folder named", cross + ["-DCROSS_MUSL=source", named], None,
                 None, None, False, 0, "as given in CROSS_MUSL_SOURCE_DIR"),
                (f"{with_musl}, a source folder named, CROSS_MUSL_UPDATE=ON", cross + [named, "-DCROSS_MUSL_UPDATE=ON"],
                 None, None, None, False, 0, "CROSS_MUSL_UPDATE=ON updates only a fetched source"),
                (f"{with_musl}, its compiler missing", cross + ["-DCROSS_MUSL=package"], f"{with_musl}-", None, None,
                 False, 1, f"{with_musl}-g++, for compiling the program"),
                (f"{with_musl}, musl made from source without make", cross + ["-DCROSS_MUSL=source"], ("make", "gmake"),
                 None, None, False, 1, "make, for building musl from its source"),
            ]
            if isolate:
                cases += [
                    (f"{with_musl}, musl made from source, none fetched: it must fetch",
                     cross + ["-DCROSS_MUSL=source"], None, None, None, True, 1, "Check the network or the proxy"),
                    (f"{with_musl}, the source fetched before, CROSS_MUSL_UPDATE=ON: asked to fetch",
                     cross + ["-DCROSS_MUSL=source", "-DCROSS_MUSL_UPDATE=ON"], None, None, "source", True, 0,
                     "could not check"),
                ]
        if without_musl:
            arch = TARGETS[without_musl]["deb"]
            advice = ["-GNinja", "-DCMAKE_TOOLCHAIN_FILE={source}/cmake/cross-linux.cmake",
                      f"-DCROSS_TRIPLE={without_musl}", "-DCROSS_LIBC=musl", "-DCROSS_MUSL=package",
                      f"-DCPACK_DEBIAN_PACKAGE_ARCHITECTURE={arch}", "-DBUILD_TESTING=OFF"]
            libc = f"/usr/lib/{without_musl.replace('-gnu', '-musl')}/libc.a, for the C library"
            cases += [
                (f"{without_musl}, Debian's musl-dev asked for and missing, with this machine's apt", advice, None,
                 None, None, False, 1, libc),
                (f"{without_musl}, Debian's musl-dev asked for, dpkg without {arch}", advice, None,
                 {"foreign": [], "lists": {}}, None, False, 1, f"dpkg --add-architecture {arch}, then apt-get update"),
                (f"{without_musl}, Debian's musl-dev asked for, dpkg with {arch} but apt without it", advice, None,
                 {"foreign": [arch], "lists": {}}, None, False, 1,
                 "or configure with -DCROSS_MUSL=source or -DCROSS_MUSL=auto"),
            ]

        def one(user_name, user, own, source, n, case):
            name, settings, hide, world, cached, may_fetch, status, words = case
            folder = os.path.join(own, str(n))
            os.makedirs(folder)
            # A home of the case's own, whoever runs it, so that no musl cache but the case's is seen.
            env = clean_env(**{**user_env(folder, user), "HOME": folder,
                               "XDG_CACHE_HOME": os.path.join(folder, "cache")})
            os.makedirs(env["TMPDIR"])
            stand_in = os.path.join(folder, "stand-in")
            musl_stand_in(stand_in, with_musl or "none")
            if cached:
                fetched = os.path.join(env["XDG_CACHE_HOME"], "helloworld", "musl", "source", "musl-1.2.3-1")
                shutil.copytree(stand_in, fetched, symlinks=True)
                with open(fetched + ".fetched", "w", encoding="ascii") as f:
                    f.write("musl 1.2.3-1 from http://deb.debian.org/debian bookworm\n")
            given = [s.format(source=source, stand_in=stand_in) for s in settings]
            if hide:
                env["PATH"], ignored = path_without(os.path.join(folder, "path"), hide)
                given += ignored
            read = None
            if world is not None:
                fake, read, _ = fake_apt(os.path.join(folder, "world"), {"uid": user.pw_uid if user else os.getuid(),
                                                                         "archive": {}, **world}, env["PATH"])
                env.update(PATH=fake["PATH"], FAKE_APT=fake["FAKE_APT"])
            if user is not None:
                for top, folders, files in os.walk(folder):
                    for entry in [top] + [os.path.join(top, e) for e in folders + files]:
                        os.lchown(entry, user.pw_uid, user.pw_gid)
            log = os.path.join(tmp, f"trace-{user_name.replace(' ', '-')}-{n}")
            as_user = [] if user is None else ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                                               "--clear-groups", "--"]
            started = time.monotonic()
            got = run([*isolate, strace, "-f", "-qq", "-e", "trace=connect,sendto,sendmsg", "-o", log, *as_user,
                       o.cmake, "-S", source, "-B", os.path.join(folder, "tree"), *given], env=env, cwd=folder,
                      timeout=300)
            took = time.monotonic() - started
            with open(log, encoding="utf-8", errors="replace") as f:
                tried = [line.strip() for line in f if NETWORK_CALL.search(line)]
            logged = [c for c in read()["log"] if "update" in c] if read else []
            return name, user_name, may_fetch, status, words, got, took, tried, logged

        results = []
        for user_name, user in users:
            with elsewhere(o.source, user, "source") as (own, source, _):
                with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
                    results += list(pool.map(lambda nc: one(user_name, user, own, source, *nc), enumerate(cases)))
        for name, user_name, may_fetch, status, words, got, took, tried, logged in results:
            case = f"{name}, as {user_name}"
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            checks.true(f"{case}: ends with status {status}, saying {words!r}", got[2] == status and words in said,
                        f"it ended with {describe_status(got[2])} after {took:.0f} s and said:\n{said}")
            if may_fetch:
                # The fetch that the path must make is seen, so the watch sees a fetch where there is one.
                checks.true(f"{case}: tries the network, to fetch", tried, "no connection tried was seen")
            else:
                checks.true(f"{case}: tries no network", not tried and not logged,
                            f"connections tried: {tried[:5]}; apt asked to read lists: {logged}")


if __name__ == "__main__":
    main({"prerequisites": prerequisites, "prerequisites-machine": prerequisites_machine, "no-network": no_network})
