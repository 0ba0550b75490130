#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The markers of README.md's command blocks, which tests/fresh-machine reads (tests/readme.py).

usage: documents.py GROUP --
"""

import os

from common import main
from readme import ReadmeError, blocks

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read(name):
    with open(os.path.join(TOP, name), encoding="utf-8") as f:
        return f.read()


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
    main({"readme-markers": readme_markers})
