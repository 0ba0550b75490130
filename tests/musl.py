#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the cache of musl built from source: how its entries are told apart, which folders it
trusts, what it prunes, how it knows a source folder; and makes the home that another user's
builds share for a run.

usage: musl.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import argparse
import os
import pwd
import re
import shutil
import tempfile

from harness import main, parse_tree, run, split_command
from line import PINNED
from trees import clean_env, other_user


def record_option(args):
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True, help="the file that names the other user's home")
    return parser.parse_args(split_command(args)[0]).record


def other_home(checks, args):
    """Makes the home of the other user that the builds by another user share (so that it builds
    a musl from source once), and names it in the record that those tests read: a folder that only
    that user may change, below one that others may pass but not list, whose name no one can know
    before (a user could otherwise make it first). tests/run names one for all its trees
    (RUN_OTHER_HOME), in a folder of its own, which the first tree makes and the run removes; a
    tree run alone has its own, made afresh in /tmp, which the other user may reach."""
    home, user = os.environ.get("HELLOWORLD_RUN_OTHER_HOME"), other_user()
    if home:
        os.makedirs(home, exist_ok=True)
    else:
        home = os.path.join(tempfile.mkdtemp(prefix="helloworld-other.", dir="/tmp"), "home")
        os.mkdir(home)
    os.chmod(os.path.dirname(home), 0o711)
    os.chmod(home, 0o700)
    if user is not None:
        os.chown(home, user.pw_uid, user.pw_gid)
    with open(record_option(args), "w", encoding="utf-8") as f:
        f.write(home)
    checks.true(f"a home of its own for {user.pw_name if user else 'the other build'}: {home}", os.path.isdir(home),
                "it could not be made")


def other_home_gone(checks, args):
    """Removes that home, and everything the other user left in it, with its record; the run's is
    the run's to remove."""
    record = record_option(args)
    if not os.path.exists(record):
        checks.ok("no home was made, so none is removed")
        return
    with open(record, encoding="utf-8") as f:
        home = f.read()
    os.remove(record)
    if home == os.environ.get("HELLOWORLD_RUN_OTHER_HOME"):
        checks.ok(f"the run's home is kept for its other trees: {home}")
        return
    top = os.path.dirname(home)
    shutil.rmtree(top, ignore_errors=True)
    checks.true(f"{top} is removed", not os.path.exists(top), f"{top} is still there")


def cache_script(o, tmp):
    """A script that runs one of the cache's functions of cmake/modules/musl.cmake, chosen by MODE, for
    the triple TRIPLE (armel's by default)."""
    script = os.path.join(tmp, "cache.cmake")
    with open(script, "w", encoding="utf-8") as f:
        f.write('if(DEFINED TRIPLE)\n  set(CROSS_TRIPLE "${TRIPLE}")\nelse()\n  set(CROSS_TRIPLE arm-linux-gnueabi)\nendif()\n'
                f'include("{o.source}/cmake/modules/musl.cmake")\n'
                'if(DEFINED OPTIONS)\n  set(CROSS_MUSL_CONFIGURE_OPTIONS ${OPTIONS})\nendif()\n'
                'if(MODE STREQUAL "key")\n  musl_key(key VERSION "${VERSION}" CONTENT "${CONTENT}" TRIPLE "${CROSS_TRIPLE}"\n'
                '    COMPILER ${CC} COMPILER_VERSION "${CC_VERSION}" OPTIONS ${CROSS_MUSL_CONFIGURE_OPTIONS})\n'
                '  message("key: ${key}")\n'
                'elseif(MODE STREQUAL "cache")\n  musl_cache(cache)\n  message("cache: ${cache}")\n'
                'elseif(MODE STREQUAL "prune")\n  musl_prune("${CACHE}")\n'
                'elseif(MODE STREQUAL "hash")\n  musl_source_hash(sum "${FOLDER}")\n  message("hash: ${sum}")\n'
                'endif()\n')
    return script


def musl_key(checks, args):
    """A musl built from source is kept once for each source version, source content, triple,
    compiler, compiler version and set of flags: a change to any one of them names another entry
    of the cache, and the same inputs name the same entry, the compiler reached through a link too."""
    o = parse_tree(args)
    with tempfile.TemporaryDirectory() as tmp:
        script = cache_script(o, tmp)
        # Two compilers, one of the same name elsewhere, and a folder of links, as a PATH of links or
        # /bin on merged /usr has.
        compilers, links, elsewhere = (os.path.join(tmp, *d) for d in [("usr", "bin"), ("bin",), ("opt", "bin")])
        for folder in [compilers, links, elsewhere]:
            os.makedirs(folder)
        for folder, name in [(compilers, "arm-linux-gnueabi-gcc-12"), (compilers, "arm-linux-gnueabi-gcc-13"),
                             (elsewhere, "arm-linux-gnueabi-gcc-12")]:
            open(os.path.join(folder, name), "w").close()
        os.symlink(os.path.join(compilers, "arm-linux-gnueabi-gcc-12"), os.path.join(compilers, "arm-linux-gnueabi-gcc"))
        os.symlink(os.path.join("..", "usr", "bin", "arm-linux-gnueabi-gcc"), os.path.join(links, "arm-linux-gnueabi-gcc"))

        def key(**changes):
            given = dict({"TRIPLE": "arm-linux-gnueabi", "VERSION": "1.2.3-1",
                          "CC": os.path.join(compilers, "arm-linux-gnueabi-gcc-12"),
                          "CC_VERSION": "arm-linux-gnueabi-gcc (Debian 12.2.0-14) 12.2.0", "CONTENT": "a" * 64},
                         **changes)
            got = run([o.cmake, "-DMODE=key", *(f"-D{k}={v}" for k, v in given.items()), "-P", script], cwd=tmp)
            said = got[1].decode(errors="replace").strip()
            return said[len("key: "):] if got[2] == 0 and said.startswith("key: ") else None

        base = key()
        checks.true("the same inputs name the same entry", base and base == key(), f"{base!r} and {key()!r}")
        for what, change in [("source version", {"VERSION": "1.2.5-3"}), ("triple", {"TRIPLE": "aarch64-linux-gnu"}),
                             ("source content", {"CONTENT": "b" * 64}),
                             ("compiler", {"CC": os.path.join(compilers, "arm-linux-gnueabi-gcc-13")}),
                             ("compiler of the same name", {"CC": os.path.join(elsewhere, "arm-linux-gnueabi-gcc-12")}),
                             ("compiler version", {"CC_VERSION": "arm-linux-gnueabi-gcc (Debian 12.2.0-15) 12.2.0"}),
                             ("set of flags", {"OPTIONS": "--disable-shared;--enable-optimize=size"})]:
            other = key(**change)
            checks.true(f"another {what} names another entry", other and other != base, f"{base!r} and {other!r}")
        for what, cc in [("a link to it", os.path.join(compilers, "arm-linux-gnueabi-gcc")),
                         ("a link to that link, in another folder", os.path.join(links, "arm-linux-gnueabi-gcc"))]:
            same = key(CC=cc)
            checks.true(f"the same compiler through {what} names the same entry", same and same == base,
                        f"{base!r} and {same!r}")


def musl_cache(checks, args):
    """The user's cache of musl builds: trusted only when each folder from its top down is the
    user's and writable by no one else, made private where it is missing, and never made inside
    a folder that is not trusted; its entries unused for 90 days are pruned; and a source folder
    is known by its content."""
    o = parse_tree(args)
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

        def linked(top, mode):
            # What a link leads to is what is judged: the link itself is anyone's (mode 777).
            os.makedirs(top + ".real")
            os.chmod(top + ".real", mode)
            os.symlink(top + ".real", top)

        def foreign(top, folder, _):
            os.makedirs(folder, exist_ok=True)
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)

        # (case, how the top is prepared, the folder at fault or None, why, what must not exist after)
        rows = [
            ("a new cache", lambda top: None, None, None, None),
            ("a top of the user's that others may read", lambda top: lax(top, top, 0o755), None, None, None),
            ("a top that its group may write", lambda top: lax(top, top, 0o775), "", "group or others may write",
             "helloworld"),
            ("a top that is a link to a folder of the user's alone", lambda top: linked(top, 0o700), None, None, None),
            ("a top that is a link to a folder its group may write", lambda top: linked(top, 0o775), "",
             "group or others may write", "helloworld"),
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
            # (name, days since its folder changed, days since it was marked used or None, kept).
            # The 90 days lie between 80 and 100 by the tests' own expectation, kept apart on purpose
            # from CROSS_MUSL_KEEP_DAYS in cmake/modules/musl.cmake.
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
        # With SOURCE_DATE_EPOCH set, as a reproducible build has it: the marks age by the real time.
        said, status = cmake("prune", clean_env(SOURCE_DATE_EPOCH=PINNED), CACHE=cache)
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


if __name__ == "__main__":
    main({"musl-key": musl_key, "musl-cache": musl_cache, "other-home": other_home, "other-home-gone": other_home_gone})
