#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks where musl's source is fetched from: each decision of the fetch on every form its input
takes on the machines we support, and the fetch itself against local archives.

usage: fetch.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import argparse
import os

from common import main, run, split_command, tree_options

DEBIAN_KEY = "/usr/share/keyrings/debian-archive-keyring.gpg"

# (case, form, input, suites to keep, the private source list expected)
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
     "deb [trusted=yes] file:/srv/repository ./\n", [],
     "deb-src [trusted=yes] file:/srv/repository ./\n"),
    ("only the suites asked for, however their URIs end", "list",
     "deb http://deb.debian.org/debian/ bookworm main\n"
     "deb [signed-by=/etc/apt/keyrings/vendor.asc] https://vendor.example/debian bookworm main\n"
     "deb http://deb.debian.org/debian bookworm-updates main\n",
     ["http://deb.debian.org/debian bookworm", "http://deb.debian.org/debian/ bookworm-updates"],
     "deb-src http://deb.debian.org/debian/ bookworm main\ndeb-src http://deb.debian.org/debian bookworm-updates main\n"),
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
    ("package lists, not sources, are not asked", "debian", [record("Debian", DEB, "bookworm", "deb")], []),
    ("an Origin in another case", "debian", [record("debian", DEB, "sid")], ["http://deb.debian.org/debian sid"]),
    ("on Ubuntu, Ubuntu's archive and not Debian's", "ubuntu",
     [record("Debian", DEB, "noble"), record("Ubuntu", UBUNTU, "noble"), record("Ubuntu", UBUNTU, "noble-security")],
     ["http://archive.ubuntu.com/ubuntu noble", "http://archive.ubuntu.com/ubuntu noble-security"]),
    ("no distribution known: nothing", "", [record("Debian", DEB, "bookworm")], []),
    ("no records: nothing", "debian", [], []),
]

# (case, os-release, the distribution expected)
DISTRIBUTIONS = [
    ("Debian 12", 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nNAME="Debian GNU/Linux"\nVERSION_ID="12"\n'
     'VERSION="12 (bookworm)"\nVERSION_CODENAME=bookworm\nID=debian\nHOME_URL="https://www.debian.org/"\n', "debian"),
    ("Ubuntu, like Debian", 'NAME="Ubuntu"\nVERSION_ID="24.04"\nID=ubuntu\nID_LIKE=debian\n', "ubuntu"),
    ("a quoted ID", "ID=\"debian\"\n", "debian"),
    ("an ID in capitals", "ID='Debian'\n", "debian"),
    ("no ID", 'NAME="Something"\n', ""),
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


def parse(args):
    options, emulator = split_command(args)
    parser = argparse.ArgumentParser()
    tree_options(parser)
    opts = parser.parse_args(options)
    opts.emulator = emulator
    return opts


def decide(o, tmp, mode, env=None, **given):
    """The result of one decision of the fetch, run on its own; None if it failed."""
    output = os.path.join(tmp, "result")
    if os.path.exists(output):
        os.remove(output)
    arguments = [f"-D{k}={v}" for k, v in given.items()]
    got = run([o.cmake, f"-DMUSL_FETCH_MODE={mode}", *arguments, f"-DOUTPUT={output}", "-P",
               os.path.join(o.source, "cmake", "musl-fetch.cmake")], env=env, cwd=tmp)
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
    o = parse(args)
    tmp = os.environ["TMPDIR"]
    for case, form, text, keep, expected in REWRITES:
        got = decide(o, tmp, "rewrite", FORM=form, INPUT=written(tmp, "input", text), KEEP=";".join(keep))
        checks.equal(f"the private source list: {case}", "deb-src entries", expected, got)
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
                        ("Dir::State::status", "/dev/null")]:
        checks.equal(f"{name} is the fetch's own", name, [value], settings.get(name))
    checks.true("apt keeps its download sandbox", settings.get("APT::Sandbox::User", ["_apt"]) != ["root"],
                f"APT::Sandbox::User is {settings.get('APT::Sandbox::User')}")


if __name__ == "__main__":
    main({"musl-fetch-decisions": musl_fetch_decisions})
