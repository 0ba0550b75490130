#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The ```sh blocks of README.md, which tests/fresh-machine runs on fresh roots and the
documents test reads.

usage: readme.py <README.md   prints each block as four NUL-terminated fields: the line of its
                              fence, its kind, its argument and its text; exits 1 on a fault
"""

import re
import sys

MARKER = re.compile(r"<!-- fresh-machine: (.*) -->")
PACKAGES = re.compile(r"[a-z0-9][a-z0-9+.-]+(:[a-z0-9]+)?( [a-z0-9][a-z0-9+.-]+(:[a-z0-9]+)?)*")
KNOWN = "known: first command, test command, needs PACKAGE..., not run: REASON"


class ReadmeError(Exception):
    def __init__(self, line, message):
        super().__init__(f"README.md{f' line {line}' if line else ''}: {message}")


def blocks(text):
    """Every ```sh block as (line of its fence, kind, argument, text). The kind comes from the
    marker on the line before the block (one blank line may come between): "first" and "test"
    for the two set-up commands, "needs" with the packages that it needs more, "skip" with the
    reason it is not run there, and "plain" without a marker. A block in any other fence is
    not a command. A marker that marks nothing, or that is misspelt, is a fault: a block
    would run, or be skipped, that its writer did not mean to."""
    lines = text.split("\n")
    found, marker, n = [], None, 0  # marker: (its line, kind, argument, its text)
    while n < len(lines):
        line, n = lines[n], n + 1
        if m := MARKER.fullmatch(line):
            if marker:
                raise ReadmeError(marker[0], f"'{marker[3]}' is followed by another marker, not by a ```sh block")
            what = m.group(1)
            if what in ("first command", "test command"):
                marker = (n, what.split()[0], "", line)
            elif what.startswith("needs ") and PACKAGES.fullmatch(what[6:]):
                marker = (n, "needs", what[6:], line)
            elif what.startswith("needs "):
                raise ReadmeError(n, f"'needs' takes Debian package names separated by single spaces, not '{what[6:]}'")
            elif what.startswith("not run: ") and what[9:].strip():
                marker = (n, "skip", what[9:], line)
            elif what.startswith("not run: "):
                raise ReadmeError(n, "'not run:' needs a reason")
            else:
                raise ReadmeError(n, f"unknown marker '{line}' ({KNOWN})")
            blank = False
            continue
        if line.startswith("<!--") and "fresh-machine" in line:
            raise ReadmeError(n, f"'{line}' is not a marker: a marker is a line of its own, "
                                 "'<!-- fresh-machine: WHAT -->'")
        if marker and not line.strip() and not blank:
            blank = True
            continue
        if fence := re.fullmatch(r"(`{3,})\s*(.*?)\s*", line):
            start, body = n, []
            while True:
                if n == len(lines):
                    raise ReadmeError(start, "the block opened here is never closed")
                line, n = lines[n], n + 1
                if (close := re.fullmatch(r"(`{3,})\s*", line)) and len(close.group(1)) >= len(fence.group(1)):
                    break
                body.append(line)
            if fence.group(2) != "sh":
                if marker:
                    raise ReadmeError(marker[0], f"'{marker[3]}' is followed by a ```{fence.group(2)} block, "
                                                 "not by a ```sh block")
                continue
            if not "".join(body).strip():
                raise ReadmeError(start, "the ```sh block is empty")
            kind, arg = (marker[1], marker[2]) if marker else ("plain", "")
            if kind in ("first", "test") and (twice := [b for b in found if b[1] == kind]):
                raise ReadmeError(marker[0], f"a second '{marker[3]}'; the first is before line {twice[0][0]}")
            found.append((start, kind, arg, "\n".join(body)))
            marker = None
            continue
        if marker:
            raise ReadmeError(marker[0], f"'{marker[3]}' is not followed by a ```sh block")
    if marker:
        raise ReadmeError(marker[0], f"'{marker[3]}' is not followed by a ```sh block")
    for kind in ("first", "test"):
        if not any(b[1] == kind for b in found):
            raise ReadmeError(None, f"no '<!-- fresh-machine: {kind} command -->' marker before a ```sh block")
    return found


if __name__ == "__main__":
    try:
        for block in blocks(sys.stdin.read()):
            sys.stdout.write("".join(f"{field}\0" for field in block))
    except ReadmeError as e:
        sys.exit(str(e))
