#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the bench's judging: a program that costs more than its limits is refused, and the
limits it missed are named.

usage: limits.py GROUP --cmake=... --source=... --tree=... --setting=... [options] -- [EMULATOR...]
"""

import os
import re
import tempfile

from bench import ENVIRONMENTS, judge, limited_rows, limits_for
from harness import describe_status, main, parse_tree, run
from line import LINE_FORM


# Measures of a program, as the bench takes them, for the cases of its judging below: the
# program's own, and the bare printf program's.
MEASURED = {"size": 20_000, "calls": 5, "writes": 1, "empty environment": 2_000, "40 environment variables": 2_200}


BARE = {"size": 19_000, "calls": 5, "writes": 1, "empty environment": 1_990, "40 environment variables": 2_190}


def over_limits(checks, args):
    """The bench's judging, as a table of cases on its one function; then the bench itself, which
    must refuse a program that costs too much and name each limit of its preset that it missed."""
    o = parse_tree(args)
    sized = {"size": 20_000, "instructions": 2_200}
    # (case, limits, the program's measures, the bare program's, the limits missed), each case's
    # measures those of MEASURED and BARE that it does not give.
    for case, limits, ours, bare, missed in [
        ("at each limit", sized, {}, {}, []),
        ("one byte over", {**sized, "size": 19_999}, {}, {}, ["stripped size, bytes: 20,000, over the limit of 19,999"]),
        ("one instruction over, in one environment", {**sized, "instructions": 2_199}, {}, {},
         ["instructions, 40 environment variables: 2,200, over the limit of 2,199"]),
        ("over in both environments", {**sized, "instructions": 1_999}, {}, {},
         ["instructions, empty environment: 2,000, over the limit of 1,999",
          "instructions, 40 environment variables: 2,200, over the limit of 1,999"]),
        ("a count that failed", sized, {"empty environment": None}, {},
         ["instructions, empty environment: could not be counted"]),
        ("two writes", sized, {"writes": 2}, {}, ["writes to fd 1: 2, expected exactly 1"]),
        ("no write", sized, {"writes": 0}, {}, ["writes to fd 1: 0, expected exactly 1"]),
        ("a size limit alone leaves the instructions free", {"size": 20_000}, {"empty environment": 10**9}, {}, []),
        # A margin over the bare program, as for the build machine: 1% of 2,000 is 20.
        ("at the margin", {"margin": 0.01}, {"empty environment": 2_009, "40 environment variables": 2_211},
         {"empty environment": 1_990, "40 environment variables": 2_190}, []),
        ("one over the margin", {"margin": 0.01}, {"empty environment": 2_010},
         {"empty environment": 1_990}, ["instructions, empty environment: 2,010, over the limit of 2,009"]),
        ("a margin where the bare program's count failed", {"margin": 0.01}, {},
         {"empty environment": None}, ["instructions, empty environment: the bare program's could not be counted"]),
    ]:
        rows, got = judge(limits, {**MEASURED, **ours}, {**BARE, **bare})
        checks.equal(f"judging {case}", "missed", missed, got)
        # Every limit that can be set is shown: a margin needs the bare program's count.
        shown = [what for what in limited_rows(limits) if "margin" not in limits
                 or {**BARE, **bare}[what.removeprefix("instructions, ")] is not None]
        limited = [what for what, _, _, limit in rows if limit.startswith("at most")]
        checks.equal(f"judging {case}: every limit is shown", "rows with a limit", shown, limited)

    for case, preset, target, found in [
        ("a preset with limits", "armel", "arm-linux-gnueabi", True),
        ("no preset", "", "arm-linux-gnueabi", False),
        ("a preset without limits", "no-such-preset", "x86_64-linux-gnu", False),
        ("the triple preset, for a triple with limits", "triple", "s390x-linux-gnu", True),
        ("the triple preset, for a triple without", "triple", "hppa-linux-gnu", False),
    ]:
        limits, why = limits_for(preset, target)
        # Found: a row of limits of a program, not a table of them.
        row = limits is not None and bool(limits) and set(limits) <= {"size", "instructions", "margin"}
        checks.true(f"limits for {case}: {'found' if found else 'refused, with the reason'}",
                    row == found and (limits is None) != found and (why is None) == found, f"got {limits!r}, {why!r}")

    bench = o.emulator  # everything after the first --: the bench's command line
    # What the bench measures the program against prints the program's line, as the tests expect
    # it, and so does the program that costs too much: the bench's own command ends with the
    # emulator and the program that it measures.
    emulator = bench[bench.index("--") + 1:-1]
    bare = next(a.split("=", 1)[1] for a in bench if a.startswith("--bare="))
    for name, program in [("the bare printf program", bare), ("the program that costs too much", o.heavy)]:
        out, _, status = run([*emulator, program])
        checks.true(f"{name} prints the program's line", status == 0 and LINE_FORM.fullmatch(out),
                    f"expected a line of LINE_FORM in tests/line.py and exit status 0; got {out!r}, "
                    f"{describe_status(status)}")
    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "stripped")
        got = run([o.strip, "-o", stripped, o.heavy])
        if not checks.result("strip the program that costs too much", (None, None, 0), got):
            return
        size = os.path.getsize(stripped)
    out, err, status = run(bench, timeout=600)
    text = (out + err).decode(errors="replace")
    checks.equal("the bench refuses a program that costs too much", "exit status", 1, status)
    reasons = re.findall(r"^missed: (.+?): ([\d,]+), over the limit of ([\d,]+)$", text, re.M)
    if not checks.true("the bench names each limit missed, with the measure and the limit", reasons,
                       f"expected lines 'missed: <limit>: <measured>, over the limit of <limit>'; "
                       f"the bench said:\n{text}"):
        return
    for what, measured, limit in reasons:
        measured, limit = int(measured.replace(",", "")), int(limit.replace(",", ""))
        if what.startswith("stripped size"):
            checks.equal(f"{what}: the program's own", "stripped size", size, measured)
    # doc/costs.md takes the bench's row as it stands, so the row must be the table's figures.
    table = {what.strip(): f"{ours} ({bare})" for what, ours, bare in re.findall(r"^  (.{40}) +(\S+) +(\S+)", text, re.M)}
    shown = re.search(r"^row of doc/costs.md: \| `[^`]+` \| (.*) \|$", text, re.M)
    checks.equal("the row of doc/costs.md holds the table's figures, the bare program's in brackets", "cells",
                 [table.get(what) for what in ["stripped size, bytes", "system calls of one run",
                                               *(f"instructions, {label}" for label, _ in ENVIRONMENTS)]],
                 shown.group(1).split(" | ") if shown else f"no row in:\n{text}")
    preset = re.search(r"--preset=(\S*)", " ".join(bench))
    target = re.search(r"--target=(\S*)", " ".join(bench))
    limits, _ = limits_for(preset.group(1) if preset else "", target.group(1) if target else "")
    checks.equal("the program that costs too much misses every limit of the preset", "limits missed",
                 limited_rows(limits or {}), [what for what, _, _ in reasons])


if __name__ == "__main__":
    main({"over-limits": over_limits})
