#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what is shipped: the staged install, the manual, and the Debian package.

usage: package.py GROUP --tree=... [options] -- [EMULATOR...]
"""

import argparse
import contextlib
import email.utils
import functools
import gzip
import os
import re
import shutil
import stat
import tempfile

from elf import elf
from harness import main, parse_source, run, split_command, tree_options, write_script
from line import DATES, NOT_WRITTEN, PINNED, WRITTEN, line_for
from promises import TARGETS, promised, target_of
from trees import built, clean_env, configure, copy_source, cpack, elsewhere, later, other_user, user_env, without

# The tags that the package may override, each with its reason: the static link, by design; and
# Static-Built-Using, where the lintian of the release does not know that field of dpkg's yet.
# The tests' own expectation, written apart from cmake/scripts/deb.cmake, which writes the overrides.
STATIC_LINK = "statically-linked-binary [usr/bin/helloworld]"
OVERRIDABLE = {STATIC_LINK, "unknown-field Static-Built-Using"}


def deb_name(o, version):
    """The file name of the package of this tree for version, by Debian's rule."""
    return f"{o.package}_{version}_{TARGETS[o.target]['deb']}.deb"


SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"]
PAGE = "usr/share/man/man1/helloworld.1.gz"
# The program's name; a variant's package has a name of its own and replaces the program's.
PROGRAM = "helloworld"
# What a copyright file says of the C library linked in: the licence of the program's file,
# and the licence texts that the file must then hold; the holders that the program's file must
# name beside the program's own, as the library's own copyright file gives them; whether the licence
# asks for the library's source to be kept (Built-Using).
LIBRARIES = {
    "glibc": {"licence": "MIT and LGPL-2.1+", "texts": {"MIT", "LGPL-2.1+"}, "source": True,
              "holders": [r"1991-20[0-9]{2} Free Software Foundation, Inc\. "
                          r"and the other authors of the GNU C Library"]},
    "musl": {"licence": "MIT", "texts": {"MIT"}, "source": False,
             "holders": [r"20[0-9]{2}-20[0-9]{2} Rich Felker <dalias@aerifal\.cx>",
                         r"20[0-9]{2}-20[0-9]{2} Many other contributors"]},
}
# The licence files that a copyright file may cite, each by the words that open it.
COMMON_LICENCES = {"/usr/share/common-licenses/LGPL-2.1": "GNU LESSER GENERAL PUBLIC LICENSE\n"
                                                           "                       Version 2.1, February 1999"}


def parse(checks, args):
    options, emulator = split_command(args)
    parser = argparse.ArgumentParser()
    tree_options(parser)
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--target", default=None, help="the target's tuple; none for the build machine")
    parser.add_argument("--page", required=True, help="the manual's source")
    parser.add_argument("--groff", default="groff")
    parser.add_argument("--man", default="man")
    parser.add_argument("--dpkg-deb", default="dpkg-deb")
    parser.add_argument("--lintian", default="lintian")
    parser.add_argument("--preset", default="", help="the preset that configured the tree, if any")
    parser.add_argument("--package-name", default=PROGRAM, help="the package name that the configure asked for, "
                        "for a tree without a preset")
    parser.add_argument("--libc-archive", required=True, help="the libc.a that the tree's compiler links")
    parser.add_argument("--libc", default="glibc", choices=sorted(LIBRARIES),
                        help="the C library that the configure asked for, for a tree without a preset")
    opts = parser.parse_args(options)
    opts.emulator = emulator
    # A preset's promises come from the tests' own table, not from the tree it configured.
    promise = promised(checks, opts.preset, {"libc": opts.libc, "target": opts.target, "package": opts.package_name})
    if promise is None:
        return None
    opts.libc = promise["libc"]
    opts.musl = promise.get("musl")
    opts.package = promise.get("package", PROGRAM)
    opts.doc = f"usr/share/doc/{opts.package}/"
    opts.target = target_of(promise)
    # The package's name and fields are the target's: a target without a row has none to hold it to.
    if not checks.true(f"expectations for {opts.target}", opts.target in TARGETS,
                       f"no entry for {opts.target!r} in the table of targets, cmake/data/targets.json"):
        return None
    # The version is the changelog's first line's, and the maintainer and the date of the release
    # its closing line's, which the manual, the notice and the package must carry.
    with open(os.path.join(opts.source, "CHANGELOG"), encoding="utf-8") as f:
        changelog = f.read()
    opts.version = re.match(r"helloworld \(([^)]+)\) ", changelog).group(1)
    opts.maintainer, date = re.search(r"^ -- (.+?)  (.+)$", changelog, re.M).groups()
    opts.released = email.utils.parsedate_to_datetime(date).date().isoformat()
    with open(os.path.join(opts.tree, "build-date.txt"), encoding="ascii") as f:
        opts.line = line_for(f.read().rstrip("\n"))
    return opts


def parsed(test):
    """test, given the tree's options in place of its arguments; not run where they cannot be
    read, which parse has said as a failed check. The checks of that reading pass on their own,
    so a test that then checks nothing, and skips nothing, fails: a group with only those would
    pass having tested nothing of the package."""
    @functools.wraps(test)
    def checked(checks, args):
        o = parse(checks, args)
        if o is None:
            return
        made = checks.passed + checks.failed
        test(checks, o)
        checks.true(f"{checks.group} checks the package", checks.passed + checks.failed > made or checks.skipped,
                    "expected checks of its own after those of the tree's options; none came")
    return checked


def files_under(root):
    found = {}
    for top, _, files in os.walk(root):
        for name in files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, root)] = os.stat(path).st_mode & 0o7777
    return found


def has_symbols(program):
    return ".symtab" in elf(program)["sections"]


def debs_in(directory):
    return sorted(f for f in os.listdir(directory) if f.endswith(".deb")) if os.path.isdir(directory) else []


def check_gzip_n(checks, case, compressed):
    """gzip -9n: no name, no time, best compression."""
    with open(compressed, "rb") as f:
        header = f.read(10)
    checks.equal(f"{case} is compressed with gzip -9n", "gzip flags, time, level",
                 (0, b"\0\0\0\0", 2), (header[3], header[4:8], header[8]))


def rendered(o, page):
    """The manual page as man shows it, 80 columns wide, without nroff's overstrikes."""
    shown, err, status = run([o.man, "-P", "cat", "-l", page], env=clean_env(MANWIDTH="80", LANG="C.UTF-8",
                                                                             LC_ALL="C.UTF-8"))
    return re.sub(r".\x08", "", shown.decode(errors="replace")), err, status


def check_page(checks, o, case, compressed):
    """The compressed manual shows what the source page shows, and in its footer the changelog's
    version and date; compressed with gzip -9n."""
    got, err, status = rendered(o, compressed)
    source = rendered(o, o.page)[0]
    footer = [line for line in got.splitlines() if line.strip()][-1:]
    checks.true(f"{case}: man shows it, with the version and date of CHANGELOG in its footer",
                status == 0 and not err and footer and f"helloworld {o.version}" in footer[0]
                and o.released in footer[0], f"footer {footer}; stderr {err!r}")
    checks.equal(f"{case}: man shows the source page above its footer", "page",
                 source.rstrip("\n").rsplit("\n", 1)[0], got.rstrip("\n").rsplit("\n", 1)[0])
    check_gzip_n(checks, f"{case}: the manual", compressed)


def read_text(path):
    """The text of a file, or None if there is none."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return f.read()


def packaged_copyright(checks, o, tmp):
    """The copyright file of the package that cpack makes from the tree under test, or None."""
    out = os.path.join(tmp, "packages")
    got = cpack(o, o.tree, out)
    if not checks.result("cpack", (None, b"", 0), got):
        print(got[0].decode(errors="replace"))
        return None
    root = os.path.join(tmp, "unpacked")
    got = run([o.dpkg_deb, "--extract", os.path.join(out, debs_in(out)[0]), root])
    if not checks.result("dpkg-deb --extract", (b"", b"", 0), got):
        return None
    return read_text(os.path.join(root, o.doc, "copyright"))


@parsed
def install(checks, o):
    with tempfile.TemporaryDirectory() as tmp:
        packaged = packaged_copyright(checks, o, tmp)
    for strip in [False, True]:
        case = "cmake --install --strip" if strip else "cmake --install"
        with tempfile.TemporaryDirectory() as stage:
            got = run([o.cmake, "--install", o.tree, "--prefix", "/usr", *(["--strip"] if strip else [])],
                      env=clean_env(DESTDIR=stage))
            if not checks.result(case, (None, b"", 0), got):
                continue
            root = os.path.join(stage, "usr")
            checks.equal(f"{case}: what is staged", "files and modes",
                         {"bin/helloworld": 0o755, "share/man/man1/helloworld.1.gz": 0o644,
                          f"share/doc/{o.package}/copyright": 0o644}, files_under(root))
            staged = read_text(os.path.join(stage, o.doc, "copyright"))
            check_copyright(checks, o, f"{case}: the staged copyright", staged or "")
            checks.equal(f"{case}: the staged copyright is the package's", "copyright", packaged, staged)
            program = os.path.join(root, "bin", "helloworld")
            checks.equal(f"{case}: stripped" if strip else f"{case}: not stripped", "symbol table",
                         not strip, has_symbols(program))
            checks.result(f"{case}: the staged program runs", (o.line, b"", 0), run([*o.emulator, program]))
            check_page(checks, o, case, os.path.join(root, "share", "man", "man1", "helloworld.1.gz"))


@parsed
def strip_failure(checks, o):
    with tempfile.TemporaryDirectory() as tmp:
        # A strip that cannot do its work, and says why.
        strip = os.path.join(tmp, "broken-strip")
        write_script(strip, '#!/bin/sh\necho "broken-strip: cannot read $1" >&2\nexit 1\n')
        tree = os.path.join(tmp, "tree")
        settings = without(o.setting, "-DHELLOWORLD_STRIP=") + [f"-DHELLOWORLD_STRIP={strip}"]
        if not checks.result("configure with a strip that fails", (None, None, 0),
                             configure(o, o.source, tree, clean_env(), settings)):
            return
        if not built(checks, "build", o, tree, clean_env()):
            return
        out = os.path.join(tmp, "packages")
        for case, command, env in [
            ("cmake --install --strip", [o.cmake, "--install", tree, "--prefix", "/usr", "--strip"],
             clean_env(DESTDIR=os.path.join(tmp, "stage"))),
            ("cpack", None, clean_env()),
        ]:
            got = cpack(o, tree, out, env=env) if command is None else run(command, env=env, cwd=tree)
            # CMake wraps a long message, wherever the temporary folder puts its paths.
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            checks.equal(f"{case} with a strip that fails fails", "status", 1, got[2])
            checks.true(f"{case} with a strip that fails says why", "could not strip" in said
                        and "broken-strip: cannot read" in said, said)
        checks.equal("cpack with a strip that fails makes no package", "packages", [], debs_in(out))


@parsed
def manual(checks, o):
    checks.result("groff -man -ww -z reports nothing", (b"", b"", 0),
                  run([o.groff, "-man", "-ww", "-z", o.page]))
    text, err, status = rendered(o, os.path.join(o.tree, "helloworld.1.gz"))
    checks.result("man -l shows the manual", (None, b"", 0), (text, err, status))
    headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
    checks.equal("man -l shows every section", "section headings", SECTIONS, headings)
    shown = line_for("Mar 24 2015").decode()
    checks.true(f"the manual shows the line, as {shown.strip()!r}", shown in text, text)
    checks.true("the manual names the changelog's version", f"helloworld {o.version}" in text, text)
    # The statuses it lists are the program's own.
    with open(o.page, encoding="utf-8") as f:
        section = re.search(r'^\.SH "EXIT STATUS"\n(.*?)^\.SH ', f.read(), re.M | re.S)
    listed = sorted(int(n) for n in re.findall(r"^\.TP\n\.B ([0-9]+)$", section.group(1) if section else "", re.M))
    checks.equal("the manual lists the program's exit statuses", "EXIT STATUS", [WRITTEN, NOT_WRITTEN], listed)


def libc_sources(library):
    """{source package: versions} of the C library `library` (glibc or musl) in the installed
    packages that own a libc.a: their own source, or, for Debian's cross libraries, the source
    that they declare they were built using."""
    owners = run(["dpkg-query", "--search", "*/libc.a"])[0].decode()
    found = {}
    for package in {p.strip() for line in owners.splitlines() for p in line.split(": ")[0].split(",")}:
        shown = run(["dpkg-query", "--show", "--showformat=${source:Package} ${source:Version}\n${Built-Using}",
                     package])[0].decode()
        first, built_using = (shown.split("\n", 1) + [""])[:2]
        source, version = first.split(" ", 1)
        declared = re.search(rf"(?:^|, ){re.escape(library)} \(= ([^)]+)\)", built_using)
        if library == source:
            found.setdefault(source, set()).add(version)
        elif declared:
            # A cross library built from another source names the C library's own.
            found.setdefault(library, set()).add(declared.group(1))
    return found


def linked_source(checks, o):
    """(source package, version) of the libc.a that the tree links, as exactly as Debian names it:
    for a libc.a of a package, the set of its installed sources' versions; for a musl built from
    its source, which no package owns, the version of the source folder that the cache's entry was
    built from (its debian/changelog), whose upstream release the library itself must name."""
    linked = os.path.realpath(o.libc_archive)
    owned = run(["dpkg-query", "--search", linked])[2] == 0
    if o.musl == "source":
        checks.true("musl was built from its source: no package owns the libc.a linked", not owned,
                    f"{linked} belongs to a package")
    if owned:
        return {name: versions for name, versions in libc_sources(o.libc).items()}
    record = read_text(os.path.join(os.path.dirname(os.path.dirname(linked)), "record")) or ""
    folder = re.search(r"^source: (.+)$", record, re.M)
    changelog = read_text(os.path.join(folder.group(1), "debian", "changelog")) if folder else None
    version = re.match(r"musl \(([^)]+)\) ", changelog or "")
    if not checks.true("the musl built from source names the source folder it was built from, a musl source package",
                       version, f"the entry's record: {record!r}; its changelog begins {(changelog or '')[:60]!r}"):
        return {}
    with open(linked, "rb") as f:
        releases = set(re.findall(rb"(?<![0-9. ])([0-9]+\.[0-9]+\.[0-9]+)\0", f.read()))
    upstream = re.sub(r"^[0-9]+:|-[^-]*$", "", version.group(1)).encode()
    checks.true(f"the libc.a built from musl {version.group(1)} names its upstream release", upstream in releases,
                f"{linked} names the releases {sorted(releases)}")
    return {"musl": {version.group(1)}}


def check_built_using(checks, o, control):
    """Static-Built-Using names the source of the libc.a linked, exactly: its source package at its
    version to the revision; Built-Using names the same where the library's licence asks for its
    source, and is absent where it does not."""
    sources = linked_source(checks, o)
    expected = sorted(f"{name} (= {version})" for name, versions in sources.items() for version in versions)
    static = control.get("Static-Built-Using")
    checks.true(f"Static-Built-Using names the source of the static {o.libc} at its exact version",
                static in expected, f"Static-Built-Using: {static!r}; expected one of {expected}")
    if LIBRARIES[o.libc]["source"]:
        checks.true(f"Built-Using names the same source, which the licence of {o.libc} asks to keep",
                    control.get("Built-Using") in expected and control.get("Built-Using") == static,
                    f"Built-Using: {control.get('Built-Using')!r}; expected {static!r}, one of {expected}")
    else:
        checks.equal(f"no Built-Using: the licence of {o.libc} does not ask for its source", "Built-Using",
                     None, control.get("Built-Using"))


def make_packages(checks, o, tmp):
    """Builds a tree like the one under test and packages it under every umask, time zone and
    day that must not matter; returns the packages' paths, or None."""
    env = clean_env(SOURCE_DATE_EPOCH=PINNED)
    tree = os.path.join(tmp, "tree")
    if not checks.result("configure", (None, None, 0), configure(o, o.source, tree, env)):
        return None
    if not built(checks, "build", o, tree, env):
        return None
    wrap = later(checks, "cpack 400 days later")
    if wrap is None:
        return None
    packagings = [
        # (case, umask, TZ, command prefix): every one must give the same bytes
        ("cpack", 0o022, "UTC0", []),
        ("cpack with umask 002, in another time zone, 400 days later", 0o002, "EST-14", wrap),
        ("cpack with umask 077", 0o077, "WST+12", []),
    ]
    name = deb_name(o, o.version)
    packages = []
    for i, (case, umask, tz, prefix) in enumerate(packagings):
        out = os.path.join(tmp, f"out{i}")
        got = cpack(o, tree, out, prefix, env=dict(env, TZ=tz), umask=umask)
        if not checks.result(case, (None, b"", 0), got):
            print(got[0].decode(errors="replace"))
        checks.equal(f"{case}: the package's name", "packages", [name], debs_in(out))
        packages.append(os.path.join(out, name))
    if not all(os.path.exists(p) for p in packages):
        return None
    with open(packages[0], "rb") as f:
        first = f.read()
    for (case, _, _, _), package in zip(packagings[1:], packages[1:]):
        with open(package, "rb") as f:
            checks.true(f"{case}: identical to the first byte for byte", f.read() == first,
                        f"{packages[0]} and {package} differ")
    return packages


@parsed
def deb(checks, o):
    expected = TARGETS[o.target]
    with tempfile.TemporaryDirectory() as tmp:
        packages = make_packages(checks, o, tmp)
        if not packages:
            return
        package = packages[-1]  # made under umask 077
        # The tree's program carries PINNED's date; a packaging that asks for another date is
        # refused, unless the build tool builds before it packages (Make does, Ninja does not),
        # which gives a program of the date asked.
        tree, built_on = os.path.join(tmp, "tree"), DATES[PINNED]
        for epoch in ["0", "1425513600"]:
            out = os.path.join(tmp, f"refused-{epoch}")
            got = cpack(o, tree, out, env=clean_env(SOURCE_DATE_EPOCH=epoch))
            said = " ".join((got[0] + got[1]).decode(errors="replace").split())
            case = f"cpack with SOURCE_DATE_EPOCH={epoch} after a build for {built_on}"
            if got[2] == 0 and debs_in(out):
                root = os.path.join(out, "unpacked")
                run([o.dpkg_deb, "--extract", os.path.join(out, debs_in(out)[0]), root])
                checks.result(f"{case}: built again first, its packaged program carries {DATES[epoch]!r}",
                              (line_for(DATES[epoch]), b"", 0),
                              run([*o.emulator, os.path.join(root, "usr", "bin", "helloworld")]))
                continue
            checks.equal(f"{case} fails", "status", 1, got[2])
            # The words as CMake wraps them, so one space for the day's padding.
            checks.true(f"{case} names both dates", f"is {' '.join(DATES[epoch].split())}, but" in said
                        and f"built with the date {built_on}" in said, said)
            checks.equal(f"{case} makes no package", "packages", [], debs_in(out))
        fields = run([o.dpkg_deb, "--field", package])[0].decode()
        control = dict(re.findall(r"^([\w-]+): (.*)$", fields, re.M))
        # A variant installs the same files as the program's own package, so it must replace it.
        variant = None if o.package == PROGRAM else PROGRAM
        for field, value in [("Package", o.package), ("Version", o.version), ("Architecture", expected["deb"]),
                             ("Section", "utils"), ("Priority", "optional"), ("Conflicts", variant),
                             ("Replaces", variant)]:
            checks.equal(f"control field {field}", field, value, control.get(field))
        for field in ["Depends", "Pre-Depends"]:
            checks.equal(f"no {field}: the program is static", field, None, control.get(field))
        checks.equal("the maintainer is the changelog's", "Maintainer", o.maintainer, control.get("Maintainer"))
        description = re.search(r"^Description: (.+)\n((?: .+\n)+)", fields, re.M)
        checks.true("a one-line and a longer description, within 80 columns",
                    description and all(len(line) <= 80 for line in description.group(0).splitlines()[1:]), fields)
        # Word for word what the build describes the program with.
        with open(os.path.join(tmp, "tree", "CPackConfig.cmake"), encoding="utf-8") as f:
            given = dict(re.findall(r'^set\((CPACK_PACKAGE_DESCRIPTION(?:_SUMMARY)?) "(.*?)"\)$', f.read(),
                                    re.M | re.S))
        said = (description.group(1), description.group(2).split()) if description else None
        words = given.get("CPACK_PACKAGE_DESCRIPTION", "").replace("\\n", " ").split()
        checks.equal("the description is the build's, word for word", "summary, words",
                     (given.get("CPACK_PACKAGE_DESCRIPTION_SUMMARY"), words), said)
        check_built_using(checks, o, control)

        listing = run([o.dpkg_deb, "--contents", package])[0].decode()
        entries = sorted((line.split()[0], line.split()[1], line.split()[-1]) for line in listing.splitlines())
        if os.geteuid() == 0:
            # Packaged by root, the files are root's whatever dpkg-deb is told: only another
            # user's packaging shows whether the package gives them to root.
            check_owners(checks, o, "packaged by nobody", package_as_nobody(checks, o, tmp, package))
        else:
            check_owners(checks, o, "packaged by an ordinary user", package)
        directories = ["./", "./usr/", "./usr/bin/", "./usr/share/", "./usr/share/doc/", "./" + o.doc,
                       "./usr/share/lintian/", "./usr/share/lintian/overrides/", "./usr/share/man/",
                       "./usr/share/man/man1/"]
        checks.equal("contents, with modes that do not follow the packager's umask", "mode, owner, path", sorted(
            [("drwxr-xr-x", "root/root", d) for d in directories] + [
                ("-rwxr-xr-x", "root/root", "./usr/bin/helloworld"),
                ("-rw-r--r--", "root/root", "./" + PAGE),
                ("-rw-r--r--", "root/root", "./" + o.doc + "changelog.gz"),
                ("-rw-r--r--", "root/root", "./" + o.doc + "copyright"),
                ("-rw-r--r--", "root/root", "./usr/share/lintian/overrides/" + o.package),
            ]), entries)

        root = os.path.join(tmp, "unpacked")
        checks.result("dpkg-deb --extract", (b"", b"", 0), run([o.dpkg_deb, "--extract", package, root]))
        checks.equal("Installed-Size is that of the unpacked files, by the rule of deb-substvars(5)",
                     "Installed-Size (KiB)", str(installed_size(root)), control.get("Installed-Size"))
        check_sums(checks, o, package, root, tmp)
        program = os.path.join(root, "usr", "bin", "helloworld")
        if os.path.exists(program):
            checks.equal("the packaged program is stripped", "symbol table", False, has_symbols(program))
            checks.result("the packaged program runs", (line_for(DATES[PINNED]), b"", 0),
                          run([*o.emulator, program]))
            check_page(checks, o, "the packaged manual", os.path.join(root, PAGE))
        check_docs(checks, o, root)


def installed_size(root):
    """The Installed-Size of the files under root, in KiB, as deb-substvars(5) reckons it: each
    regular file and symlink rounded up to whole KiB, a file of several hard links once, and 1 for
    anything else, root itself too."""
    size, seen = 0, set()
    for top, folders, files in os.walk(root):
        # A folder is counted where the walk enters it; a link to one, which it does not enter, here.
        links = [name for name in folders if os.path.islink(os.path.join(top, name))]
        for path in [top] + [os.path.join(top, name) for name in files + links]:
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode) or stat.S_ISLNK(st.st_mode):
                size += 0 if (st.st_dev, st.st_ino) in seen else -(-st.st_size // 1024)
                seen.add((st.st_dev, st.st_ino))
            else:
                size += 1
    return size


def check_sums(checks, o, package, root, tmp):
    """The package's md5sums: every file of its data once, each with the sum of the unpacked file."""
    control = os.path.join(tmp, "control area")
    checks.result("dpkg-deb --control", (b"", b"", 0), run([o.dpkg_deb, "--control", package, control]))
    sums = os.path.join(control, "md5sums")
    listed = [line.split("  ", 1)[-1] for line in (read_text(sums) or "").splitlines()]
    checks.equal("md5sums lists every file of the package once, and nothing else", "files",
                 sorted(files_under(root)), sorted(listed))
    checks.result("md5sum --check over the unpacked package: every sum is its file's", (b"", b"", 0),
                  run(["md5sum", "--check", "--strict", "--quiet", sums], cwd=root))


def package_as_nobody(checks, o, tmp, like):
    """Builds and packages, as the user nobody, a tree like the one under test from a copy of
    the source; returns the package, or None."""
    case = "packaging by nobody"
    user = other_user()
    with elsewhere(o.source, user, "source") as (work, source, as_nobody):
        env = clean_env(SOURCE_DATE_EPOCH=PINNED, **user_env(work, user))
        tree, out = os.path.join(work, "tree"), os.path.join(work, "out")
        settings = [setting.replace(o.source, source) for setting in o.setting]
        if not checks.result(f"{case}: configure", (None, None, 0),
                             configure(o, source, tree, env, settings, **as_nobody)):
            return None
        if not built(checks, f"{case}: build", o, tree, env, **as_nobody):
            return None
        got = cpack(o, tree, out, env=env, **dict(as_nobody, cwd=tree))
        if not checks.result(f"{case}: cpack", (None, b"", 0), got) or not debs_in(out):
            print(got[0].decode(errors="replace"))
            return None
        package = os.path.join(tmp, "by-nobody.deb")
        shutil.copyfile(os.path.join(out, debs_in(out)[0]), package)
    with open(package, "rb") as mine, open(like, "rb") as theirs:
        checks.true(f"{case}: identical to root's packaging byte for byte", mine.read() == theirs.read(),
                    f"{package} and {like} differ")
    return package


def check_owners(checks, o, case, package):
    """Every entry of the package belongs to root, whoever packaged it."""
    if package is None:
        return
    listing = run([o.dpkg_deb, "--contents", package])[0].decode()
    others = [line for line in listing.splitlines() if line.split()[1] != "root/root"]
    checks.true(f"{case}: every entry is root/root", listing and not others,
                "expected root/root for every entry; got\n" + "\n".join(others or ["no entries"]))


def dep5_faults(text):
    """The lines of a copyright file that break the DEP-5 form, as (line number, line, why):
    each stanza begins with a field; a field goes on in lines that begin with a space and hold
    text, and an empty line inside it is " ."."""
    faults = []
    first = True
    for number, line in enumerate(text.split("\n"), 1):
        if not line:
            first = True
        elif re.match(r"[A-Za-z][A-Za-z0-9-]*:", line):
            first = False
        elif first:
            faults.append((number, line, "begins a stanza without a field (an empty line inside a field is ' .')"))
            first = False
        elif not re.fullmatch(r" .*\S.*", line):
            faults.append((number, line, "a continuation line must begin with a space and hold text"))
    return faults


def check_copyright(checks, o, case, text):
    """A copyright file that names the C library linked in, with the text of every licence."""
    stanzas = [dict(re.findall(r"^([\w-]+): ?(.*)$", s, re.M)) for s in text.split("\n\n")]
    checks.equal(f"{case} is machine-readable", "first line",
                 "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                 text.split("\n", 1)[0])
    checks.equal(f"{case}: upstream's contact is the changelog's maintainer", "Upstream-Contact", o.maintainer,
                 stanzas[0].get("Upstream-Contact"))
    library = LIBRARIES[o.libc]
    licences = {s.get("Files"): s.get("License") for s in stanzas if "Files" in s}
    checks.equal(f"{case}: the program under MIT, with the licence of {o.libc} linked in", "Files: License",
                 {"*": "MIT", "usr/bin/helloworld": library["licence"]}, licences)
    program = next((s for s in text.split("\n\n") if s.startswith("Files: usr/bin/helloworld\n")), "")
    holders = re.search(r"^Copyright: (.*(?:\n {11}.*)*)", program, re.M)
    holders = [h.strip() for h in holders.group(1).split("\n")] if holders else []
    with open(os.path.join(o.source, "LICENSE"), encoding="utf-8") as f:
        own = re.search(r"^Copyright \(c\) (.+)$", f.read(), re.M).group(1)
    checks.true(f"{case}: the program's file names its holders and {o.libc}'s",
                len(holders) == 1 + len(library["holders"]) and holders[0] == own
                and all(re.fullmatch(h, got) for h, got in zip(library["holders"], holders[1:])),
                f"expected {own!r} then {library['holders']}; got {holders}")
    for cited in sorted(set(re.findall(r"/usr/share/common-licenses/[\w.+-]+", text))):
        opening, found = COMMON_LICENCES.get(cited), None
        with contextlib.suppress(OSError), open(cited, encoding="utf-8") as f:
            found = " ".join(f.read(400).split())
        checks.true(f"{case}: the licence it cites, {cited}, is there and is that licence",
                    opening is not None and found is not None and found.startswith(" ".join(opening.split())),
                    f"expected {cited} to open with {opening!r}" if opening else f"{cited} is not in COMMON_LICENCES")
    texts = {s["License"] for s in stanzas if "License" in s and "Files" not in s}
    checks.equal(f"{case}: the text of every licence it names", "License paragraphs", library["texts"], texts)
    mit = next((s for s in text.split("\n\n") if s.startswith("License: MIT\n")), "")
    shipped = "\n".join("" if line == " ." else line[1:] for line in mit.splitlines()[1:])
    with open(os.path.join(o.source, "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    checks.equal(f"{case}: the MIT text is that of LICENSE", "licence text",
                 licence[licence.find("Permission"):].strip(), shipped.strip())


def check_docs(checks, o, root):
    """The copyright file, the changelog and the one lintian override in an unpacked package."""
    text = read_text(os.path.join(root, o.doc, "copyright")) or ""
    check_copyright(checks, o, "the packaged copyright", text)
    faults = dep5_faults(text)
    checks.true("the packaged copyright's fields are in DEP-5 form", not faults,
                "\n".join(f"line {n}: {line!r}: {why}" for n, line, why in faults))

    changelog = os.path.join(root, o.doc, "changelog.gz")
    with gzip.open(changelog) as f, open(os.path.join(o.source, "CHANGELOG"), "rb") as source:
        text = f.read()
        checks.equal("changelog.gz is CHANGELOG", "changelog", source.read(), text)
    checks.true("the changelog's latest entry is this version", text.startswith(f"helloworld ({o.version}) ".encode()),
                text[:80])
    check_gzip_n(checks, "the changelog", changelog)
    with open(os.path.join(root, "usr/share/lintian/overrides", o.package), encoding="utf-8") as f:
        rules = [line for line in f.read().splitlines() if line and not line.startswith("#")]
    checks.true("lintian overrides the static link, and nothing but what may be overridden",
                f"{o.package}: {STATIC_LINK}" in rules
                and {r.split(": ", 1)[-1] for r in rules} <= OVERRIDABLE, f"overrides {rules}")


@parsed
def version(checks, o):
    """The next release is a new entry at the top of CHANGELOG: its version, date and maintainer
    reach an existing tree's manual, notice and package at its next build, with nothing else
    changed, and nothing of the entry before it does."""
    with tempfile.TemporaryDirectory() as tmp:
        copy, tree, out = os.path.join(tmp, "source"), os.path.join(tmp, "tree"), os.path.join(tmp, "out")
        copy_source(o.source, copy)
        env = clean_env(SOURCE_DATE_EPOCH=PINNED)
        settings = [s.replace(o.source, copy) for s in o.setting]
        if not checks.result("configure", (None, None, 0), configure(o, copy, tree, env, settings)) \
                or not built(checks, "build", o, tree, env):
            return
        changelog = os.path.join(copy, "CHANGELOG")
        with open(changelog, encoding="utf-8") as f:
            text = f.read()
        # Another maintainer, and a day below 10 in another month, as dch writes an entry.
        new, maintainer, released = "9.8.7", "Ann Other <ann@example.net>", "2031-02-03"
        entry = (f"helloworld ({new}) unstable; urgency=medium\n\n  * The next release.\n\n"
                 f" -- {maintainer}  Mon, 3 Feb 2031 09:30:00 +0100\n\n")
        with open(changelog, "w", encoding="utf-8") as f:
            f.write(entry + text)
        case = f"after a new entry in CHANGELOG for {new}"
        if not built(checks, f"build again {case}", o, tree, env):
            return
        got = cpack(o, tree, out, env=env)
        if not checks.result("cpack", (None, b"", 0), got):
            print(got[0].decode(errors="replace"))
            return
        name = deb_name(o, new)
        checks.equal(f"the package's name {case}", "packages", [name], debs_in(out))
        if name not in debs_in(out):
            return
        package = os.path.join(out, name)
        fields = dict(re.findall(r"^([\w-]+): (.*)$", run([o.dpkg_deb, "--field", package])[0].decode(), re.M))
        checks.equal(f"the package's Version {case}", "Version", new, fields.get("Version"))
        checks.equal(f"the package's Maintainer {case}", "Maintainer", maintainer, fields.get("Maintainer"))
        root = os.path.join(tmp, "unpacked")
        run([o.dpkg_deb, "--extract", package, root])
        with gzip.open(os.path.join(root, PAGE)) as f:
            th = next((line for line in f.read().decode().splitlines() if line.startswith(".TH ")), "")
        checks.equal(f"the manual's .TH line {case}", ".TH", f'.TH HELLOWORLD 1 {released} "helloworld {new}"',
                     th.split(' "User')[0])
        copyright_text = read_text(os.path.join(root, o.doc, "copyright")) or ""
        checks.true(f"the copyright file names the new maintainer {case}", maintainer in copyright_text
                    and "helloworld@example.org" not in copyright_text, copyright_text)
        with gzip.open(os.path.join(root, o.doc, "changelog.gz")) as f:
            checks.equal("the packaged changelog is the new one, every entry", "changelog", entry + text,
                         f.read().decode())




# The tag of a lintian that does not know the package's architecture for each of its ELF files.
OTHER_ARCHITECTURE = "binary-from-other-architecture"


def lintian_knows_architecture(arch_regex, architecture):
    """Whether a lintian whose binaries/arch-regex data reads arch_regex (None: it has none) knows
    what ELF files of architecture are like: without a line for it, lintian takes every program
    of the package for another architecture's."""
    if arch_regex is None:
        return True
    names = {line.split("~~", 1)[0].strip() for line in arch_regex.splitlines()
             if "~~" in line and not line.lstrip().startswith("#")}
    return architecture in names


def lintian_arch_regex(lintian):
    """The text of the arch-regex data of the lintian program, None where it has none. Lintian
    reads its data beside its own program (/usr/share/lintian/bin/lintian, which /usr/bin/lintian
    leads to)."""
    root = os.path.dirname(os.path.dirname(os.path.realpath(shutil.which(lintian) or lintian)))
    return read_text(os.path.join(root, "data", "binaries", "arch-regex"))


@parsed
def lintian(checks, o):
    architecture = TARGETS[o.target]["deb"]
    # Where this lintian does not know the architecture, its one tag for that is a fact about the
    # lintian, reported as a skip; every other check still runs, without that tag.
    suppress = []
    if not lintian_knows_architecture(lintian_arch_regex(o.lintian), architecture):
        suppress = ["--suppress-tags", OTHER_ARCHITECTURE]
        checks.skip(f"this lintian does not know the architecture {architecture} (its binaries/arch-regex has no "
                    f"line for it), so it tags the program {OTHER_ARCHITECTURE}; the other checks ran without that tag")
    with tempfile.TemporaryDirectory() as tmp:
        got = cpack(o, o.tree, tmp)
        if not checks.result("cpack", (None, b"", 0), got):
            print(got[0].decode(errors="replace"))
            return
        package = os.path.join(tmp, debs_in(tmp)[0])
        # One run says it all: with the overrides shown, each tag that they hide is an O: line,
        # and any other tag keeps its own letter. --fail-on counts the hidden tags too, so the
        # status says only whether lintian ran. Lintian warns root on stderr.
        shown, err, status = run([o.lintian, "--pedantic", *suppress, "--display-info", "--show-overrides",
                                  "--fail-on", "none", package], timeout=600)
        lines = shown.decode(errors="replace").splitlines()
        checks.result("lintian --pedantic reports nothing, overrides apart",
                      ("", None, 0), ("".join(f"{line}\n" for line in lines if re.match(r"[EWP]: ", line)), err, status))
        # What the overrides hide is the static link, and nothing but what may be overridden; an
        # override that matches nothing, or not as written, is a tag of its own.
        hidden = sorted(re.sub(r"^O: [^:]+: ", "", line) for line in lines if line.startswith("O: "))
        checks.true("the overrides hide the static link, and nothing but what may be overridden",
                    STATIC_LINK in hidden and set(hidden) <= OVERRIDABLE,
                    f"they hide {hidden}; only {sorted(OVERRIDABLE)} may be overridden")
        checks.equal("no override unused or mismatched", "tags", [],
                     [line for line in lines if re.match(r"\w: \S+: [\w-]*override", line)])


def lintian_fields(checks, args):
    """Which of the package's fields the lintian that reads a list of known binary fields would tag
    unknown, for each form of the list that the releases' lintian have, and none without a lintian."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    given = parser.parse_args(split_command(args)[0])
    fields = ["Static-Built-Using", "Built-Using"]
    with tempfile.TemporaryDirectory() as tmp:
        for case, text, unknown in [
            ("a lintian that knows neither", "# Known fields\n\nPackage\nVersion\n", fields),
            ("a lintian that knows Built-Using only, as Debian 12's", "# Known\n\nPackage\nBuilt-Using\n",
             ["Static-Built-Using"]),
            ("a lintian that knows both", "Package\nBuilt-Using\nStatic-Built-Using\n", []),
            ("a list in another case", "package\nbuilt-using\nSTATIC-BUILT-USING\n", []),
            ("a field named only in a comment", "# Static-Built-Using\nBuilt-Using\n", ["Static-Built-Using"]),
            ("a longer field that begins with the name", "Built-Using-Extra\nStatic-Built-Using\n", ["Built-Using"]),
            ("names with blanks around them, which lintian trims", "  Built-Using \t\n\tStatic-Built-Using  \r\n", []),
            ("a name among words on its line", "Built-Using Static-Built-Using\n", fields),
            ("no lintian", None, []),
        ]:
            listed = os.path.join(tmp, case.replace(" ", "-"))
            if text is not None:
                with open(listed, "w", encoding="ascii") as f:
                    f.write(text)
            got = run([given.cmake, f"-DFIELDS_FILE={listed}", f"-DFIELDS={';'.join(fields)}", "-P",
                       os.path.join(given.source, "cmake", "scripts", "unknown-fields.cmake")])
            checks.result(f"{case}: the fields it would tag unknown", (None, ";".join(unknown).encode() + b"\n", 0),
                          got)


# What dpkg-query says of the libc.a that the program links (its owner, for --search) and of the
# owner's source and Built-Using (--show), as the releases' packages have them, and the fields
# that the package must then carry: None where the build must refuse. glibc's cross libraries
# name it in their Built-Using, among other sources, in any order. The tests' own table.
DEBIAN12_CROSS = "binutils (= 2.40-2), linux (= 6.1.4-1), gcc-12 (= 12.2.0-14), glibc (= 2.36-8)"
OWNERS = [
    ("the build machine's glibc", "libc6-dev:amd64: {}", "glibc (= 2.36-9+deb12u14)\n", "glibc (= 2.36-9+deb12u14)"),
    ("a cross library, as Debian 12's", "libc6-dev: {}", f"cross-toolchain-base (= 66)\n{DEBIAN12_CROSS}",
     "glibc (= 2.36-8)"),
    ("glibc first in Built-Using, an epoch", "libc6-dev: {}", "cross-toolchain-base (= 1:77)\n"
     "glibc (= 1:2.41-6), gcc-14 (= 14.2.0-19)", "glibc (= 1:2.41-6)"),
    ("Built-Using without blanks after its commas", "libc6-dev: {}", "cross-toolchain-base (= 77)\n"
     "gcc-14 (= 14.2.0-19),glibc (= 2.41-6)", "glibc (= 2.41-6)"),
    ("Built-Using folded onto a second line", "libc6-dev: {}", "cross-toolchain-base (= 77)\n"
     "gcc-14 (= 14.2.0-19),\n glibc (= 2.41-6)", "glibc (= 2.41-6)"),
    ("a source whose name holds glibc's is not glibc", "libc6-dev: {}", "cross-toolchain-base (= 77)\n"
     "eglibc (= 2.19-18)", None),
    ("two packages own the file", "libc6-dev:amd64, libc6-dev-amd64-cross: {}", "glibc (= 2.36-9)\n", None),
    ("no package owns it", None, "", None),
]


def copyright_fields(checks, args):
    """The package's fields that name the C library linked in, for each form of what dpkg-query
    says of it in OWNERS, through the build's own step."""
    given = parse_source(args)
    for i, (case, search, show, expected) in enumerate(OWNERS):
        tmp = os.path.join(tempfile.gettempdir(), f"owner{i}")
        os.makedirs(os.path.join(tmp, "bin"))
        libc = os.path.join(tmp, "lib", "libc.a")
        os.makedirs(os.path.dirname(libc))
        open(libc, "w", encoding="ascii").close()
        for name, text in [("search", search.format(libc) + "\n" if search else ""), ("show", show)]:
            with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                f.write(text)
        tool = os.path.join(tmp, "bin", "dpkg-query")
        write_script(tool,
                     f'#!/bin/sh\nif [ "$1" = --search ]; then [ -s {tmp}/search ] && exec cat {tmp}/search; '
                     f'echo "dpkg-query: no path found matching pattern $2" >&2; exit 1; fi\nexec cat {tmp}/show\n')
        fields = os.path.join(tmp, "fields")
        got = run([given.cmake, f"-DLIBC={libc}", f"-DSOURCE_DIR={given.source}", f"-DCOPYRIGHT={tmp}/copyright",
                   f"-DBUILT_USING={fields}", "-DCONTACT=A Maintainer <a@example.org>", "-P",
                   os.path.join(given.source, "cmake", "scripts", "copyright.cmake")],
                  env=clean_env(PATH=os.path.join(tmp, "bin") + os.pathsep + os.environ["PATH"]))
        if expected is None:
            checks.true(f"{case}: refused", got[2] != 0 and (b"dpkg" in got[1] or b"stanza" in got[1]),
                        f"status {got[2]}, stderr {got[1].decode(errors='replace')!r}")
            continue
        if checks.result(f"{case}: the step runs", (None, None, 0), got):
            checks.equal(f"{case}: Static-Built-Using and Built-Using name {expected}", "fields",
                         f"Static-Built-Using: {expected}\nBuilt-Using: {expected}\n", read_text(fields))
        else:
            print(got[1].decode(errors="replace"))


def entry(version, trailer, body="  * A change.\n", head=None):
    """One entry of CHANGELOG, as dch writes it, with its trailer's line (None: without one)."""
    text = f"{head or f'helloworld ({version}) unstable; urgency=medium'}\n\n{body}\n"
    return text + (f" -- {trailer}\n" if trailer is not None else "")


FIRST = entry("1.0.0", "helloworld maintainers <helloworld@example.org>  Thu, 24 Dec 2026 00:00:00 +0000")
ANN = "Ann Other <ann@example.net>"
# What CHANGELOG gives the build, for each form that the next releases' entries take: (case, text,
# the version, maintainer and date of the release, or None where the build must refuse it). The
# tests' own table, kept apart from cmake/modules/changelog.cmake.
CHANGELOGS = [
    ("one entry, the first release's", FIRST, ("1.0.0", "helloworld maintainers <helloworld@example.org>", "2026-12-24")),
    ("a second entry above it, by another maintainer", entry("1.1.0", f"{ANN}  Tue, 02 Mar 2027 10:00:00 +0100")
     + "\n" + FIRST, ("1.1.0", ANN, "2027-03-02")),
    ("a day below 10 as date -R pads it, three entries", entry("2.0", f"{ANN}  Wed, 05 Jan 2028 23:59:59 -0800")
     + "\n" + entry("1.1.0", f"{ANN}  Tue, 02 Mar 2027 10:00:00 +0100") + "\n" + FIRST, ("2.0", ANN, "2028-01-05")),
    ("a day below 10 without its 0", entry("9.8.7", f"{ANN}  Mon, 3 Feb 2031 09:30:00 +0100") + "\n" + FIRST,
     ("9.8.7", ANN, "2031-02-03")),
    ("a longer entry: items continued, a blank line and a line of dashes among them, another suite",
     entry("1.2.3.4", f"{ANN}  Fri, 31 Dec 2027 00:00:00 +0000",
           "  [ Ann Other ]\n  * One change, told\n    on two lines.\n\n  * Another.\n    -- not the end\n",
           "helloworld (1.2.3.4) trixie; urgency=high") + "\n" + FIRST, ("1.2.3.4", ANN, "2027-12-31")),
    ("a version of one number, the last line without its line feed", entry("2", f"{ANN}  Sat, 01 Jan 2028 00:00:00 +0000")
     .rstrip("\n"), ("2", ANN, "2028-01-01")),
    # The version is project()'s, which takes numbers and dots alone.
    ("a Debian revision in the version", entry("1.2.3-1", f"{ANN}  Sat, 01 Jan 2028 00:00:00 +0000"), None),
    ("a version with ~", entry("1.2.3~rc1", f"{ANN}  Sat, 01 Jan 2028 00:00:00 +0000"), None),
    ("another package's entry", entry("1.2", f"{ANN}  Sat, 01 Jan 2028 00:00:00 +0000", head="hello (1.2) unstable;"),
     None),
    # An entry whose trailer is missing takes nothing from the entry below it.
    ("the latest entry without its closing line, the one below with one", entry("1.1.0", None) + "\n" + FIRST, None),
    ("one space before the date", entry("1.1.0", f"{ANN} Tue, 02 Mar 2027 10:00:00 +0100"), None),
    ("a month that is none", entry("1.1.0", f"{ANN}  Tue, 02 Mrz 2027 10:00:00 +0100"), None),
    ("no maintainer's address", entry("1.1.0", "Ann Other  Tue, 02 Mar 2027 10:00:00 +0100"), None),
    ("an empty CHANGELOG", "", None),
]


def changelog(checks, args):
    """What the build reads from CHANGELOG, for every form of it in CHANGELOGS: the latest entry's
    version, maintainer and date, never another entry's; a form it cannot read, refused."""
    given = parse_source(args)
    script = os.path.join(given.source, "cmake", "scripts", "read-changelog.cmake")
    for case, text, expected in CHANGELOGS:
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "CHANGELOG"), "w", encoding="utf-8") as f:
                f.write(text)
            got = run([given.cmake, "-P", script], cwd=tmp)
        if expected:
            checks.result(f"{case}: {', '.join(expected)}", (b"", "".join(f"{v}\n" for v in expected).encode(), 0),
                          got)
        else:
            checks.true(f"{case}: refused, naming CHANGELOG", got[2] != 0 and b"CHANGELOG" in got[1],
                        f"status {got[2]}, stderr {got[1].decode(errors='replace')!r}")


def lintian_architectures(checks, args):
    """Whether a lintian knows an architecture, for each form of its arch-regex data."""
    debian12 = ("# Manually maintained table mapping known Debian architectures to a regex\n"
                "32            ~~^ELF 32-bit\n"
                "mips          ~~^ELF 32-bit MSB .* MIPS\n"
                "mipsel        ~~^ELF 32-bit LSB .* MIPS\n"
                "kfreebsd-amd64~~^ELF 64-bit LSB .* x86-64, .* (?:GNU/kFreeBSD|(?!GNU)).*$\n")
    for case, text, architecture, known in [
        ("an architecture with its line, as Debian 12's lintian has mipsel", debian12, "mipsel", True),
        ("one without, as Debian 12's lintian lacks mipsr6el", debian12, "mipsr6el", False),
        ("a name that begins another's is not that one", debian12, "mipsr6", False),
        ("a name that runs into its ~~", debian12, "kfreebsd-amd64", True),
        ("a name only in a comment", "# mips64r6el ~~^ELF\nmips ~~^ELF\n", "mips64r6el", False),
        ("a lintian without the data", None, "mipsr6el", True),
    ]:
        checks.equal(f"{case}: known", "knows", known, lintian_knows_architecture(text, architecture))


if __name__ == "__main__":
    main({"install": install, "strip-failure": strip_failure, "manual": manual, "deb": deb, "lintian": lintian,
          "version": version, "changelog": changelog, "copyright-fields": copyright_fields, "lintian-fields": lintian_fields, "lintian-architectures": lintian_architectures})
