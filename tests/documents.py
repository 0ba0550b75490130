#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The documents held to the homes of their facts: doc/targets.md to the table of targets,
README.md's presets to CMakePresets.json, doc/costs.md to the presets that it measures, README.md's
and doc/costs.md's releases tested to cmake/data/releases.json, every file that a document names to
the tree; and the markers of README.md's command blocks, which
tests/fresh-machine reads (tests/readme.py).

usage: documents.py GROUP --
"""

import json
import os
import re

from harness import main
from promises import ASKED, PRESETS, REFUSED, TARGETS
from readme import ReadmeError, blocks

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCUMENTS = ["README.md", "HACKING.md", "doc/targets.md", "doc/costs.md"]


def read(name):
    with open(os.path.join(TOP, name), encoding="utf-8") as f:
        return f.read()


def code(words):
    return ", ".join(f"`{w}`" for w in words)


def targets_table():
    """doc/targets.md's table, as cmake/data/targets.json has it: a change to either alone fails."""
    rows = ["| triple | Debian architecture | musl's architecture | tests run under | musl and the program built with "
            "| links with | links with glibc |",
            "|---|---|---|---|---|---|---|"]
    for triple, t in TARGETS.items():
        runs = f"`{t['qemu']}{' -cpu ' + t['oldest_cpu'] if t.get('oldest_cpu') else ''}`" if t["qemu"] \
            else f"none: {t['no_emulator']}"
        rows.append(f"| `{triple}` | `{t['deb']}` | `{t['musl']}` | {runs} | {code(t.get('musl_flags', []))} "
                    f"| {code(t.get('link_flags', []))} | {code(t.get('glibc_link_flags', []))} |")
    rows += ["", "Refused, with the reason the configure gives:", ""]
    rows += [f"- `{triple}`: {reason}." for triple, reason in REFUSED.items()]
    return "\n".join(rows) + "\n"


def table_column(text, heading):
    """The first cells of the Markdown table under heading, without their backquotes."""
    section = text.split(f"\n{heading}\n", 1)[1] if f"\n{heading}\n" in text else ""
    return [m.strip("` ") for m in re.findall(r"^\| *([^|]+?) *\|", section.split("\n\n#", 1)[0], re.M)
            if not set(m) <= set("-: ")][1:]


def releases():
    """The releases tested, in order: (version, code name), as cmake/data/releases.json lists them."""
    with open(os.path.join(TOP, "cmake/data/releases.json"), encoding="utf-8") as f:
        return [(row["version"], name) for name, row in json.load(f)["releases"].items()]


def spoken(versions, conjunction):
    """Versions as a sentence names them: "12, 13 or 14"."""
    words = [str(v) for v in versions]
    return f"{', '.join(words[:-1])} {conjunction} {words[-1]}" if len(words) > 1 else words[0]


# README.md's sentences that name the releases tested: the words before the versions, and the
# word that joins the last two.
RELEASE_SENTENCES = [("On Debian", "or"), ("tested on fresh installs of Debian", "and")]


def presets(kind):
    with open(os.path.join(TOP, "CMakePresets.json"), encoding="utf-8") as f:
        return [p["name"] for p in json.load(f)[kind] if not p.get("hidden")]


def documents(checks, args):
    """Each document's copy of a fact is its home's: the targets' table, the presets, and the
    files they name."""
    checks.true("doc/targets.md has the table of cmake/data/targets.json", targets_table() in read("doc/targets.md"),
                "expected doc/targets.md to hold, as it stands (mend the document or the table):\n" + targets_table())
    checks.equal("README.md's presets are CMakePresets.json's", "presets", sorted(presets("configurePresets")),
                 sorted(table_column(read("README.md"), "## Building by hand")))
    # Each row names its preset's target and C library as the tests' own table of promises has them.
    for row in re.findall(r"^\| `([\w-]+)` +\|(.*)\|$", read("README.md").split("## Building by hand", 1)[-1], re.M):
        promise = PRESETS.get(row[0], {})
        words = [w for w in (promise.get("target"), promise.get("libc")) if isinstance(w, str) and w != ASKED]
        checks.true(f"README.md's preset {row[0]}: {', '.join(words)}", words and all(
            re.search(rf"(?<![\w-]){re.escape(w)}(?![\w-])", row[1]) for w in words),
            f"expected its row to name {words}; it says: {row[1].strip()}")
    # The kernels that the boot test starts the programs on, as its line names them.
    flavours = sorted({k["flavour"] for t in TARGETS.values() for kernel in t.get("boot", {}).get("kernels", [])
                       for k in (kernel, kernel.get("else", kernel))})
    said = next((sentence for sentence in read("README.md").replace("\n", " ").split(". ")
                 if "Debian's own kernels" in sentence), "")
    checks.equal("README.md names the kernels of the boot test", "kernels", flavours,
                 sorted(f for f in flavours if f"`{f}`" in said))
    checks.equal("doc/costs.md measures every preset that packages", "presets", sorted(presets("packagePresets")),
                 sorted(table_column(read("doc/costs.md"), "## The presets")))
    # The releases tested, as README.md names them and as doc/costs.md's table has a row for each.
    tested = releases()
    readme = " ".join(read("README.md").split())
    for before, conjunction in RELEASE_SENTENCES:
        expected = f"{before} {spoken([v for v, _ in tested], conjunction)}"
        says = re.findall(rf"{re.escape(before)} \d+(?:, \d+)*(?: (?:and|or) \d+)?(?!\d)", readme)
        checks.equal(f"README.md: '{before} ...' names the releases of cmake/data/releases.json", "README.md says",
                     [expected], says)
    rows = [re.sub(r"^(\d+) \((`[a-z]+`).*", r"\1 (\2)", cell) for cell in table_column(read("doc/costs.md"), "## The releases")]
    checks.equal("doc/costs.md: the table of the releases has a row for each of cmake/data/releases.json, in order",
                 "its first column", [f"{v} (`{name}`)" for v, name in tested], rows)
    # What Debian's installer writes for a release's apt sources, the tests' own fact: one-line
    # entries in sources.list up to Debian 12, deb822 stanzas from Debian 13 on.
    with open(os.path.join(TOP, "cmake/data/releases.json"), encoding="utf-8") as f:
        rows = json.load(f)["releases"]
    checks.equal("cmake/data/releases.json: each release's sources as its installer writes them", "installer_sources",
                 {n: "one-line" if r["version"] <= 12 else "deb822" for n, r in rows.items()},
                 {n: r.get("installer_sources") for n, r in rows.items()})
    for name in DOCUMENTS:
        # An install line that a reader copies takes the form of every other: no question, no extras.
        lines = re.findall(r"apt-get (?:-o \S+ )*install\b[^`\n]*", read(name))
        checks.equal(f"{name}: every apt-get install it gives takes -y --no-install-recommends", "lines", [],
                     [line for line in lines if not re.match(r"apt-get (?:-o \S+ )*install -y --no-install-recommends ", line)])
        named = re.findall(r"`((?:doc|tests|cmake|\.ci)/[\w.-]+(?:/[\w.-]+)*|[A-Z]+\.md|LICENSE|CHANGELOG)`", read(name))
        absent = sorted({n for n in named if not os.path.exists(os.path.join(TOP, n))})
        checks.equal(f"{name}: every file of the tree that it names is there", "absent", [], absent)


# (case, README.md's text, the error it must give: None for none)
MARKER_CASES = [
    ("the two commands", "<!-- fresh-machine: first command -->\n```sh\na\n```\n\n"
     "<!-- fresh-machine: test command -->\n\n```sh\nb\n```\n", None),
    ("no test command", "<!-- fresh-machine: first command -->\n```sh\na\n```\n",
     "README.md: no '<!-- fresh-machine: test command -->' marker"),
    ("a second first command", "<!-- fresh-machine: first command -->\n```sh\na\n```\n"
     "<!-- fresh-machine: first command -->\n```sh\nb\n```\n", "line 5: a second"),
    ("a misspelt marker", "<!-- fresh-machine: need git -->\n", "line 1: unknown marker"),
    ("a marker with more on its line", "<!-- fresh-machine: needs git --> and make\n",
     "line 1: '<!-- fresh-machine: needs git --> and make' is not a marker"),
    ("needs without package names", "<!-- fresh-machine: needs Git  -->\n```sh\na\n```\n",
     "line 1: 'needs' takes Debian package names"),
    ("not run without a reason", "<!-- fresh-machine: not run:  -->\n```sh\na\n```\n", "line 1: 'not run:' needs a reason"),
    ("two markers", "<!-- fresh-machine: needs git -->\n<!-- fresh-machine: needs make -->\n",
     "line 1: '<!-- fresh-machine: needs git -->' is followed by another marker"),
    ("a marker before text", "<!-- fresh-machine: needs git -->\nsome words\n", "line 1: '<!-- fresh-machine: needs git -->' is not followed"),
    ("a marker before two blank lines", "<!-- fresh-machine: needs git -->\n\n\n```sh\na\n```\n", "line 1:"),
    ("a marker before another fence", "<!-- fresh-machine: needs git -->\n```\na\n```\n",
     "line 1: '<!-- fresh-machine: needs git -->' is followed by a ``` block"),
    ("a marker at the end", "x\n<!-- fresh-machine: needs git -->", "line 2:"),
    ("an empty block", "```sh\n \n```\n", "line 1: the ```sh block is empty"),
    ("a block never closed", "a\n```sh\nls\n", "line 2: the block opened here is never closed"),
]


def outcome(text):
    """What blocks() gives for text: its blocks, or its error in words."""
    try:
        return blocks(text)
    except ReadmeError as e:
        return str(e)


def readme_markers(checks, args):
    """README.md's blocks as tests/fresh-machine reads them: the file as it stands, and each fault
    of a marker that would run or skip a block that its writer did not mean to."""
    kinds = outcome(read("README.md"))
    checks.true("README.md: its markers read, with one first and one test command",
                not isinstance(kinds, str) and [b[1] for b in kinds].count("first") == 1
                and [b[1] for b in kinds].count("test") == 1, f"got {kinds!r}")
    longer = "<!-- fresh-machine: first command -->\n````sh\na\n```\nb\n````\n<!-- fresh-machine: test command -->\n" \
             "```sh\nc\n```\n```text\nd\n```\n<!-- fresh-machine: needs git make:armel -->\n```sh\ne\n```\n" \
             "<!-- fresh-machine: not run: needs a device -->\n```sh\nf\n```\n```sh\ng\n```\n"
    checks.equal("every block with its line, kind, argument and text", "blocks",
                 [(2, "first", "", "a\n```\nb"), (8, "test", "", "c"), (15, "needs", "git make:armel", "e"),
                  (19, "skip", "needs a device", "f"), (22, "plain", "", "g")], outcome(longer))
    for case, text, error in MARKER_CASES:
        got = outcome(text)
        if error is None:
            checks.true(case, not isinstance(got, str), f"expected no error; got {got!r}")
        else:
            checks.true(case, isinstance(got, str) and error in got, f"expected an error with {error!r}; got {got!r}")


if __name__ == "__main__":
    main({"documents": documents, "readme-markers": readme_markers})
