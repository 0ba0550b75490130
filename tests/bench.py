#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the program costs beside a bare printf program built the same way: stripped size,
system calls of one run, and the instructions of one run, in an empty environment and in a
login shell's, counted by callgrind on the build machine and by qemu, one instruction at a
time, for another target. Holds them to the limits of the preset; exits 1 when one is missed,
and for a preset without limits.

usage: bench.py --preset=PRESET --target=TUPLE --strip=STRIP --bare=BARE [--strace=STRACE] [--requested-cxx=CXX]
       -- [EMULATOR...] PROGRAM
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

from harness import run, split_command
from promises import PRESETS, TARGETS, held_compiler, held_preset
from tracing import WRITE_CALLS, system_calls

# Limits of what a preset's build may cost: the most bytes stripped, the most instructions of one
# run (in each environment below), and on the build machine, how much more the program may run
# than the bare printf in the same environment. A build with musl is held to its target's limits,
# in the table of targets (cmake/data/targets.json, which says how they were set); only the builds that
# are not a target's musl build have limits of their own here. Each was set with room above what
# the program measured on Debian 12, 13 and 14; doc/costs.md has the bench's figures.
LIMITS = {
    "host": {"margin": 0.02},
    "armel-glibc": {"size": 500_000},  # static glibc's floor there is close below
}

# A login shell's environment, fixed so that every run counts the same. The C library walks
# the environment at start-up, so what the program costs there depends on it.
LOGIN = {
    "HOME": "/home/user",
    "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games",
    "LANG": "en_US.UTF-8",
    "LANGUAGE": "en_US:en",
    "SHELL": "/bin/bash",
    "TERM": "xterm-256color",
    "COLORTERM": "truecolor",
    "USER": "user",
    "LOGNAME": "user",
    "PWD": "/home/user/src/helloworld",
    "OLDPWD": "/home/user/src",
    "SHLVL": "1",
    "HOSTNAME": "devbox",
    "MAIL": "/var/mail/user",
    "EDITOR": "vim",
    "VISUAL": "vim",
    "PAGER": "less",
    "LESS": "-R",
    "LESSOPEN": "| /usr/bin/lesspipe %s",
    "LESSCLOSE": "/usr/bin/lesspipe %s %s",
    "HISTSIZE": "1000",
    "HISTCONTROL": "ignoreboth",
    "XDG_RUNTIME_DIR": "/run/user/1000",
    "XDG_SESSION_ID": "3",
    "XDG_SESSION_TYPE": "tty",
    "XDG_SESSION_CLASS": "user",
    "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
    "XDG_CONFIG_DIRS": "/etc/xdg",
    "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus",
    "SSH_CLIENT": "192.0.2.10 52814 22",
    "SSH_CONNECTION": "192.0.2.10 52814 192.0.2.1 22",
    "SSH_TTY": "/dev/pts/0",
    "GPG_TTY": "/dev/pts/0",
    "MOTD_SHOWN": "pam",
    "DEBEMAIL": "user@example.org",
    "DEBFULLNAME": "A. User",
    "LC_TIME": "en_GB.UTF-8",
    "TZ": "Europe/Berlin",
    "_": "/usr/bin/helloworld",
    "LS_COLORS": "rs=0:di=01;34:ln=01;36:mh=00:pi=40;33:so=01;35:do=01;35:bd=40;33;01:cd=40;33;01:"
                 "or=40;31;01:mi=00:su=37;41:sg=30;43:ca=00:tw=30;42:ow=34;42:st=37;44:ex=01;32:"
                 "*.tar=01;31:*.tgz=01;31:*.arc=01;31:*.arj=01;31:*.taz=01;31:*.lha=01;31:*.lz4=01;31:"
                 "*.lzh=01;31:*.lzma=01;31:*.tlz=01;31:*.txz=01;31:*.tzo=01;31:*.t7z=01;31:*.zip=01;31:"
                 "*.z=01;31:*.dz=01;31:*.gz=01;31:*.lrz=01;31:*.lz=01;31:*.lzo=01;31:*.xz=01;31:"
                 "*.zst=01;31:*.tzst=01;31:*.bz2=01;31:*.bz=01;31:*.tbz=01;31:*.tbz2=01;31:*.tz=01;31:"
                 "*.deb=01;31:*.rpm=01;31:*.jar=01;31:*.war=01;31:*.ear=01;31:*.sar=01;31:*.rar=01;31:"
                 "*.alz=01;31:*.ace=01;31:*.zoo=01;31:*.cpio=01;31:*.7z=01;31:*.rz=01;31:*.cab=01;31:"
                 "*.wim=01;31:*.swm=01;31:*.dwm=01;31:*.esd=01;31:*.avif=01;35:*.jpg=01;35:*.jpeg=01;35:"
                 "*.mjpg=01;35:*.mjpeg=01;35:*.gif=01;35:*.bmp=01;35:*.pbm=01;35:*.pgm=01;35:*.ppm=01;35:"
                 "*.tga=01;35:*.xbm=01;35:*.xpm=01;35:*.tif=01;35:*.tiff=01;35:*.png=01;35:*.svg=01;35:"
                 "*.mov=01;35:*.mpg=01;35:*.mpeg=01;35:*.mkv=01;35:*.webm=01;35:*.mp4=01;35:*.avi=01;35:"
                 "*.flac=00;36:*.m4a=00;36:*.mid=00;36:*.mp3=00;36:*.ogg=00;36:*.wav=00;36:*.opus=00;36",
}
ENVIRONMENTS = [("empty environment", {}), (f"{len(LOGIN)} environment variables", LOGIN)]


def instructions(emulator, program, log, env):
    """Instructions of one run in exactly env: the count depends on the environment, and on
    the length of the program's path (the caller gives every program a path of the same
    length). None where it cannot be counted."""
    if emulator:
        # qemu 8.1 renamed -singlestep -one-insn-per-tb, and qemu 9 dropped the old name.
        usage = run([emulator[0], "-h"])[0]
        one = "-one-insn-per-tb" if b"-one-insn-per-tb" in usage else "-singlestep"
        _, _, status = run([*emulator, one, "-d", "exec,nochain", "-D", log, program], env=env)
        with open(log, "rb") as f:
            return sum(1 for line in f if line.startswith(b"Trace ")) if status == 0 else None
    valgrind = shutil.which("valgrind")
    if not valgrind:
        return None
    _, _, status = run([valgrind, "--tool=callgrind", f"--callgrind-out-file={log}", program], env=env)
    if status != 0:
        return None
    with open(log, encoding="utf-8") as f:
        return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


def measure(emulator, strace, strip, programs, tmp):
    measured = {}
    for i, (name, path) in enumerate(programs):
        copy = os.path.join(tmp, str(i), "p")
        os.mkdir(os.path.dirname(copy))
        shutil.copy(path, copy)
        stripped = os.path.join(tmp, "stripped")
        run([strip, "-o", stripped, path])
        _, calls = system_calls(emulator, strace, copy, os.path.join(tmp, "trace"))
        measured[name] = {
            "size": os.path.getsize(stripped),
            "calls": len(calls),
            "writes": sum(1 for call, fd, _ in calls if call in WRITE_CALLS and fd == "1"),
        }
        for label, env in ENVIRONMENTS:
            measured[name][label] = instructions(emulator, copy, os.path.join(tmp, "count"), env)
    return measured


def limited_rows(limits):
    """The rows of the table that a row of LIMITS holds to a limit."""
    instructions = [f"instructions, {label}" for label, _ in ENVIRONMENTS]
    return (["stripped size, bytes"] if "size" in limits else []) + (
        instructions if "instructions" in limits or "margin" in limits else [])


def limits_for(preset, target):
    """The row of limits that a build of preset for target is held to, and None; or None and why
    there is none."""
    if not preset:
        return None, ("the bench holds a build to its preset's limits, and this tree names no preset "
                      "(configure it with cmake --preset)")
    if preset in LIMITS:
        return LIMITS[preset], None
    promise = PRESETS.get(preset)
    if promise is None or promise["libc"] != "musl":
        return None, f"no limits for preset {preset!r} in LIMITS in tests/bench.py"
    limits = TARGETS.get(target, {}).get("limits")
    if not limits:
        return None, (f"preset {preset!r} builds with musl for {target!r}, and the table of targets "
                      f"(cmake/data/targets.json) has no limits for it")
    return limits, None


def judge(limits, ours, bare):
    """The program's measures (ours) beside the bare program's, held to a row of LIMITS: the rows
    of the table, (what, ours, bare, its limit in words), and every limit missed, in words."""
    rows, missed = [], []

    def row(what, key, limit=None, described=None):
        rows.append((what, ours[key], bare[key], described or (f"at most {limit:,}" if limit is not None else "")))
        if ours[key] is None:
            missed.append(f"{what}: could not be counted")
        elif limit is not None and ours[key] > limit:
            missed.append(f"{what}: {ours[key]:,}, over the limit of {int(limit):,}")

    row("stripped size, bytes", "size", limits.get("size"))
    row("system calls of one run", "calls")
    rows.append(("writes to fd 1", ours["writes"], bare["writes"], "exactly 1"))
    if ours["writes"] != 1:
        missed.append(f"writes to fd 1: {ours['writes']}, expected exactly 1")
    for label, _ in ENVIRONMENTS:
        what = f"instructions, {label}"
        if "margin" in limits and bare[label] is not None:
            limit = int(bare[label] * (1 + limits["margin"]))
            now = f", now {ours[label] / bare[label] - 1:+.2%}" if ours[label] is not None else ""
            row(what, label, limit, f"at most {limit:,} ({limits['margin']:.0%} over bare{now})")
        elif "margin" in limits:
            row(what, label)
            missed.append(f"{what}: the bare program's could not be counted")
        else:
            row(what, label, limits.get("instructions"))
    return rows, missed


def costs_row(name, ours, bare):
    """The row of doc/costs.md for these measures, the bare program's in brackets, so that the
    document is the bench's own output."""
    def shown(x):
        return f"{x:,}" if x is not None else "-"
    keys = ["size", "calls"] + [label for label, _ in ENVIRONMENTS]
    return f"| `{name}` | " + " | ".join(f"{shown(ours[k])} ({shown(bare[k])})" for k in keys) + " |"


def main():
    options, command = split_command(sys.argv[1:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--preset", default="")
    parser.add_argument("--target", default="", help="the multiarch tuple that the configure asked for")
    parser.add_argument("--strip", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--strace", default="strace")
    parser.add_argument("--requested-cxx", default="", help="CXX when the tree was first configured")
    o = parser.parse_args(options)
    emulator, program = command[:-1], command[-1]
    _, wrong = held_preset(o.preset)
    wrong = wrong or held_compiler(o.requested_cxx)
    limits, why = (None, wrong) if wrong else limits_for(o.preset, o.target)
    if limits is None:
        print(f"FAILED: {why}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        measured = measure(emulator, o.strace, o.strip, [("helloworld", program), ("bare printf", o.bare)], tmp)
    rows, missed = judge(limits, measured["helloworld"], measured["bare printf"])

    print(f"preset {o.preset}: {os.path.realpath(program)}")
    print(f"  {'':40} {'helloworld':>12} {'bare printf':>12}   target")
    for what, a, b, target in rows:
        shown = [f"{x:>12,}" if x is not None else f"{'-':>12}" for x in (a, b)]
        print(f"  {what:40} {shown[0]} {shown[1]}   {target}")
    print("row of doc/costs.md:", costs_row(o.target if o.preset == "triple" else o.preset,
                                            measured["helloworld"], measured["bare printf"]))
    for reason in missed:
        print(f"missed: {reason}")
    return 1 if missed else 0

if __name__ == "__main__":
    sys.exit(main())
