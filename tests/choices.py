#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what a configured tree keeps and what it follows: another triple, C library or compiler
is refused and the tree is left as it was; one input changed at a time (where musl comes from,
the processor, the build type, the date) is followed, and the tree then builds what a fresh one
builds.

usage: choices.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import glob
import os
import re
import shutil
import tempfile
import time

from harness import main, parse_tree, run
from line import PINNED
from trees import build, built, clean_env, configure, seed_cache, user_cache, without
from dates import stamps


def choices(checks, args):
    """A configure that asks an existing tree for another triple, C library or compiler (by CXX or
    by CMAKE_CXX_COMPILER) is refused, with the variable, its old and new values, how to keep the
    old one and the way out; the refused tree is left as it was, so that a plain build builds the
    old program; and the same request again is not refused."""
    o = parse_tree(args)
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


def fetched_source(checks):
    """The musl source that the tree under test fetched into the user's cache, or None after a
    failed check."""
    cache = user_cache()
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
    o = parse_tree(args)
    fetched = fetched_source(checks)
    if fetched is None:
        return
    # The compiler is left to the toolchain, as a user's preset leaves it.
    settings = without(o.setting, "-DCROSS_MUSL=", "-DCROSS_MUSL_SOURCE_DIR=", "-DCMAKE_BUILD_TYPE=", "-DCROSS_CPU=",
                       "-DCMAKE_CXX_COMPILER=", "-DHELLOWORLD_STRIP=")
    given = dict(s[2:].split("=", 1) for s in o.setting if s.startswith("-D") and "=" in s)
    with tempfile.TemporaryDirectory() as tmp:
        env = clean_env(SOURCE_DATE_EPOCH=PINNED, XDG_CACHE_HOME=os.path.join(tmp, "cache"))
        # The tree under test built musl from the fetched source with the same compiler and flags,
        # which is the entry that source a names: a copy of it starts the test's own cache.
        entry = seed_cache(checks, o.tree, os.path.join(tmp, "cache"))
        if entry is None:
            return
        top = os.path.join(tmp, "cache", "helloworld", "musl")
        # Sources b and c are copies of the fetched one whose configure and Makefile stand in for
        # musl's: their build installs the tree's musl with their own stdio.h and their own printf
        # compiled in, in a second rather than the minute of musl's whole build, which the tree
        # under test has run. What is under test is how a tree follows its source, through the
        # cache's own steps (configure, make, make install, the entry and its record).
        built_a = os.path.join(tmp, "built-a")
        shutil.copytree(entry, built_a, symlinks=True)
        configure_script = ("#!/bin/sh\n# Keeps what the Makefile needs of musl's configure options.\n"
                            "for arg; do\n  case $arg in CC=*|CROSS_COMPILE=*) echo \"${arg%%=*} = ${arg#*=}\" ;; esac\n"
                            "done >config.mak\necho \"srcdir = $(dirname \"$0\")\" >>config.mak\n"
                            "# As musl's configure, it takes the caller's CFLAGS and CPPFLAGS.\n"
                            "echo \"CFLAGS = ${CFLAGS-} ${CPPFLAGS-}\" >>config.mak\n"
                            "ln -sf \"$(dirname \"$0\")/Makefile\" Makefile\n")
        makefile = ("include config.mak\nall:\n\trm -rf built\n"
                    f"\tcp -R '{built_a}' built\n"
                    "\tcp $(srcdir)/include/stdio.h built/include/stdio.h\n"
                    # In place of the member that holds printf, whatever musl names it.
                    "\tm=$$($(CROSS_COMPILE)ar t built/lib/libc.a | grep -x 'printf\\.l\\{0,1\\}o') && "
                    "$(CC) $(CFLAGS) -Os -nostdinc -isystem built/include -c $(srcdir)/src/stdio/printf.c -o $$m && "
                    "$(CROSS_COMPILE)ar r built/lib/libc.a $$m\n"
                    "install:\n\tmkdir -p $(DESTDIR)\n"
                    "\tfor d in bin include lib; do [ ! -d built/$$d ] || cp -R built/$$d $(DESTDIR)/; done\n")

        def standing_in(source):
            for name, text in [("configure", configure_script), ("Makefile", makefile)]:
                with open(os.path.join(source, name), "w", encoding="utf-8") as f:
                    f.write(text)

        # Two sources of the same version: the fetched one, and a copy with printf patched so that
        # the program linked with it differs.
        source_a, source_b = os.path.join(tmp, "source a"), os.path.join(tmp, "source b")
        shutil.copytree(fetched, source_a, symlinks=True)
        shutil.copytree(fetched, source_b, symlinks=True)
        standing_in(source_b)
        printf = os.path.join(source_b, "src", "stdio", "printf.c")
        with open(printf, encoding="utf-8") as f:
            text = f.read()
        with open(printf, "w", encoding="utf-8") as f:
            f.write(text.replace("\tint ret;\n", "\tint ret;\n\t{ volatile int patched = 0x5eed; (void)patched; }\n", 1))
        # A third, of another version, whose stdio.h makes a C++ printf call fprintf instead: the
        # program's object differs with it.
        source_c = os.path.join(tmp, "source c")
        shutil.copytree(fetched, source_c, symlinks=True)
        standing_in(source_c)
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
            # musl's build must take nothing of the caller's flags, and a source edited in place
            # is another source.
            ("source b edited in place, configured with the caller's CFLAGS and CPPFLAGS", "edited"),
            ("an entry whose build stopped before its record", "unfinished"),
            ("a cache that others may write", "untrusted"),
            ("source b -> source c, another version with another stdio.h", {"CROSS_MUSL_SOURCE_DIR": source_c}),
            ("source c -> Debian's package", {"CROSS_MUSL": "package", "CROSS_MUSL_SOURCE_DIR": None}) if package
            else ("source c -> source a", {"CROSS_MUSL_SOURCE_DIR": source_a}),
            ("back to source a", {"CROSS_MUSL": "source", "CROSS_MUSL_SOURCE_DIR": source_a}),
            ("another libc.a in place of source a's, with an older time", "newer libc.a"),
            # Emptied on a source that stands in for musl, so that it builds again in a second.
            ("source a -> source c, as before", {"CROSS_MUSL_SOURCE_DIR": source_c}),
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
        # An entry that no tree has used for 100 days, which the next configure that builds musl prunes.
        stale = os.path.join(top, f"1.2.3-1-{given['CROSS_TRIPLE']}-{'0' * 16}")
        os.makedirs(os.path.join(stale, "lib"))
        open(os.path.join(stale, "used"), "w", encoding="ascii").close()
        for path in [os.path.join(stale, "used"), stale]:
            run(["touch", "-d", "100 days ago", path])
        for case, change in rows:
            before, times = outputs(tree), stamps(tree)
            mark = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(
                os.path.join(tree, "musl", "lib", "libc.a")))), "used")
            if change == {} and os.path.exists(mark):
                # Its last use long ago: this configure uses it again, which keeps it from pruning.
                run(["touch", "-d", "100 days ago", mark])
            arguments, run_env = [], env
            if change == "untrusted":
                os.chmod(top, 0o757)
                got = run([o.cmake, "-S", o.source, "-B", tree], env=env, timeout=600)
                os.chmod(top, 0o700)
                said = " ".join((got[0] + got[1]).decode(errors="replace").split())
                checks.true(f"{case}: the configure refuses it", got[2] == 1 and "cannot be trusted" in said
                            and f"{top} is in its path" in said, f"status {got[2]}: {said}")
                output, status = build(o, tree, build_env)
                checks.true(f"{case}: made private again, the tree builds on, the same program", status == 0
                            and outputs(tree) == before, f"status {status}:\n{output.decode(errors='replace')}")
                continue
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
            elif change == "edited":
                with open(printf, encoding="utf-8") as f:
                    text = f.read()
                with open(printf, "w", encoding="utf-8") as f:
                    f.write(text.replace("0x5eed", "0x5eee", 1))
                hostile = dict(env, CFLAGS="-fthe-callers-own-CFLAGS", CPPFLAGS="-fthe-callers-own-CPPFLAGS")
                got = run([o.cmake, "-S", o.source, "-B", tree], env=hostile, timeout=600)
                if not checks.result(f"{case}: configure", (None, None, 0), got):
                    print((got[0] + got[1]).decode(errors="replace"))
                    continue
            elif change == "unfinished":
                # As a build stopped after the install's folder was renamed into place.
                linked = os.path.dirname(os.path.dirname(os.path.realpath(os.path.join(tree, "musl", "lib",
                                                                                       "libc.a"))))
                for name in ["record", "copyright"]:
                    os.remove(os.path.join(linked, name))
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
            # Source a has the fetched source's content, so the entry of either is the other's.
            built_from = {named, fetched} if named == source_a else {named}
            checks.true(f"{case}: the tree links {origin}",
                        (record.get("source") in built_from) if named else linked.startswith("/usr/"),
                        f"it links {linked}, whose record names the source {record.get('source')!r}")
            if change == {}:
                age = time.time() - os.stat(mark).st_mtime if os.path.exists(mark) else None
                checks.true(f"{case}: the configure marks the entry used", age is not None and age < 3600,
                            f"{mark}: {'missing' if age is None else f'last used {age / 86400:.0f} days ago'}")
                checks.equal(f"{case}: neither recompiled nor relinked", "object and program times", times, stamps(tree))
            if change == "edited":
                checks.true(f"{case}: the program follows the edit", got["helloworld"] != before["helloworld"],
                            "the same program as before the edit: the tree kept the old build of source b")
            if case.startswith("source a -> source b"):
                checks.true(f"{case}: the configure that built musl pruned an entry unused for 100 days",
                            not os.path.exists(stale), f"{stale} is still there")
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
        checks.equal("the cache holds one entry for each source, source b's edit one more", "entries", 4,
                     len(entries))
        # The processor asked for is the one that the tree's own tests run the program on, as its
        # cpu test finds it.
        tested = os.path.join(tmp, "tested")
        got = configure(o, o.source, tested, env, settings + [f"-D{k}={v}" for k, v in choices.items()]
                        + ["-DBUILD_TESTING=ON", "-DCROSS_CPU=arm1176"])
        if checks.result("a tree with its tests, on -DCROSS_CPU=arm1176: configure", (None, None, 0), got) and \
                built(checks, "its program and probe: build", o, tested, env, "--target", "helloworld", "cpu-probe"):
            ctest = os.path.join(os.path.dirname(o.cmake), "ctest")
            got = run([ctest, "--test-dir", tested, "-R", "^cpu$", "--output-on-failure"],
                      env=clean_env(HELLOWORLD_EXPECTED_PRESET=None, QEMU_CPU=None), timeout=600)
            checks.true("its cpu test passes: the tests run on arm1176", got[2] == 0 and b"100% tests passed" in got[0],
                        (got[0] + got[1]).decode(errors="replace"))
        # What the builds leave in the cache: the lock and finished entries, nothing of their work.
        names = sorted(os.listdir(top)) if os.path.isdir(top) else []
        unfinished = [n for n in names if n != "lock" and not os.path.exists(os.path.join(top, n, "record"))]
        checks.true("the cache holds the lock and finished entries, and nothing else", "lock" in names
                    and not unfinished, f"{top} holds {names}")


if __name__ == "__main__":
    main({"choices": choices, "switches": switches})
