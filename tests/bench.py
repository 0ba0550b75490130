#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the program costs beside a bare printf program built the same way: stripped size,
system calls of one run, and the instructions of one run, counted by callgrind on the build
machine and by qemu, one instruction at a time, for another target. Exits 1 when a target
is missed.

usage: bench.py --strip=STRIP --bare=BARE --target=TUPLE [--libc=LIBC] [--strace=STRACE]
                -- [EMULATOR...] PROGRAM
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

from common import run, split_command

# Targets, by (tuple, C library): the most bytes stripped, the most instructions of one run.
LIMITS = {
    ("arm-linux-gnueabi", "glibc"): {"size": 500_000},  # about 486 KB is static glibc's floor there
    ("arm-linux-gnueabi", "musl"): {"size": 30_000, "instructions": 3_000},
}
# On the build machine the program may cost at most this much more than the bare printf.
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


def instructions(emulator, program, log):
    """Instructions of one run in an empty environment: each variable is read at start-up,
    so the count depends on them, and on the length of the program's path (the caller
    gives every program a path of the same length). None where it cannot be counted."""
    if emulator:
        # qemu 8.1 renamed -singlestep -one-insn-per-tb, and qemu 9 dropped the old name.
        usage = run([emulator[0], "-h"])[0]
        one = "-one-insn-per-tb" if b"-one-insn-per-tb" in usage else "-singlestep"
        _, _, status = run(["env", "-i", *emulator, one, "-d", "exec,nochain", "-D", log, program])
        with open(log, "rb") as f:
            return sum(1 for line in f if line.startswith(b"Trace ")) if status == 0 else None
    valgrind = shutil.which("valgrind")
    if not valgrind:
        return None
    run(["env", "-i", valgrind, "--tool=callgrind", f"--callgrind-out-file={log}", program])
    with open(log, encoding="utf-8") as f:
        return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


def main():
    options, command = split_command(sys.argv[1:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--strip", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--libc", default="glibc")
    parser.add_argument("--strace", default="strace")
    o = parser.parse_args(options)
    emulator, program = command[:-1], command[-1]
    limits = LIMITS.get((o.target, o.libc), {})
    measured = {}
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, path) in enumerate([("helloworld", program), ("bare printf", o.bare)]):
            copy = os.path.join(tmp, str(i), "p")
            os.mkdir(os.path.dirname(copy))
            shutil.copy(path, copy)
            stripped = os.path.join(tmp, "stripped")
            run([o.strip, "-o", stripped, path])
            calls = syscalls(emulator, o.strace, copy, os.path.join(tmp, "trace"))
            measured[name] = {
                "size": os.path.getsize(stripped),
                "calls": len(calls),
                "writes": sum(1 for call, fd in calls if call in ("write", "writev") and fd == "1"),
                "instructions": instructions(emulator, copy, os.path.join(tmp, "count")),
            }
    ours, bare = measured["helloworld"], measured["bare printf"]
    rows, missed = [], []

    def row(what, key, limit, target):
        rows.append((what, ours[key], bare[key], target))
        if ours[key] is not None and limit is not None and ours[key] > limit:
            missed.append(what)

    row("stripped size, bytes", "size", limits.get("size"),
        f"<= {limits['size']:,}" if "size" in limits else "")
    row("system calls of one run", "calls", None, "")
    row("writes to fd 1", "writes", None, "1")
    if ours["writes"] != 1:
        missed.append("one write")
    if ours["instructions"] is None or bare["instructions"] is None:
        missed.append("instructions could not be counted")
    elif emulator:
        row("instructions of one run", "instructions", limits.get("instructions"),
            f"<= {limits['instructions']:,}" if "instructions" in limits else "")
    else:
        ratio = ours["instructions"] / bare["instructions"] - 1
        row("instructions of one run", "instructions", bare["instructions"] * (1 + INSTRUCTIONS_MARGIN),
            f"within {INSTRUCTIONS_MARGIN:.0%} of bare (now {ratio:+.2%})")

    print(f"{o.target} ({o.libc}): {os.path.realpath(program)}")
    print(f"  {'':26} {'helloworld':>12} {'bare printf':>12}   target")
    for what, a, b, target in rows:
        print(f"  {what:26} {a:>12,} {b:>12,}   {target}")
    if missed:
        print("missed: " + ", ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
