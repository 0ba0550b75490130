# SPDX-License-Identifier: MIT
"""The system calls a program makes, traced by strace or by qemu."""

import os
import re

from harness import run


# System calls that write, and those that open or read, by their names in strace and qemu.
WRITE_CALLS = {"write", "writev", "pwrite64", "pwritev", "pwritev2", "sendto", "sendmsg",
               "sendfile", "sendfile64", "splice", "vmsplice", "copy_file_range"}
INPUT_CALLS = {"open", "openat", "openat2", "creat", "read", "readv", "pread64", "preadv", "preadv2"}


def system_calls(emulator, strace, program, log):
    """run()'s result for one run of program, traced by strace, or by qemu for another target,
    and (name, first argument, the rest) of every system call it made."""
    if emulator:
        got = run([*emulator, "-D", log, "-strace", program])
        pattern = re.compile(r"^\d+ (\w+)\(([^,)]*),?(.*)$")
    else:
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer cannot run under ptrace
        got = run([strace, "-f", "-qq", "-s", "64", "-o", log, program], env=env)
        pattern = re.compile(r"^\d+\s+(\w+)\(([^,)]*),?\s*(.*)$")
    with open(log, encoding="utf-8", errors="replace") as f:
        calls = [m.groups() for m in (pattern.match(text.rstrip("\n")) for text in f) if m]
    return got, calls


def read_to_end(fd):
    """Everything readable from fd until its end, or until a terminal's last writer has gone."""
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO, from a terminal without writers
            return data
        if not chunk:
            return data
        data += chunk
