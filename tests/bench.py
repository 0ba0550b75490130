#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the program costs beside a bare printf program built the same way: stripped size,
system calls of one run, and on the build machine the instructions of one run (callgrind).
Exits 1 when a target is missed.

usage: bench.py --strip=STRIP --bare=BARE --target=TUPLE [--strace=STRACE] -- [EMULATOR...] PROGRAM
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

from common import run, split_command

SIZE_LIMITS = {"arm-linux-gnueabi": 500_000}  # about 486 KB is static glibc's floor there
INSTRUCTIONS_MARGIN = 0.02


def syscalls(emulator, strace, program, log):
    if emulator:
        run([*emulator, "-D", log, "-strace", program])
        pattern = r"^\d+ (\w+)\((\d*)"
    else:
        run([strace, "-f", "-qq", "-o", log, program])
        pattern = r"^\d+\s+(\w+)\((\d*)"
    with open(log, encoding="utf-8", errors="replace") as f:
        return [m.groups() for m in (re.match(pattern, line) for line in f) if m]


def instructions(program, out):
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", program])
    with open(out, encoding="utf-8") as f:
        return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


def main():
    options, command = split_command(sys.argv[1:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--strip", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--strace", default="strace")
    o = parser.parse_args(options)
    emulator, program = command[:-1], command[-1]
    missed = []
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        measured = {}
        for name, path in [("helloworld", program), ("bare printf", o.bare)]:
            stripped = os.path.join(tmp, "stripped")
            run([o.strip, "-o", stripped, path])
            calls = syscalls(emulator, o.strace, path, os.path.join(tmp, "trace"))
            measured[name] = {
                "size": os.path.getsize(stripped),
                "calls": len(calls),
                "writes": sum(1 for call, fd in calls if call == "write" and fd == "1"),
                "instructions": None if emulator or not shutil.which("valgrind")
                else instructions(path, os.path.join(tmp, "callgrind")),
            }
    ours, bare = measured["helloworld"], measured["bare printf"]
    limit = SIZE_LIMITS.get(o.target)
    rows.append(("stripped size, bytes", ours["size"], bare["size"], f"<= {limit:,}" if limit else ""))
    if limit and ours["size"] > limit:
        missed.append("size")
    rows.append(("system calls of one run", ours["calls"], bare["calls"], ""))
    rows.append(("writes to fd 1", ours["writes"], bare["writes"], "1"))
    if ours["writes"] != 1:
        missed.append("writes")
    if ours["instructions"] is not None:
        ratio = ours["instructions"] / bare["instructions"] - 1
        rows.append(("instructions of one run", ours["instructions"], bare["instructions"],
                     f"within {INSTRUCTIONS_MARGIN:.0%} (now {ratio:+.2%})"))
        if ratio > INSTRUCTIONS_MARGIN:
            missed.append("instructions")
    print(f"{o.target}: {os.path.realpath(program)}")
    print(f"  {'':26} {'helloworld':>12} {'bare printf':>12}   target")
    for what, a, b, target in rows:
        print(f"  {what:26} {a:>12,} {b:>12,}   {target}")
    if missed:
        print("missed: " + ", ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
