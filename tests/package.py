#!/usr/bin/env python3
"""Checks what is shipped: the staged install, the manual, and the Debian package.

usage: package.py GROUP --tree=... [options] -- [EMULATOR...]
"""

import argparse
import gzip
import os
import re
import shutil
import tempfile

from common import (TARGETS, build, clean_env, configure, elf, line_for, main, run, split_command,
                    tree_options)

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"]
PAGE = "usr/share/man/man1/helloworld.1.gz"


def parse(args):
    options, emulator = split_command(args)
    parser = argparse.ArgumentParser()
    tree_options(parser)
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--version", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--page", required=True, help="the manual's source")
    parser.add_argument("--groff", default="groff")
    parser.add_argument("--man", default="man")
    parser.add_argument("--dpkg-deb", default="dpkg-deb")
    opts = parser.parse_args(options)
    opts.emulator = emulator
    with open(os.path.join(opts.tree, "build-date.txt"), encoding="ascii") as f:
        opts.line = line_for(f.read().rstrip("\n"))
    return opts


def files_under(root):
    found = {}
    for top, _, files in os.walk(root):
        for name in files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, root)] = os.stat(path).st_mode & 0o7777
    return found


def has_symbols(program):
    return ".symtab" in elf(program)["sections"]


def check_page(checks, o, case, compressed):
    """The compressed manual is the source page, gzip -9n: no name, no time, best compression."""
    with gzip.open(compressed) as f, open(o.page, "rb") as page:
        checks.equal(f"{case}: the manual is doc/helloworld.1", "manual", page.read(), f.read())
    with open(compressed, "rb") as f:
        header = f.read(10)
    checks.equal(f"{case}: the manual is compressed with gzip -9n", "gzip flags, time, level",
                 (0, b"\0\0\0\0", 2), (header[3], header[4:8], header[8]))


def install(checks, args):
    o = parse(args)
    for strip in [False, True]:
        case = "cmake --install --strip" if strip else "cmake --install"
        with tempfile.TemporaryDirectory() as stage:
            got = run([o.cmake, "--install", o.tree, "--prefix", "/usr", *(["--strip"] if strip else [])],
                      env=clean_env(DESTDIR=stage))
            if not checks.result(case, (None, b"", 0), got):
                continue
            root = os.path.join(stage, "usr")
            checks.equal(f"{case}: what is staged", "files and modes",
                         {"bin/helloworld": 0o755, "share/man/man1/helloworld.1.gz": 0o644}, files_under(root))
            program = os.path.join(root, "bin", "helloworld")
            checks.equal(f"{case}: stripped" if strip else f"{case}: not stripped", "symbol table",
                         not strip, has_symbols(program))
            checks.result(f"{case}: the staged program runs", (o.line, b"", 0), run([*o.emulator, program]))
            check_page(checks, o, case, os.path.join(root, "share", "man", "man1", "helloworld.1.gz"))


def manual(checks, args):
    o = parse(args)
    checks.result("groff -man -ww -z reports nothing", (b"", b"", 0),
                  run([o.groff, "-man", "-ww", "-z", o.page]))
    shown, err, status = run([o.man, "-P", "cat", "-l", os.path.join(o.tree, "helloworld.1.gz")],
                             env=clean_env(MANWIDTH="80", LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    checks.result("man -l shows the manual", (None, b"", 0), (shown, err, status))
    text = re.sub(r".\x08", "", shown.decode(errors="replace"))  # overstrike from nroff
    headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
    checks.equal("man -l shows every section", "section headings", SECTIONS, headings)
    checks.true("the manual shows the line's form", "Tovelquist - Mar 24 2015" in text, text)


def deb(checks, args):
    o = parse(args)
    expected = TARGETS.get(o.target)
    if not checks.true(f"expectations for {o.target}", expected, f"no entry for {o.target!r} in TARGETS"):
        return
    arch = expected["deb"]
    name = f"helloworld_{o.version}_{arch}.deb"
    env = clean_env(SOURCE_DATE_EPOCH="1427155200")
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        configure(o, o.source, tree, env)
        output, status = build(o, tree, env)
        if not checks.equal("build", "status", 0, status):
            print(output.decode(errors="replace"))
            return
        faketime = shutil.which("faketime")
        packagings = [
            # (case, umask, TZ, command prefix); the first two must agree byte for byte
            ("cpack", 0o022, "UTC0", []),
            ("cpack in another time zone" + (", 400 days later" if faketime else ""), 0o022, "EST-14",
             [faketime, "-f", "+400d"] if faketime else []),
            ("cpack with umask 077", 0o077, "UTC0", []),
        ]
        packages = []
        for i, (case, umask, tz, wrap) in enumerate(packagings):
            out = os.path.join(tmp, f"out{i}")
            got = run([*wrap, o.cpack, "--config", os.path.join(tree, "CPackConfig.cmake"), "-B", out],
                      env=dict(env, TZ=tz), umask=umask, cwd=tree)
            checks.result(case, (None, b"", 0), got)
            made = sorted(f for f in os.listdir(out) if f.endswith(".deb")) if os.path.isdir(out) else []
            checks.equal(f"{case}: the package's name", "packages", [name], made)
            packages.append(os.path.join(out, name))
        if not all(os.path.exists(p) for p in packages):
            return
        with open(packages[0], "rb") as a, open(packages[1], "rb") as b:
            checks.true("two packagings are identical byte for byte", a.read() == b.read(),
                        f"{packages[0]} and {packages[1]} differ")

        # The packager's umask shows in the package only where dpkg ignores it (the ar members' modes).
        package = packages[2]
        fields = run([o.dpkg_deb, "--field", package])[0].decode()
        control = dict(re.findall(r"^([\w-]+): (.*)$", fields, re.M))
        for field, value in [("Package", "helloworld"), ("Version", o.version), ("Architecture", arch)]:
            checks.equal(f"control field {field}", field, value, control.get(field))
        for field in ["Depends", "Pre-Depends"]:
            checks.equal(f"no {field}: the program is static", field, None, control.get(field))
        checks.true("a maintainer with an address", re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", control.get("Maintainer", "")),
                    f"Maintainer: {control.get('Maintainer')!r}")
        description = re.search(r"^Description: (.+)\n((?: .+\n)+)", fields, re.M)
        checks.true("a one-line and a longer description", description, fields)

        listing = run([o.dpkg_deb, "--contents", package])[0].decode()
        entries = sorted((line.split()[0], line.split()[1], line.split()[-1]) for line in listing.splitlines())
        checks.equal("contents", "mode, owner, path", sorted([
            ("drwxr-xr-x", "root/root", "./usr/"),
            ("drwxr-xr-x", "root/root", "./usr/bin/"),
            ("-rwxr-xr-x", "root/root", "./usr/bin/helloworld"),
            ("drwxr-xr-x", "root/root", "./usr/share/"),
            ("drwxr-xr-x", "root/root", "./usr/share/man/"),
            ("drwxr-xr-x", "root/root", "./usr/share/man/man1/"),
            ("-rw-r--r--", "root/root", "./" + PAGE),
        ]), entries)

        root = os.path.join(tmp, "unpacked")
        checks.result("dpkg-deb --extract", (b"", b"", 0), run([o.dpkg_deb, "--extract", package, root]))
        program = os.path.join(root, "usr", "bin", "helloworld")
        if os.path.exists(program):
            checks.equal("the packaged program is stripped", "symbol table", False, has_symbols(program))
            checks.result("the packaged program runs", (line_for("Mar 24 2015"), b"", 0),
                          run([*o.emulator, program]))
            check_page(checks, o, "the packaged manual", os.path.join(root, PAGE))


if __name__ == "__main__":
    main({"install": install, "manual": manual, "deb": deb})
