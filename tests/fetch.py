#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks where musl's source is fetched from: each decision of the fetch on every form its input
takes on the machines we support, and the fetch itself against local archives.

usage: fetch.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import glob
import hashlib
import os
import re
import shutil
import tempfile
import time

from harness import main, parse_tree, run, write_script
from line import DATES, PINNED, line_for
from trees import built, clean_env, configure, seed_cache, user_cache, without

DEBIAN_KEY = "/usr/share/keyrings/debian-archive-keyring.gpg"

# (case, form (how the file's name ends: list, or sources for deb822), input, suites to keep, the private
# source list expected)
REWRITES = [
    ("a one-line entry", "list",
     "deb http://deb.debian.org/debian bookworm main\n", [],
     "deb-src http://deb.debian.org/debian bookworm main\n"),
    ("one-line entries as Debian 12's installer writes them, with their deb-src lines commented out", "list",
     "#deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1 20240210-11:28]/ bookworm "
     "contrib main\n\n"
     "deb http://deb.debian.org/debian/ bookworm main non-free-firmware\n"
     "# deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware\n\n"
     "deb http://security.debian.org/debian-security bookworm-security main non-free-firmware\n"
     "# deb-src http://security.debian.org/debian-security bookworm-security main non-free-firmware\n\n"
     "# bookworm-updates, to get updates before a point release is made;\n"
     "deb http://deb.debian.org/debian/ bookworm-updates main non-free-firmware\n", [],
     "deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware\n"
     "deb-src http://security.debian.org/debian-security bookworm-security main non-free-firmware\n"
     "deb-src http://deb.debian.org/debian/ bookworm-updates main non-free-firmware\n"),
    ("options in brackets, several components, a comment at the end, tabs and leading blanks", "list",
     f"  deb\t[arch=amd64,armel signed-by={DEBIAN_KEY}]  http://deb.debian.org/debian\tbookworm main contrib "
     "non-free # the release\n", [],
     f"deb-src [arch=amd64,armel signed-by={DEBIAN_KEY}] http://deb.debian.org/debian bookworm main contrib "
     "non-free\n"),
    ("a deb-src line already there is kept once", "list",
     "deb http://deb.debian.org/debian bookworm main\ndeb-src http://deb.debian.org/debian bookworm main\n"
     "deb-src http://deb.debian.org/debian bookworm-updates main\n", [],
     "deb-src http://deb.debian.org/debian bookworm main\ndeb-src http://deb.debian.org/debian bookworm-updates main\n"),
    ("a cdrom, which apt-get cannot fetch from, and lines that are no entry", "list",
     "deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm contrib main\n"
     "deb-foo http://example.org/ x main\ndebian http://example.org/ x main\nhttp://example.org/ x main\n"
     "# the old mirror; deb http://old.example.org/debian bookworm main\n"
     "deb [trusted=yes] file:/srv/repository ./\n", [],
     "deb-src [trusted=yes] file:/srv/repository ./\n"),
    ("only the suites asked for, however their URIs end", "list",
     "deb http://deb.debian.org/debian/ bookworm main\n"
     "deb [signed-by=/etc/apt/keyrings/vendor.asc] https://vendor.example/debian bookworm main\n"
     "deb http://deb.debian.org/debian bookworm-updates main\n",
     ["http://deb.debian.org/debian bookworm", "http://deb.debian.org/debian/ bookworm-updates"],
     "deb-src http://deb.debian.org/debian/ bookworm main\ndeb-src http://deb.debian.org/debian bookworm-updates main\n"),
    ("deb822: a cdrom among a stanza's URIs, which apt-get cannot fetch from, and a stanza of cdroms alone",
     "sources",
     "Types: deb\nURIs: cdrom:[Debian_13.0.0_amd64_DVD-1]/ "
     "http://deb.debian.org/debian\nSuites: trixie\nComponents: main\n\n"
     "Types: deb\nURIs: cdrom:[Debian_13.0.0_amd64_DVD-2]/\nSuites: trixie\n"
     "Components: main\n", [],
     "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\n"),
    ("deb822 stanzas as Debian 13's installer writes them", "sources",
     "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: trixie trixie-updates\n"
     f"Components: main non-free-firmware\nSigned-By: {DEBIAN_KEY}\n\n"
     "Types: deb\nURIs: http://security.debian.org/debian-security\nSuites: trixie-security\n"
     f"Components: main non-free-firmware\nSigned-By: {DEBIAN_KEY}\n", [],
     "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: trixie trixie-updates\n"
     f"Components: main non-free-firmware\nSigned-By: {DEBIAN_KEY}\n\n"
     "Types: deb-src\nURIs: http://security.debian.org/debian-security\nSuites: trixie-security\n"
     f"Components: main non-free-firmware\nSigned-By: {DEBIAN_KEY}\n"),
    ("deb822: both types, comments, a stanza disabled, one of deb-src only, fields in any case", "sources",
     "# the release\nTypes: deb deb-src\n# a comment among the fields\nURIs: http://deb.debian.org/debian\n"
     "Suites: forky\nComponents: main\n\n\n"
     "Types: deb\nURIs: http://example.org/debian\nSuites: forky\nComponents: main\nEnabled: no\n\n"
     "types: deb-src\nuris: http://example.org/source\nsuites: forky\ncomponents: main\nTrusted: yes\n"
     "Architectures: amd64 armel\n", [],
     "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: forky\nComponents: main\n\n"
     "Types: deb-src\nURIs: http://example.org/source\nSuites: forky\ncomponents: main\nTrusted: yes\n"
     "Architectures: amd64 armel\n"),
    ("deb822: a stanza disabled in capitals, as apt reads it", "sources",
     "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: sid\nComponents: main\nEnabled: No\n\n"
     "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\n", [],
     "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\n"),
    ("deb822: a key given in Signed-By, kept whole", "sources",
     "Types: deb\nURIs: https://vendor.example/debian\nSuites: stable\nComponents: main\n"
     "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mDMEZ0fake\n -----END PGP PUBLIC KEY BLOCK-----\n",
     [],
     "Types: deb-src\nURIs: https://vendor.example/debian\nSuites: stable\nComponents: main\n"
     "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mDMEZ0fake\n -----END PGP PUBLIC KEY BLOCK-----\n"),
    ("deb822: only the suites asked for, from several URIs and suites, each on its own", "sources",
     "Types: deb\nURIs: http://deb.debian.org/debian https://mirror.example/debian/\n"
     f"Suites: bookworm bookworm-updates\nComponents: main\nSigned-By: {DEBIAN_KEY}\n\n"
     "Types: deb\nURIs: https://vendor.example/debian\nSuites: bookworm\nComponents: main\n",
     ["http://deb.debian.org/debian bookworm-updates", "https://mirror.example/debian bookworm"],
     f"Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm-updates\nComponents: main\n"
     f"Signed-By: {DEBIAN_KEY}\n\n"
     f"Types: deb-src\nURIs: https://mirror.example/debian/\nSuites: bookworm\nComponents: main\n"
     f"Signed-By: {DEBIAN_KEY}\n"),
    ("options with blanks inside their brackets, as apt also reads them", "list",
     f"deb [ arch=amd64 signed-by={DEBIAN_KEY} ] http://deb.debian.org/debian trixie main\n", [],
     f"deb-src [ arch=amd64 signed-by={DEBIAN_KEY} ] http://deb.debian.org/debian trixie main\n"),
    ("deb822: the fields in another order, a comment alone between two stanzas", "sources",
     "Suites: trixie\nComponents: main\nTypes: deb\nURIs: http://deb.debian.org/debian\n\n# security\n\n"
     f"Signed-By: {DEBIAN_KEY}\nURIs: http://security.debian.org/debian-security\nTypes: deb\nSuites: trixie-security\n",
     [],
     "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\n\n"
     f"Types: deb-src\nURIs: http://security.debian.org/debian-security\nSuites: trixie-security\nSigned-By: {DEBIAN_KEY}\n"),
    ("deb822: nothing asked for in the file", "sources",
     "Types: deb\nURIs: https://vendor.example/debian\nSuites: bookworm\nComponents: main\n",
     ["http://deb.debian.org/debian bookworm"], ""),
]


def record(origin, uri, release, target_of="deb-src", component="main"):
    """One record of apt-get indextargets --release-info, as apt 2.6 to 3.x write them."""
    lines = [f"MetaKey: {component}/source/Sources", "ShortDesc: Sources",
             f"Description: {uri} {release}/{component} Sources", f"URI: {uri}dists/{release}/{component}/source/Sources",
             "Optional: no", "KeepCompressed: no", f"Codename: {release}"]
    if origin is not None:
        lines += [f"Label: {origin}", f"Origin: {origin}"]
    lines += [f"Suite: {release}", "Trusted: yes", f"Base-URI: {uri}dists/{release}/", f"Component: {component}",
              "Created-By: Sources", "Identifier: Sources", f"Release: {release}", f"Repo-URI: {uri}",
              f"Site: {uri.rstrip('/')}", "Sourcesentry: /etc/apt/sources.list.d/debian.sources:1",
              f"Target-Of: {target_of}"]
    return "\n".join(lines) + "\n"


DEB = "http://deb.debian.org/debian/"
SECURITY = "http://deb.debian.org/debian-security/"
VENDOR = "https://vendor.example/debian/"
UBUNTU = "http://archive.ubuntu.com/ubuntu/"

# (case, distribution, records, the suites expected)
CHOICES = [
    ("Debian's release, updates and security, each once whatever its components", "debian",
     [record("Debian", DEB, "bookworm"), record("Debian", DEB, "bookworm", component="contrib"),
      record("Debian", DEB, "bookworm-updates"), record("Debian", SECURITY, "bookworm-security")],
     ["http://deb.debian.org/debian bookworm", "http://deb.debian.org/debian bookworm-updates",
      "http://deb.debian.org/debian-security bookworm-security"]),
    ("a vendor's repository is not Debian's, even with a suite of the same name", "debian",
     [record("Vendor", VENDOR, "bookworm"), record("Debian", DEB, "trixie")], ["http://deb.debian.org/debian trixie"]),
    ("a Release without an Origin names no distribution", "debian", [record(None, VENDOR, "stable")], []),
    ("an Origin that holds the distribution's name is another's", "debian",
     [record("Debian Multimedia", VENDOR, "bookworm"), record("Debian", DEB, "bookworm")],
     ["http://deb.debian.org/debian bookworm"]),
    ("package lists, not sources, are not asked", "debian", [record("Debian", DEB, "bookworm", "deb")], []),
    ("an Origin in another case", "debian", [record("debian", DEB, "sid")], ["http://deb.debian.org/debian sid"]),
    ("on Ubuntu, Ubuntu's archive and not Debian's", "ubuntu",
     [record("Debian", DEB, "noble"), record("Ubuntu", UBUNTU, "noble"), record("Ubuntu", UBUNTU, "noble-security")],
     ["http://archive.ubuntu.com/ubuntu noble", "http://archive.ubuntu.com/ubuntu noble-security"]),
    ("no distribution known: nothing", "", [record("Debian", DEB, "bookworm")], []),
    ("no distribution known, and a Release without an Origin: nothing", "", [record(None, VENDOR, "stable")], []),
    ("no records: nothing", "debian", [], []),
    ("the fields of a record in another order, the last one without its line feed", "debian",
     ["\n".join(sorted(record("Debian", DEB, "forky").splitlines(), reverse=True))],
     ["http://deb.debian.org/debian forky"]),
]

# (case, os-release, the distribution expected)
DISTRIBUTIONS = [
    ("Debian 12", 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nNAME="Debian GNU/Linux"\nVERSION_ID="12"\n'
     'VERSION="12 (bookworm)"\nVERSION_CODENAME=bookworm\nID=debian\nHOME_URL="https://www.debian.org/"\n', "debian"),
    ("Ubuntu, like Debian", 'NAME="Ubuntu"\nVERSION_ID="24.04"\nID=ubuntu\nID_LIKE=debian\n', "ubuntu"),
    ("a quoted ID", "ID=\"debian\"\n", "debian"),
    ("an ID in capitals", "ID='Debian'\n", "debian"),
    ("no ID", 'NAME="Something"\n', ""),
    ("other fields that end in ID= after it", 'ID=debian\nVERSION_ID="13"\nBUILD_ID=rolling\nIMAGE_ID=cloud\n', "debian"),
]

# (case, versions, newest first)
ORDERS = [
    ("epochs, revisions, binary rebuilds, stable updates and ~",
     ["1.2.3-1", "1.2.3~rc1-1", "1.2.10-1", "1.2.3", "1:1.1-1", "1.2.3-1~deb12u1", "1.2.3-1.1", "1.2.3-1+b1"],
     ["1:1.1-1", "1.2.10-1", "1.2.3-1.1", "1.2.3-1+b1", "1.2.3-1", "1.2.3-1~deb12u1", "1.2.3", "1.2.3~rc1-1"]),
    ("Debian 13's musl and its stable update", ["1.2.5-3", "1.2.5-3.1~deb13u1"], ["1.2.5-3.1~deb13u1", "1.2.5-3"]),
    ("the same version twice, once", ["1.2.3-1", "1.2.3-1", "1.2.2-4"], ["1.2.3-1", "1.2.2-4"]),
    ("one version", ["1.2.3-1"], ["1.2.3-1"]),
]

# The commands that apt would run for a system that configures them, which the fetch must clear.
HOOKS = ["APT::Update::Pre-Invoke", "APT::Update::Post-Invoke", "APT::Update::Post-Invoke-Success",
         "APT::Update::Auth-Failure", "DPkg::Pre-Invoke", "DPkg::Post-Invoke", "DPkg::Pre-Install-Pkgs",
         "AptCli::Hooks::Update"]
# What the system's configuration says that must still apply, and its value.
KEPT = {"Acquire::http::Proxy": "http://proxy.invalid:3128", "Acquire::Retries": "7"}


def decide(o, tmp, mode, env=None, **given):
    """The result of one decision of the fetch, run on its own; None if it failed."""
    output = os.path.join(tmp, "result")
    if os.path.exists(output):
        os.remove(output)
    arguments = [f"-D{k}={v}" for k, v in given.items()]
    got = run([o.cmake, f"-DMUSL_FETCH_MODE={mode}", *arguments, f"-DOUTPUT={output}", "-P",
               os.path.join(o.source, "cmake", "scripts", "fetch-decisions.cmake")], env=env, cwd=tmp)
    if got[2] != 0:
        print(got[1].decode(errors="replace"))
        return None
    with open(output, encoding="utf-8") as f:
        return f.read()


def lines(text):
    """The lines of a decision's result; None for a decision that failed."""
    return None if text is None else text.split("\n") if text else []


def written(tmp, name, text):
    path = os.path.join(tmp, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def musl_fetch_decisions(checks, args):
    """Each decision of the fetch, fed every form its input takes, row by row."""
    o = parse_tree(args)
    tmp = os.environ["TMPDIR"]
    # apt reads a file of its sources.list.d in the deb822 form by its name, *.sources.
    helper = os.path.join(o.source, "cmake", "tools", "apt-packages")
    for case, form, text, keep, expected in REWRITES:
        out, err, status = run(["bash", helper, "deb-src", written(tmp, f"input.{form}", text), *keep])
        checks.equal(f"the private source list: {case}", "deb-src entries and status", (expected, 0),
                     (out.decode(errors="replace"), status))
    for case, distribution, records, expected in CHOICES:
        got = decide(o, tmp, "choose", DISTRIBUTION=distribution, INPUT=written(tmp, "records", "\n".join(records)))
        checks.equal(f"the suites asked: {case}", "suites", expected, lines(got))
    for case, text, expected in DISTRIBUTIONS:
        got = decide(o, tmp, "distribution", INPUT=written(tmp, "os-release", text))
        checks.equal(f"the distribution: {case}", "distribution", expected, got)
    for case, versions, expected in ORDERS:
        got = decide(o, tmp, "order", VERSIONS=";".join(versions))
        checks.equal(f"dpkg's order: {case}", "versions, newest first", expected, lines(got))

    # apt's configuration for a fetch, as apt itself reads it after a system's configuration that
    # runs commands and sets a proxy.
    folder = os.path.join(tmp, "apt")
    system = written(tmp, "system.conf", "".join(f'{hook} {{ "touch {tmp}/ran"; }};\n' for hook in HOOKS)
                     + "".join(f'{name} "{value}";\n' for name, value in KEPT.items()))
    text = decide(o, tmp, "config", FOLDER=folder)
    if not checks.true("the configuration of apt for a fetch is written", text, "it was not"):
        return
    config = written(tmp, "fetch.conf", text)
    env = dict(os.environ, APT_CONFIG=system)
    before = run(["apt-config", "dump"], env=env)[0].decode(errors="replace")
    checks.true("the system's configuration of the test runs commands", all(f"{h}:: " in before for h in HOOKS),
                before)
    out, err, status = run(["apt-config", "-c", config, "dump"], env=env)
    dump = out.decode(errors="replace")
    if not checks.equal("apt reads the configuration for a fetch", "apt-config status", 0, status):
        print(err.decode(errors="replace"))
        return
    settings = {}
    for line in dump.splitlines():
        name, _, value = line.partition(" ")
        settings.setdefault(name, []).append(value.rstrip(";").strip('"'))
    for hook in HOOKS:
        checks.equal(f"{hook} is cleared", f"values of {hook}::", [], settings.get(f"{hook}::", []))
    for name, value in KEPT.items():
        checks.equal(f"the system's {name} still applies", name, [value], settings.get(name))
    for name, value in [("Dir::Etc::sourcelist", f"{folder}/sources.list"), ("Dir::Etc::sourceparts", f"{folder}/sources"),
                        ("Dir::State::lists", f"{folder}/lists"), ("Dir::Cache", f"{folder}/cache"),
                        ("Dir::State::status", "/dev/null"), ("Acquire::Retries::Delay", "false")]:
        checks.equal(f"{name} is the fetch's own", name, [value], settings.get(name))
    checks.true("apt keeps its download sandbox", settings.get("APT::Sandbox::User", ["_apt"]) != ["root"],
                f"APT::Sandbox::User is {settings.get('APT::Sandbox::User')}")


def source_package(pool, version, upstream=None, mark=None, configure="#!/bin/sh\nexit 1\n", copyright=None):
    """A musl source package of version in pool, in dpkg-source's format 1.0: the unpacked source
    upstream, file for file, so that what apt unpacks from it is what upstream holds; or else a
    small one that can be fetched and unpacked, and built only by its configure if given one (with
    the copyright file copyright), with a file named mark if given. run()'s result of dpkg-source."""
    folder = os.path.join(pool, f"musl-{version}")
    if upstream:
        shutil.copytree(upstream, folder, symlinks=True)
    else:
        os.makedirs(os.path.join(folder, "debian"))
        for name in ["configure"] + ([mark] if mark else []):
            with open(os.path.join(folder, name), "w", encoding="ascii") as f:
                f.write(configure)
        if copyright:
            shutil.copy(copyright, os.path.join(folder, "debian", "copyright"))
        with open(os.path.join(folder, "debian", "control"), "w", encoding="ascii") as f:
            f.write("Source: musl\nMaintainer: Nobody <nobody@example.org>\n\n"
                    "Package: musl-dev\nArchitecture: any\nDescription: a test\n")
        with open(os.path.join(folder, "debian", "changelog"), "w", encoding="ascii") as f:
            f.write(f"musl ({version}) unstable; urgency=medium\n\n  * A test.\n\n"
                    " -- Nobody <nobody@example.org>  Thu, 01 Jan 2015 00:00:00 +0000\n")
    # Format 1.0 whatever debian/source/format says: it needs no upstream tarball, and a
    # package of it unpacks to exactly the folder it was made of.
    got = run(["dpkg-source", "--format=1.0", "-b", os.path.basename(folder)], cwd=pool, timeout=300)
    shutil.rmtree(folder)
    return got


def archive(root, origin, suite, pool, versions, missing=()):
    """A local apt archive at root whose suite's Release names origin, listing the source packages
    of versions in pool (source_package), and also those of missing, without their files."""
    directory = "pool/main/m/musl"
    os.makedirs(os.path.join(root, directory), exist_ok=True)
    os.makedirs(os.path.join(root, "dists", suite, "main", "source"), exist_ok=True)
    stanzas = []
    for version in list(versions) + list(missing):
        dsc = f"musl_{version}.dsc"
        with open(os.path.join(pool, dsc if version in versions else f"musl_{versions[0]}.dsc"), encoding="utf-8") as f:
            text = f.read()
        if version not in versions:
            text = text.replace(f"Version: {versions[0]}", f"Version: {version}").replace(
                f"musl_{versions[0]}", f"musl_{version}")
        else:
            for name in os.listdir(pool):
                if name.startswith(f"musl_{version}."):
                    shutil.copy(os.path.join(pool, name), os.path.join(root, directory, name))
        data = text.encode()
        entry = f" {hashlib.sha256(data).hexdigest()} {len(data)} {dsc}"
        text = re.sub(r"^Source:", "Package:", text, flags=re.M)
        text = re.sub(r"^(Checksums-Sha256:\n)", rf"\g<1>{entry}\n", text, flags=re.M)
        text = re.sub(r"^(Files:\n)", rf"\g<1> {hashlib.md5(data).hexdigest()} {len(data)} {dsc}\n", text, flags=re.M)
        text = re.sub(r"^Checksums-Sha1:\n( .*\n)*", "", text, flags=re.M)
        stanzas.append(text.strip() + f"\nDirectory: {directory}\n")
    sources = "\n".join(stanzas).encode()
    with open(os.path.join(root, "dists", suite, "main", "source", "Sources"), "wb") as f:
        f.write(sources)
    with open(os.path.join(root, "dists", suite, "Release"), "w", encoding="ascii") as f:
        f.write(f"Origin: {origin}\nLabel: {origin}\nSuite: {suite}\nCodename: {suite}\n"
                "Date: Thu, 01 Jan 2015 00:00:00 UTC\nComponents: main\nArchitectures: source\n"
                f"SHA256:\n {hashlib.sha256(sources).hexdigest()} {len(sources)} main/source/Sources\n")


def fetched_sources(cache):
    """What the cache's source folder holds, by name."""
    folder = os.path.join(cache, "source")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def musl_source(checks, args):
    """musl made from its source: once from the source fetched with apt-get, once from a copy of
    it named in CROSS_MUSL_SOURCE_DIR, in a cache of its own, with apt unable to fetch anything.
    Both programs must be identical once stripped; a fetch that fails, and a build that fails, must
    say what to do and leave nothing that looks finished. Then
    the fetch against local archives: only the distribution's, the newest, a finished one."""
    o = parse_tree(args)
    cache = user_cache()
    fetched = [m[:-len(".fetched")] for m in glob.glob(os.path.join(cache, "source", "musl-*.fetched"))]
    if not checks.equal("the musl source fetched for the tree under test is in the user's cache, finished, alone",
                        f"finished sources in {cache}/source", 1, len(fetched)):
        return
    settings = without(o.setting, "-DCROSS_MUSL=", "-DCROSS_MUSL_SOURCE_DIR=")
    env = clean_env(SOURCE_DATE_EPOCH=PINNED)
    with tempfile.TemporaryDirectory() as tmp:
        # apt that fails, and leaves a mark when it is asked anything.
        tools, asked = os.path.join(tmp, "bin"), os.path.join(tmp, "apt-was-asked")
        os.mkdir(tools)
        for tool in ["apt-get", "apt-cache"]:
            write_script(os.path.join(tools, tool),
                         f'#!/bin/sh\necho "$0 $*" >>"{asked}"\necho "E: no network" >&2\nexit 100\n')
        offline = dict(env, PATH=tools + os.pathsep + env["PATH"], XDG_CACHE_HOME=os.path.join(tmp, "cache"))
        copy = os.path.join(tmp, "copy of musl")
        shutil.copytree(fetched[-1], copy, symlinks=True)
        # The copy has the fetched source's content, so the tree's entry is its own: a copy of it
        # starts the offline cache, and nothing is built. (The other user's build in the
        # reproducible test builds musl anew, with C flags of its own that it must not take.)
        if seed_cache(checks, o.tree, offline["XDG_CACHE_HOME"]) is None:
            return
        programs = []
        for case, extra, case_env, said in [
            # The user's cache holds the source that the tree under test fetched.
            ("fetched", ["-DCROSS_MUSL=source"], env,
             rb"musl: the source fetched before, musl \S+ from http\S+ \S+ \(-DCROSS_MUSL_UPDATE=ON asks for a newer "
             rb"one\)"),
            # A named source is never fetched, so an update asked for is said to ask for nothing.
            ("named in CROSS_MUSL_SOURCE_DIR, offline",
             ["-DCROSS_MUSL=source", f"-DCROSS_MUSL_SOURCE_DIR={copy}", "-DCROSS_MUSL_UPDATE=ON"],
             offline, rb"CROSS_MUSL_UPDATE=ON updates only a fetched source, and this tree fetches none.* as given in "
             rb"CROSS_MUSL_SOURCE_DIR"),
        ]:
            tree = os.path.join(tmp, case.split(",")[0].replace(" ", "-"))
            got = configure(o, o.source, tree, case_env, settings + extra)
            if not checks.result(f"{case}: configure", (None, None, 0), got):
                return
            # Where the archive lists a newer musl than it holds, the fetched one is kept with a warning.
            words = b" ".join((got[0] + got[1]).split())
            checks.true(f"{case}: the configure says where musl came from", re.search(said, words),
                        words.decode(errors="replace"))
            if not built(checks, f"{case}: build", o, tree, case_env):
                return
            stripped = os.path.join(tmp, f"stripped-{len(programs)}")
            checks.result(f"{case}: strip", (None, b"", 0),
                          run([o.strip, "-o", stripped, os.path.join(tree, "helloworld")]))
            checks.result(f"{case}: the program runs", (line_for(DATES[PINNED]), b"", 0), run([*o.emulator, stripped]))
            with open(stripped, "rb") as f:
                programs.append(f.read())
        checks.true("nothing was fetched for the named source", not os.path.exists(asked), "apt was asked")

        # Configured again, the tree with the fetched source asks nothing of the network: no
        # connect() to an IPv4 or IPv6 address (a local socket, as the name service's, is none).
        strace, log = shutil.which("strace"), os.path.join(tmp, "connections")
        if checks.true("strace is on PATH, to watch the configure's connections", strace,
                       "no strace (Debian's package strace)"):
            got = run([strace, "-f", "-qq", "-e", "trace=connect", "-o", log, o.cmake, "-S", o.source, "-B",
                       os.path.join(tmp, "fetched")], env=env, timeout=600)
            with open(log, encoding="utf-8", errors="replace") as f:
                connections = [line.strip() for line in f if "AF_INET" in line]
            checks.true("the tree with the fetched source, configured again, connects to no network address",
                        got[2] == 0 and not connections, f"status {got[2]}; connect() calls: {connections}")

        got = configure(o, o.source, os.path.join(tmp, "failed"), offline, settings + ["-DCROSS_MUSL=source"])
        said = " ".join((got[0] + got[1]).decode(errors="replace").split())
        checks.equal("a fetch that fails stops the configure", "status", 1, got[2])
        checks.true("a fetch that fails names what it tried, why, and what to do",
                    ("deb-src http" in said or "URIs:" in said) and "could not reach" in said and "no network" in said
                    and "-DCROSS_MUSL_SOURCE_DIR=" in said, said)

        # A build of musl that fails leaves nothing that a later configure takes for finished.
        broken = os.path.join(tmp, "broken")
        os.mkdir(broken)
        write_script(os.path.join(broken, "make"), '#!/bin/sh\necho "make: interrupted" >&2\nexit 2\n')
        retried = dict(offline, XDG_CACHE_HOME=os.path.join(tmp, "cache-retried"))
        named = settings + ["-DCROSS_MUSL=source", f"-DCROSS_MUSL_SOURCE_DIR={copy}"]
        got = run([o.cmake, "-S", o.source, "-B", os.path.join(tmp, "interrupted"), *named],
                  env=dict(retried, PATH=broken + os.pathsep + retried["PATH"]), timeout=600)
        said = " ".join((got[0] + got[1]).decode(errors="replace").split())
        checks.true("a build of musl that fails stops the configure, with make's words",
                    got[2] == 1 and "musl's build failed" in said and "make: interrupted" in said, said)
        finished = glob.glob(os.path.join(retried["XDG_CACHE_HOME"], "helloworld", "musl", "*", "record"))
        checks.true("the failed build leaves no entry with a record, which would make it look finished",
                    not finished, f"records: {finished}")

        local_archives(checks, o, tmp, fetched[-1], settings, env, programs[0])


def local_archives(checks, o, tmp, upstream, settings, env, program):
    """The fetch against local archives, run as apt really runs, with the system's sources and
    configuration given in APT_CONFIG: a table of archives and of what the cache held before."""
    # Archives that apt's own user, which downloads for root, may read.
    with tempfile.TemporaryDirectory(dir="/tmp", prefix="helloworld-archives.") as archives:
        os.chmod(archives, 0o755)
        pool = os.path.join(tmp, "pool")
        os.mkdir(pool)
        for version in ["1.2.3-1", "1.2.4-1", "9.9.9-1"]:
            if not checks.result(f"make a source package of musl {version}", (None, None, 0),
                                 source_package(pool, version)):
                return
        # The fetched musl, as a package of its own version: what apt unpacks from it is the
        # source that the tree under test built.
        real = os.path.basename(upstream)[len("musl-"):]
        real_pool = os.path.join(tmp, "real-pool")
        os.mkdir(real_pool)
        if not checks.result("make a source package of the fetched musl", (None, None, 0),
                             source_package(real_pool, real, upstream)):
            return
        # A vendor's own build of the distribution's version, which must not be the one taken.
        vendor_pool = os.path.join(tmp, "vendor-pool")
        os.mkdir(vendor_pool)
        if not checks.result("make a vendor's source package of musl 1.2.3-1", (None, None, 0),
                             source_package(vendor_pool, "1.2.3-1", mark="VENDOR")):
            return
        url = f"file:{archives}"
        archive(os.path.join(archives, "debian"), "Debian", "stable", pool, ["1.2.3-1"])
        archive(os.path.join(archives, "newer"), "Debian", "stable-updates", pool, ["1.2.4-1"])
        archive(os.path.join(archives, "vendor"), "Vendor", "stable", pool, ["9.9.9-1"])
        archive(os.path.join(archives, "lagging"), "Debian", "stable", pool, ["1.2.3-1"], missing=["9.9.9-1"])
        archive(os.path.join(archives, "real"), "Debian", "stable", real_pool, [real])
        archive(os.path.join(archives, "vendor-same"), "Vendor", "stable", vendor_pool, ["1.2.3-1"])
        debian = f"deb [trusted=yes] {url}/debian stable main\n"
        newer = f"Types: deb\nURIs: {url}/newer\nSuites: stable-updates\nComponents: main\nTrusted: yes\n"
        vendor = f"Types: deb\nURIs: {url}/vendor\nSuites: stable\nComponents: main\nTrusted: yes\n"
        gone = f"deb [trusted=yes] {url}/gone stable main\n"
        vendor_same = f"deb [trusted=yes] {url}/vendor-same stable main\n"
        debian822 = f"Types: deb\nURIs: {url}/debian\nSuites: stable\nComponents: main\nTrusted: yes\n"
        # dpkg-source that stops half-way through an unpack.
        halting = os.path.join(tmp, "halting")
        os.mkdir(halting)
        write_script(os.path.join(halting, "dpkg-source"),
                     '#!/bin/sh\nfor last; do :; done\nmkdir -p "$last/debian"\n'
                     'echo "musl (1.2.3-1) unstable; urgency=medium" >"$last/debian/changelog"\n'
                     'echo "dpkg-source: error: interrupted" >&2\nexit 2\n')
        lagging = f"deb [trusted=yes] {url}/lagging stable main\n"
        # An archive that goes away between two rows, as a network does.
        archive(os.path.join(archives, "moving"), "Debian", "stable", pool, ["1.2.3-1"])
        moving = f"deb [trusted=yes] {url}/moving stable main\n"
        # An address where nothing answers: the discard port of this machine.
        unanswering = "deb [trusted=yes] http://127.0.0.1:9/debian stable main\n"

        # The apt of the system, which logs how it was run and what it said on standard error; and
        # a system hook that must not run.
        tools = os.path.join(tmp, "logging-apt")
        os.mkdir(tools)
        log, said_log, hook = os.path.join(tmp, "apt-log"), os.path.join(tmp, "apt-said"), os.path.join(tmp, "hook-ran")
        for tool in ["apt-get", "apt-cache"]:
            write_script(os.path.join(tools, tool),
                         f'#!/bin/sh\necho "$*" >>"{log}"\n{shutil.which(tool)} "$@" 2>"{tmp}/err.$$"\nstatus=$?\n'
                         f'cat "{tmp}/err.$$" >>"{said_log}"\ncat "{tmp}/err.$$" >&2\nrm -f "{tmp}/err.$$"\n'
                         'exit $status\n')
        # apt-get whose update fails without a word, as when it is killed.
        silent = os.path.join(tmp, "silent")
        os.mkdir(silent)
        write_script(os.path.join(silent, "apt-get"),
                     f'#!/bin/sh\ncase " $* " in *" update "*) echo "$*" >>"{log}"; exit 100 ;; esac\n'
                     f'exec "{tools}/apt-get" "$@"\n')
        script = os.path.join(tmp, "fetch.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'set(CROSS_TRIPLE arm-linux-gnueabi)\ninclude("{o.source}/cmake/modules/musl.cmake")\n'
                    'musl_fetch(source CACHE "${CACHE}" UPDATE "${CROSS_MUSL_UPDATE}")\n'
                    'message("fetched: ${source}")\n')

        def system(name, list_text, sources_text):
            """The system's sources, as a one-line list and a deb822 file, given in APT_CONFIG."""
            folder = os.path.join(tmp, "system", name)
            os.makedirs(os.path.join(folder, "sources.list.d"))
            with open(os.path.join(folder, "sources.list"), "w", encoding="utf-8") as f:
                f.write(list_text)
            if sources_text:
                with open(os.path.join(folder, "sources.list.d", "more.sources"), "w", encoding="utf-8") as f:
                    f.write(sources_text)
            config = os.path.join(folder, "apt.conf")
            with open(config, "w", encoding="utf-8") as f:
                f.write(f'Dir::Etc::sourcelist "{folder}/sources.list";\n'
                        f'Dir::Etc::sourceparts "{folder}/sources.list.d";\n'
                        f'APT::Update::Post-Invoke-Success {{ "touch {hook}"; }};\n'
                        f'APT::Update::Pre-Invoke {{ "touch {hook}"; }};\n')
            return config

        def fetched_before(cache, *versions, mark=True, suffix=""):
            """A cache that holds a source fetched before, of each version, with its mark or not."""
            for version in versions:
                folder = os.path.join(cache, "source", f"musl-{version}{suffix}")
                os.makedirs(os.path.join(folder, "debian"))
                with open(os.path.join(folder, "debian", "changelog"), "w", encoding="ascii") as f:
                    f.write(f"musl ({version}) unstable; urgency=medium\n")
                if mark:
                    with open(folder + ".fetched", "w", encoding="ascii") as f:
                        f.write(f"musl {version} from {url}/debian stable\n")

        # (case, system's sources (one-line, deb822), -DCROSS_MUSL_UPDATE=ON, what the cache held (or
        # the cache of an earlier row), whether apt is asked, the status, the version taken, what the
        # fetch must say, what it must not say, what the cache's source holds after, and tools of its
        # own, if any)
        one = ["musl-1.2.3-1", "musl-1.2.3-1.fetched"]
        rows = [
            ("a vendor's higher version is ignored", debian, vendor, False, {}, True, 0, "1.2.3-1",
             [rf"fetched musl 1\.2\.3-1 from Debian's archive, {url}/debian stable, into"], ["9.9.9"], one),
            ("a source fetched before is used as it is, without apt, though the archive holds a newer one", debian,
             newer, False, {"versions": ["1.2.3-1"]}, False, 0, "1.2.3-1",
             [rf"the source fetched before, musl 1\.2\.3-1 from {url}/debian stable \(-DCROSS_MUSL_UPDATE=ON asks for a "
              r"newer one\)"], [r"1\.2\.4-1", "up to date", "could not"], one),
            ("update: a newer version in the distribution's archive is fetched", debian, newer, True,
             {"versions": ["1.2.3-1"]}, True, 0, "1.2.4-1",
             [r"stable-updates holds musl 1\.2\.4-1, newer than the fetched 1\.2\.3-1: fetching it"], [],
             ["musl-1.2.4-1", "musl-1.2.4-1.fetched"]),
            ("update: the same version is not fetched again", debian, "", True, {"versions": ["1.2.3-1"]}, True, 0,
             "1.2.3-1",
             [r"the fetched source, musl 1\.2\.3-1 .*is up to date: the newest that Debian's archive holds is 1\.2\.3-1"],
             ["fetching", "could not"], one),
            ("update: an archive that answers", moving, "", True, {"versions": ["1.2.3-1"]}, True, 0, "1.2.3-1",
             [r"musl 1\.2\.3-1 .*is up to date: the newest that Debian's archive holds is 1\.2\.3-1"], [], one),
            # What the archive said before is not taken for an answer now.
            ("update: the same cache, its archive gone since: could not check", moving, "", True,
             {"cache": "update: an archive that answers", "gone": "moving"}, True, 0, "1.2.3-1",
             [r"could not check Debian's archive for a newer musl than the fetched 1\.2\.3-1"], ["up to date", "none newer"],
             one),
            ("update: an archive at an address that cannot answer: could not check, with apt's reason", unanswering, "",
             True, {"versions": ["1.2.3-1"]}, True, 0, "1.2.3-1",
             [r"could not check Debian's archive for a newer musl than the fetched 1\.2\.3-1 \(.*Failed to fetch "
              r"http://127\.0\.0\.1:9/.*\): using \S+/source/musl-1\.2\.3-1"], ["up to date"], one),
            ("update: apt-get update that fails without a word: could not check, with its status", debian, "", True,
             {"versions": ["1.2.3-1"]}, True, 0, "1.2.3-1",
             [r"could not check Debian's archive for a newer musl than the fetched 1\.2\.3-1 \(apt-get update failed "
              r"\(100\)\)"], ["up to date"], one, silent),
            ("update: a fetched source newer than the archive's newest is kept", debian, "", True,
             {"versions": ["1.2.4-1"]}, True, 0, "1.2.4-1",
             [r"musl 1\.2\.4-1 .*is up to date: the newest that Debian's archive holds is 1\.2\.3-1"],
             ["fetching"], ["musl-1.2.4-1", "musl-1.2.4-1.fetched"]),
            ("update: an archive that cannot be reached leaves the fetched one in use, saying so", gone, "", True,
             {"versions": ["1.2.3-1"]}, True, 0, "1.2.3-1",
             [r"could not check Debian's archive for a newer musl than the fetched 1\.2\.3-1"], ["up to date"], one),
            ("update: a suite that cannot answer, the others holding nothing newer: not up to date", debian
             + unanswering.replace(" stable ", " stable-updates "), "", True, {"versions": ["1.2.3-1"]}, True, 0,
             "1.2.3-1", [r"could not check all of Debian's archive for a newer musl than the fetched 1\.2\.3-1 \(.*"
                         rf"127\.0\.0\.1:9.*\); none newer in the rest \({re.escape(url)}/debian stable\)"],
             ["up to date", "fetching"], one),
            ("update, with no source fetched: the newest is fetched", debian, newer, True, {}, True, 0, "1.2.4-1",
             [rf"fetched musl 1\.2\.4-1 from Debian's archive, {url}/newer stable-updates, into"], ["newer than the"],
             ["musl-1.2.4-1", "musl-1.2.4-1.fetched"]),
            ("no source fetched and an archive that cannot answer: the fetch stops at once, naming the network, the "
             "archives tried and CROSS_MUSL_SOURCE_DIR", unanswering, "", False, {}, True, 1, None,
             [r"could not reach the source archive of Debian among deb-src \[trusted=yes\] http://127\.0\.0\.1:9/debian "
              r"stable main", r"Failed to fetch http://127\.0\.0\.1:9/", "Check the network",
              "-DCROSS_MUSL_SOURCE_DIR=<folder>"], [r"fetched: "], []),
            ("the package lists that earlier versions kept go at the next fetch", debian, "", False, {"lists": True},
             True, 0, "1.2.3-1", [r"fetched musl 1\.2\.3-1 from"], [], one),
            ("half-made fetches are never used, and go", debian, "", False,
             {"versions": ["1.2.4-1"], "mark": False, "suffix": ".tmp"}, True, 0, "1.2.3-1",
             [r"fetched musl 1\.2\.3-1 from"], [r"1\.2\.4-1"], one),
            ("a folder without its mark is never used, even offline", gone, "", False,
             {"versions": ["1.2.4-1"], "mark": False}, True, 1, None, ["could not reach"], [r"fetched: "],
             ["musl-1.2.4-1"]),
            ("a mark beside another folder than its version's is never taken", gone, "", False,
             {"versions": ["1.2.4-1"], "suffix": ".tmp"}, True, 1, None, ["could not reach"], [r"fetched: "],
             ["musl-1.2.4-1.tmp", "musl-1.2.4-1.tmp.fetched"]),
            ("an archive that lags behind its index: the older musl, with a warning", lagging, "", False, {}, True, 0,
             "1.2.3-1", ["CMake Warning", r"9\.9\.9-1", "older version"], [], one),
            ("a vendor's build of the same version, listed first, is not the one fetched", vendor_same, debian822,
             False, {}, True, 0, "1.2.3-1", [rf"from Debian's archive, {url}/debian stable"], [], one),
            ("an unpack that stops half-way leaves nothing that looks finished", debian, "", False, {}, True, 1, None,
             ["dpkg-source could not unpack musl 1.2.3-1", "interrupted"], [r"fetched: "], [], halting),
        ]
        for case, list_text, sources_text, update, before, asks, status, version, said, unsaid, after, *own in rows:
            cache = os.path.join(tmp, "caches", re.sub(r"\W+", "-", before.get("cache", case)))
            os.makedirs(cache, exist_ok="cache" in before)
            if before.get("versions"):
                fetched_before(cache, *before["versions"], mark=before.get("mark", True), suffix=before.get("suffix", ""))
            if before.get("gone"):
                shutil.rmtree(os.path.join(archives, before["gone"]))
            if before.get("lists"):
                os.makedirs(os.path.join(cache, "source", "lists"))
                written(os.path.join(cache, "source", "lists"), "deb.debian.org_debian_dists_bookworm_main_source_Sources",
                        "Package: musl\nVersion: 1.2.3-1\n")
            for old in [log, said_log]:
                if os.path.exists(old):
                    os.remove(old)
            case_env = dict(env, PATH=os.pathsep.join(own + [tools, env["PATH"]]), APT_CONFIG=system(re.sub(r"\W+", "-", case),
                                                                                        list_text, sources_text))
            started = time.monotonic()
            got = run([o.cmake, f"-DCACHE={cache}", f"-DCROSS_MUSL_UPDATE={update}", "-P", script], env=case_env,
                      cwd=tmp, timeout=300)
            took = time.monotonic() - started
            text = " ".join((got[0] + got[1]).decode(errors="replace").split())
            taken = f"fetched: {cache}/source/musl-{version}" if version else None
            checks.true(f"{case}: status {status}{', musl ' + version if version else ''}",
                        got[2] == status and (taken is None or taken in text), f"status {got[2]}; it said: {text}")
            for phrase in said:
                checks.true(f"{case}: says {phrase!r}", re.search(phrase, text), text)
            for phrase in unsaid:
                checks.true(f"{case}: does not say {phrase!r}", not re.search(phrase, text), text)
            if unanswering.split()[2] in list_text:
                # apt's own waits between its retries would take 7 s.
                checks.true(f"{case}: says so at once", took < 5, f"it took {took:.1f} s")
            checks.equal(f"{case}: what the cache's source folder holds after", "names", after, fetched_sources(cache))
            if version:
                checks.true(f"{case}: the source is the distribution's", not os.path.exists(
                    os.path.join(cache, "source", f"musl-{version}", "VENDOR")), "the vendor's source was taken")
            checks.true(f"{case}: no hook of the system ran", not os.path.exists(hook), "a system's update hook ran")
            if os.path.exists(hook):
                os.remove(hook)
            if not checks.equal(f"{case}: apt is {'' if asks else 'not '}asked", "apt asked", asks,
                                os.path.exists(log)) or not asks:
                continue
            with open(said_log, encoding="utf-8", errors="replace") as f:
                apt_said = f.read()
            checks.true(f"{case}: apt kept its download sandbox", "unsandboxed" not in apt_said, apt_said)
            with open(log, encoding="utf-8") as f:
                folders = {os.path.dirname(c) for c in re.findall(r"-c (\S+)", f.read())}
            checks.true(f"{case}: apt's private folder is gone", folders and not any(map(os.path.exists, folders)),
                        f"apt was given {folders}")

        # The fetched source is the one that the tree under test built, so a cache that starts with a
        # copy of the tree's entry builds nothing: after the fetch it holds the source beside that
        # entry, and nothing else. (What a build leaves is held above, in the named source's cache.)
        xdg = os.path.join(tmp, "cache-built")
        top = os.path.join(xdg, "helloworld", "musl")
        entry = seed_cache(checks, o.tree, xdg)
        if entry is None:
            return
        case_env = dict(env, XDG_CACHE_HOME=xdg, APT_CONFIG=system("built", f"deb [trusted=yes] {url}/real stable main\n",
                                                                 vendor))
        tree = os.path.join(tmp, "built")
        got = configure(o, o.source, tree, case_env, settings + ["-DCROSS_MUSL=source"])
        if not checks.result("fetched from a local archive: configure", (None, None, 0), got):
            return
        if not built(checks, "fetched from a local archive: build", o, tree, case_env):
            return
        stripped = os.path.join(tmp, "stripped-local")
        run([o.strip, "-o", stripped, os.path.join(tree, "helloworld")])
        with open(stripped, "rb") as f:
            checks.true("fetched from a local archive: the same program", f.read() == program, "the programs differ")
        checks.equal("after the fetch the cache holds the lock, the source and the entry it had, and nothing else",
                     "names", sorted(["lock", "source", os.path.basename(entry)]), sorted(os.listdir(top)))
        checks.equal("the cache's source folder holds the source and its mark", "names",
                     [f"musl-{real}", f"musl-{real}.fetched"], fetched_sources(top))

        # Then the archive holds a newer musl: configured again, the tree keeps the source it has,
        # without apt; with CROSS_MUSL_UPDATE=ON it fetches the newer one, and the build relinks
        # with it. The newer one stands in for musl: its build installs the tree's musl, in a second.
        newer_version = f"{real}+update1"
        seeded = os.path.join(top, os.path.basename(entry))
        update_pool = os.path.join(tmp, "update-pool")
        os.mkdir(update_pool)
        standing_in = ("#!/bin/sh\ncat >Makefile <<'EOF'\nall:\ninstall:\n\tmkdir -p $(DESTDIR)\n"
                       f"\tcp -R '{seeded}/include' '{seeded}/lib' $(DESTDIR)/\nEOF\n")
        if not checks.result(f"make a source package of musl {newer_version}", (None, None, 0), source_package(
                update_pool, newer_version, configure=standing_in, copyright=os.path.join(upstream, "debian", "copyright"))):
            return
        archive(os.path.join(archives, "update"), "Debian", "stable-updates", update_pool, [newer_version])
        case_env = dict(case_env, APT_CONFIG=system("built-update", f"deb [trusted=yes] {url}/real stable main\n"
                                                    f"deb [trusted=yes] {url}/update stable-updates main\n", vendor))
        linked = os.path.join(tree, "helloworld")
        for step, update, version, said, relinked in [
            ("a newer musl in the archive, the tree configured again", "OFF", real,
             rf"the source fetched before, musl {re.escape(real)} from {url}/real stable", False),
            ("a newer musl in the archive, the tree configured again with CROSS_MUSL_UPDATE=ON", "ON", newer_version,
             rf"stable-updates holds musl {re.escape(newer_version)}, newer than the fetched {re.escape(real)}: fetching",
             True),
        ]:
            was = os.stat(linked).st_mtime_ns
            got = run([o.cmake, "-S", o.source, "-B", tree, f"-DCROSS_MUSL_UPDATE={update}"], env=case_env, timeout=600)
            text = " ".join((got[0] + got[1]).decode(errors="replace").split())
            if not checks.true(f"{step}: configures, saying {said!r}", got[2] == 0 and re.search(said, text),
                               f"status {got[2]}; it said: {text}") or not built(checks, f"{step}: build", o, tree,
                                                                                   case_env):
                continue
            with open(os.path.join(tree, "musl", "record"), encoding="utf-8") as f:
                checks.equal(f"{step}: the tree links musl {version}", "the tree's musl/record, first line",
                             f"musl (= {version})", f.readline().strip())
            with open(os.path.join(tree, "built-using.txt"), encoding="utf-8") as f:
                checks.true(f"{step}: the package's Static-Built-Using names musl {version}",
                            f"musl (= {version})" in f.read(), "it does not")
            checks.equal(f"{step}: the program is {'' if relinked else 'not '}relinked", "relinked", relinked,
                         os.stat(linked).st_mtime_ns != was)
        checks.equal("after the update the cache's source folder holds the newer source and its mark", "names",
                     [f"musl-{newer_version}", f"musl-{newer_version}.fetched"], fetched_sources(top))


if __name__ == "__main__":
    main({"musl-fetch-decisions": musl_fetch_decisions, "musl-source": musl_source})
