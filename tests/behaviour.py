#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the built program as a user's shell would, and checks every byte it writes.

usage: behaviour.py GROUP [options] -- [EMULATOR...] PROGRAM
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import signal
import subprocess
import tempfile
import threading
import tty

from elf import (ET_EXEC, PF_X, PT_DYNAMIC, PT_GNU_RELRO, PT_GNU_STACK, PT_INTERP, PT_LOAD, arm_cpu_arch,
                elf as elf_facts)
from harness import main, run, split_command
from line import LINE_FORM, NOT_WRITTEN, line_for
from promises import PRESET_LINK_OPTIONS, PROMISES, held_compiler, promised, target_of
from tracing import INPUT_CALLS, WRITE_CALLS, read_to_end, system_calls

SH = "/bin/sh"


def parse(args):
    options, command = split_command(args)
    parser = argparse.ArgumentParser()
    parser.add_argument("--date-file", help="the build date text the program was built with")
    parser.add_argument("--static", action="store_true", help="the program is linked statically")
    parser.add_argument("--strace", default="strace")
    parser.add_argument("--target", help="multiarch tuple of the program's target; none for the build machine")
    parser.add_argument("--libc", default="glibc", choices=["glibc", "musl"], help="the C library linked in")
    parser.add_argument("--preset", default="", help="the preset the tree was configured with (PRESETS)")
    parser.add_argument("--cpu", default="", help="the processor that the configure asked the emulator for")
    parser.add_argument("--probe", help="a program, built like this one, that prints what it is told of its processor")
    parser.add_argument("--requested-cxx", default="", help="CXX when the tree was configured")
    parser.add_argument("--tree", help="the build tree, for what the program was compiled with")
    parser.add_argument("--generator", default="", help="the tree's generator, for the command that linked the program")
    parser.add_argument("--make-program", help="the tree's build tool")
    opts = parser.parse_args(options)
    opts.emulator, opts.program = command[:-1], command[-1]
    opts.command = command
    if opts.date_file:
        with open(opts.date_file, encoding="ascii") as f:
            opts.line = line_for(f.read().rstrip("\n"))
    return opts


def shell(command, redirection, args=()):
    """The command run by sh with a redirection applied, as a user would type it."""
    return [SH, "-c", f'exec "$@" {redirection}', "sh", *command, *args]


def output(checks, args):
    o = parse(args)
    ok = (o.line, b"", 0)
    checks.true("the line has the form of LINE_FORM in tests/line.py", LINE_FORM.fullmatch(o.line),
                f"the build date file gives {o.line!r}")

    checks.result("to a pipe", ok, run(o.command))

    with tempfile.TemporaryFile() as f:
        _, err, status = run(o.command, stdout=f)
        f.seek(0)
        checks.result("to a file", ok, (f.read(), err, status))

    with tempfile.NamedTemporaryFile() as f:
        f.write(b"earlier line\n")
        f.flush()
        got = run(shell(o.command, '>>"$0"'.replace("$0", f.name)))
        checks.result("appended to a file", (b"", b"", 0), got)
        f.seek(0)
        checks.equal("appended to a file", "file", b"earlier line\n" + o.line, f.read())

    master, slave = os.openpty()
    tty.setraw(slave)  # no newline translation, so the bytes are the program's own
    try:
        _, err, status = run(o.command, stdout=slave)
        os.close(slave)
        checks.result("to a terminal", ok, (read_to_end(master), err, status))
    finally:
        os.close(master)


def arguments(checks, args):
    o = parse(args)
    ok = (o.line, b"", 0)
    cases = [
        ("no arguments", []),
        ("one argument", ["hello"]),
        ("thousands of arguments", [f"arg{i}" for i in range(5000)]),
        ("--help", ["--help"]),
        ("--version", ["--version"]),
        ("-", ["-"]),
        ("--", ["--"]),
        ("an empty string", [""]),
        ("a long argument (100000 bytes)", ["x" * 100000]),
        ("a format directive", ["%s%n%s"]),
        ("non-ASCII bytes", [b"\xff\xfe caf\xc3\xa9".decode("utf-8", "surrogateescape")]),
    ]
    for name, argv in cases:
        checks.result(name, ok, run(o.command + argv))


def environment(checks, args):
    o = parse(args)
    ok = (o.line, b"", 0)
    base = {k: v for k, v in os.environ.items() if k.startswith("ASAN_") or k.startswith("UBSAN_")}
    cases = [
        ("an empty environment", {}),
        ("SOURCE_DATE_EPOCH at run time", {"SOURCE_DATE_EPOCH": "0"}),
        ("another time zone", {"TZ": "XYZ-14"}),
        ("another locale", {"LANG": "de_DE.UTF-8", "LC_ALL": "fr_FR.UTF-8", "LC_TIME": "ja_JP.UTF-8"}),
        ("POSIXLY_CORRECT", {"POSIXLY_CORRECT": "1"}),
    ]
    for name, env in cases:
        checks.result(name, ok, run(o.command, env={**base, **env}))


def stdin(checks, args):
    o = parse(args)
    ok = (o.line, b"", 0)
    # The program must end without reading: a run that waits is cut off and fails.
    limit = 20
    checks.result("closed", ok, run(shell(o.command, "<&-"), timeout=limit))
    checks.result("/dev/null", ok, run(o.command, stdin=subprocess.DEVNULL, timeout=limit))

    master, slave = os.openpty()
    try:
        checks.result("a terminal", ok, run(o.command, stdin=slave, timeout=limit))
    finally:
        os.close(slave)
        os.close(master)

    reader, writer = os.pipe()
    try:
        os.write(writer, b"input that must not be read\n")
        checks.result("a pipe whose writer never closes it", ok, run(o.command, stdin=reader, timeout=limit))
        os.close(writer)
        writer = None
        checks.equal("a pipe whose writer never closes it", "unread input",
                     b"input that must not be read\n", os.read(reader, 4096))
    finally:
        os.close(reader)
        if writer is not None:
            os.close(writer)


def write_failures(checks, args):
    o = parse(args)

    with open("/dev/full", "wb") as full:
        checks.result("stdout on /dev/full", (None, b"", NOT_WRITTEN), run(o.command, stdout=full))

    checks.result("stdout closed", (b"", b"", NOT_WRITTEN), run(shell(o.command, ">&-")))

    # A terminal writes at the newline, inside printf, so only the stream's error flag tells.
    master, slave = os.openpty()
    os.close(master)
    try:
        checks.result("stdout a terminal that has hung up", (None, b"", NOT_WRITTEN), run(o.command, stdout=slave))
    finally:
        os.close(slave)

    for name, disposition, status in [
        ("a pipe with no reader, SIGPIPE ignored", signal.SIG_IGN, NOT_WRITTEN),
        ("a pipe with no reader, SIGPIPE at its default", signal.SIG_DFL, -signal.SIGPIPE),
    ]:
        reader, writer = os.pipe()
        os.close(reader)
        try:
            got = run(o.command, stdout=writer, restore_signals=False,
                      preexec_fn=lambda d=disposition: signal.signal(signal.SIGPIPE, d))
        finally:
            os.close(writer)
        checks.result(name, (None, b"", status), got)

    # Some file systems (NFS, or a quota reached) report a failed write only at close(2): the
    # fault is injected into the close of the file that standard output is, alone.
    if not o.emulator:
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "out")
            with open(path, "wb") as out:
                _, err, status = run([o.strace, "-f", "-qq", "-o", os.path.join(tmp, "trace"), "-P", path,
                                      "-e", "trace=close", "-e", "inject=close:error=EIO", *o.command], stdout=out,
                                     env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
            with open(path, "rb") as f:
                checks.result("stdout a file whose close fails (EIO)", (o.line, b"", NOT_WRITTEN), (f.read(), err, status))


def one_write(checks, args):
    o = parse(args)
    with tempfile.TemporaryDirectory() as tmp:
        got, calls = system_calls(o.emulator, o.strace, o.program, os.path.join(tmp, "trace"))
    checks.result("traced run", (o.line, b"", 0), got)
    writes = [c for c in calls if c[0] in WRITE_CALLS]
    described = "\n".join(f"{n}({a}, {r}" for n, a, r in writes) or "none"
    # One write(2) or one writev(2) (musl's stdio) of all the line's bytes: a single call either
    # way, and atomic in a pipe. strace shows a write's bytes, which must be the line; qemu shows
    # only addresses, but the traced run's output is checked above.
    size = len(o.line)
    right = (len(writes) == 1 and writes[0][:2] in (("write", "1"), ("writev", "1"))
             and re.search(rf"\)\s*= {size}$", writes[0][2]) is not None)
    if right and writes[0][0] == "write" and not o.emulator:
        right = writes[0][2] == '"' + o.line.decode().replace("\n", "\\n") + f'", {size}) = {size}'
    checks.true(f"the line leaves in one write(2) or writev(2) of {size} bytes to fd 1", right,
                f"expected one write(1, ..., {size}) = {size} or writev(1, ..., N) = {size}; the writes were:\n"
                f"{described}")
    # Standard output is closed after the line, so that a failure reported only at close
    # reaches the exit status.
    write_at = calls.index(writes[0]) if writes else len(calls)
    closes = [c for c in calls[write_at:] if c[0] == "close" and c[1] == "1"]
    checks.true("standard output is closed after the write: close(1)", len(closes) == 1,
                "expected one close(1) after the write; the calls after it were:\n"
                + ("\n".join(f"{n}({a}, {r}" for n, a, r in calls[write_at:]) or "none"))
    if o.static:
        inputs = [c for c in calls if c[0] in INPUT_CALLS]
        checks.true("nothing is opened or read", not inputs,
                    "calls: " + ", ".join(f"{n}({a}, {r}" for n, a, r in inputs))


def concurrent_runs(checks, args):
    o = parse(args)
    # Writers many enough to overlap, runs many enough to tear a line that leaves in two writes:
    # on 2 cores, such a line is torn about 90 times in 200 runs under qemu, where each run takes
    # ten times as long as natively and costs as much as ten native ones, and about 30 times in
    # 1,000 native runs.
    runs, writers = (200 if o.emulator else 1000), 48
    reader, writer = os.pipe()
    received = []
    drain = threading.Thread(target=lambda: received.append(read_to_end(reader)))
    drain.start()
    try:
        with concurrent.futures.ThreadPoolExecutor(writers) as pool:
            results = list(pool.map(lambda _: run(o.command, stdout=writer)[1:], range(runs)))
    finally:
        os.close(writer)
        drain.join()
        os.close(reader)
    wrong = [r for r in results if r != (b"", 0)]
    checks.true(f"{runs} runs over {writers} writers all succeed quietly", not wrong,
                f"{len(wrong)} runs did not; the first gave stderr {wrong[0][0]!r}, status {wrong[0][1]}"
                if wrong else "")
    lines = received[0].split(b"\n")
    torn = [line for line in lines[:-1] if line + b"\n" != o.line]
    checks.true(f"{runs} runs into one pipe give only whole lines",
                not torn and lines[-1] == b"" and len(lines) - 1 == runs,
                f"expected {runs} lines {o.line!r}; got {len(lines) - 1} lines, "
                f"{len(torn)} of them wrong (first {torn[:1]!r}), then {lines[-1]!r}")


def elf(checks, args):
    o = parse(args)
    row = promised(checks, o.preset, {"target": o.target, "libc": o.libc, "static": o.static})
    if row is None:
        return
    target = target_of(row)
    expected = PROMISES.get(target)
    if not checks.true(f"expectations for {target}", expected,
                       f"no entry for {target!r} in PROMISES in tests/promises.py"):
        return
    facts = elf_facts(o.program)
    if not checks.true("the program is an ELF file", facts, f"{o.program} is not ELF"):
        return
    for case, field in [("class", "bits"), ("byte order", "little_endian"), ("machine", "machine"), ("flags", "flags")]:
        checks.equal(f"ELF header {case}, for {target}", field, expected[field], facts[field])
    # What a kernel needs beyond what qemu-user shows: a stack that is not executable (without
    # PT_GNU_STACK, an ARM kernel makes every readable page executable), and on 32-bit ARM an
    # architecture that the target's oldest processors have.
    stacks = [f for t, f in zip(facts["segments"], facts["segment_flags"]) if t == PT_GNU_STACK]
    checks.true("a PT_GNU_STACK segment, not executable", len(stacks) == 1 and not stacks[0] & PF_X,
                f"PT_GNU_STACK flags: {stacks}")
    # What the link did: segments aligned to the target's page, and a RELRO segment only where
    # the C library protects it (glibc does, after relocation; musl's static start-up does not,
    # so one would only pad the file).
    aligns = sorted({a for t, a in zip(facts["segments"], facts["segment_align"]) if t == PT_LOAD})
    checks.equal(f"loaded segments aligned to the page, for {target}", "p_align", [expected["align"]], aligns)
    checks.equal(f"a RELRO segment only with glibc ({row['libc']})", "PT_GNU_RELRO",
                 row["libc"] == "glibc", PT_GNU_RELRO in facts["segments"])
    if "arm_arch" in expected:
        order = "<" if facts["little_endian"] else ">"
        checks.equal(f"the ARM architecture it needs, for {target}", "Tag_CPU_arch", expected["arm_arch"],
                     arm_cpu_arch(facts["contents"].get(".ARM.attributes", b""), order))
    # glibc's start files carry the GNU ABI note, and its static library its own sections and
    # its tunables; musl has none of them.
    glibc = [n for n in facts["sections"] if n == ".note.ABI-tag" or n.startswith("__libc_")]
    if b"GLIBC_TUNABLES" in facts["data"]:
        glibc.append("the string GLIBC_TUNABLES")
    if row["libc"] == "musl":
        checks.true("the C library is musl: no glibc inside", not glibc,
                    f"expected musl, with none of glibc's marks; got glibc, by its marks {glibc}")
    else:
        checks.true(f"the C library is {row['libc']}: glibc inside, by its marks",
                    ".note.ABI-tag" in glibc and ("the string GLIBC_TUNABLES" in glibc or not row["static"]),
                    f"expected glibc; glibc's marks found: {glibc}")
    interpreter = PT_INTERP in facts["segments"] or ".interp" in facts["sections"]
    dynamic = PT_DYNAMIC in facts["segments"] or ".dynamic" in facts["sections"]
    if row["static"]:
        checks.equal("static: ET_EXEC", "type", ET_EXEC, facts["type"])
        checks.true("static: no program interpreter, no dynamic section", not interpreter and not dynamic,
                    f"expected a static program; got program headers {facts['segments']}, "
                    f"sections {facts['sections']}")
    else:
        checks.true("dynamic: a program interpreter", interpreter,
                    f"expected a dynamically linked program; got program headers {facts['segments']}")


def cpu(checks, args):
    o = parse(args)
    row = promised(checks, o.preset, {"cpu": o.cpu})
    if row is None:
        return
    expected = row["cpu"]
    if expected is None:
        checks.equal("the tests run the program on the build machine itself", "emulator command", [], o.emulator)
        return
    if expected == "":
        # No processor was asked for, so the emulator must be left to its own default.
        checks.true("the tests run the program under an emulator", o.emulator,
                    f"expected an emulator command for a cross target; got {o.emulator}")
        checks.true("the emulator command selects no -cpu", "-cpu" not in o.emulator,
                    f"expected no -cpu in the tests' emulator command; got {o.emulator}")
        checks.equal("no processor in QEMU_CPU", "QEMU_CPU", None, os.environ.get("QEMU_CPU"))
        return
    # qemu takes the last -cpu that it is given, and QEMU_CPU where there is none.
    given = [o.emulator[i + 1] for i, arg in enumerate(o.emulator[:-1]) if arg == "-cpu"]
    checks.true(f"the emulator command selects -cpu {expected}", given and given[-1] == expected,
                f"expected -cpu {expected} in the tests' emulator command; got {o.emulator}")
    override = os.environ.get("QEMU_CPU")
    checks.true("no other processor in QEMU_CPU", override in (None, expected),
                f"expected QEMU_CPU unset (or {expected}); got QEMU_CPU={override}")
    if not o.emulator:
        return
    # What the program is told of its processor in the tests' own runs, against a run that
    # names the processor to the same emulator itself.
    tests_run = run([*o.emulator, o.probe])
    env = {k: v for k, v in os.environ.items() if k != "QEMU_CPU"}
    named = run([o.emulator[0], "-cpu", expected, o.probe], env=env)
    if not checks.result(f"the probe runs on {expected}", (None, b"", 0), named):
        return
    checks.result(f"the tests' runs are told of the processor of {expected} (platform, hardware capabilities)",
                  (named[0], b"", 0), tests_run)
    default = run([o.emulator[0], o.probe], env=env)[0]
    if default == named[0]:
        print(f"note: {o.emulator[0]} tells the same of its default processor, so the run alone cannot "
              f"tell the two apart")


def included(checks, tree):
    """The compile command of the program's source as the tree exported it, and the files that
    the source includes as that command's compiler lists them (-M): the compiler's own answer,
    whichever build tool ran it. None for the files, after a failed check, if the compiler gave none."""
    with open(os.path.join(tree, "compile_commands.json"), encoding="utf-8") as f:
        entry = next(c for c in json.load(f) if c["file"].endswith("/helloworld.cpp"))
    # The exported command names no dependency file, only its object (-o), which -M would
    # overwrite with the list; and -M preprocesses only, so -c would be an unused argument, which
    # Clang warns of, an error under -Werror.
    command = shlex.split(entry["command"])
    at = command.index("-o")
    listing = [word for word in [*command[:at], *command[at + 2:]] if word != "-c"]
    got = run([*listing, "-M"], cwd=entry["directory"])
    if not checks.result("the compile command, run again with -M, lists what the source includes",
                         (None, None, 0), got):
        return command, None
    # A make rule: the object, then every file it depends on, lines joined by a backslash,
    # and a space in a name escaped by one.
    rule = got[0].decode().replace("\\\n", " ").split(":", 1)[-1]
    names = [re.sub(r"\\(.)", r"\1", n) for n in re.findall(r"(?:\\.|[^\s\\])+", rule)]
    return command, [os.path.join(entry["directory"], n) for n in names if n != entry["file"]]


def link_command(o):
    """The command that linked the program, as the tree's build tool keeps it: Ninja answers for
    it, Make keeps it in the target's link.txt. Empty if neither does."""
    if o.generator.startswith("Ninja"):
        lines = run([o.make_program, "-C", o.tree, "-t", "commands", "helloworld"])[0].decode().splitlines()
    else:
        path = os.path.join(o.tree, "CMakeFiles", "helloworld.dir", "link.txt")
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            lines = []
    lines = [line for line in lines if line.strip()]
    return shlex.split(lines[-1]) if lines else []


def compiled_with(checks, o, row):
    """What the program's object was really compiled with: the C library whose headers it
    includes (and none of libstdc++'s), and what it was linked with. Which warnings reach which
    compiler is the warnings test's: a deliberate warning of each list must stop the build."""
    command, headers = included(checks, o.tree)
    if headers is None:
        return
    glibc = []
    for header in headers:
        with open(header, encoding="utf-8", errors="replace") as f:
            if re.search(r"^\s*#\s*define\s+__GLIBC__\b", f.read(), re.M):
                glibc.append(header)
    libstdcxx = [h for h in headers if "/c++/" in h]
    if row["libc"] == "musl":
        checks.true("compiled with -nostdinc, so that no header but musl's can be found", "-nostdinc" in command,
                    f"the command line: {command}")
        checks.true("compiled against musl's headers alone: its bits/alltypes.h, nothing of glibc or libstdc++",
                    headers and any(h.endswith("/bits/alltypes.h") for h in headers) and not glibc and not libstdcxx,
                    f"headers {headers}; glibc's among them: {glibc}; libstdc++'s: {libstdcxx}")
    else:
        checks.true("compiled against glibc's headers", glibc, f"no header defines __GLIBC__: {headers}")

    link = link_command(o)
    if (o.preset or os.environ.get("HELLOWORLD_EXPECTED_PRESET")) and row.get("static"):
        missing = [option for option in PRESET_LINK_OPTIONS if option not in link]
        checks.true(f"linked with what every static preset links with, {PRESET_LINK_OPTIONS}", link and not missing,
                    f"missing {missing} from {link}")


def built_by(checks, args):
    o = parse(args)
    row = promised(checks, o.preset, {"target": o.target, "libc": o.libc})
    if row is None:
        return
    compiled_with(checks, o, row)
    wrong = held_compiler(o.requested_cxx)
    checks.true("the tree was configured with the compiler that the test command asked for", not wrong, wrong)
    # Without CXX, the default is GCC: the triple's for a cross target, and g++ on the build machine.
    named = o.requested_cxx or (f"{row['target']}-g++" if row["target"] else "g++")
    compiler = shlex.split(named)
    version = run([*compiler, "--version"])
    if not checks.result(f"{named} --version", (None, None, 0), version):
        return
    facts = elf_facts(o.program)
    if not checks.true("the program is an ELF file", facts, f"{o.program} is not ELF"):
        return
    comments = sorted({c.decode(errors="replace") for c in facts["contents"].get(".comment", b"").split(b"\0") if c})
    shown = "; ".join(comments) or "no .comment section"
    clang = [c for c in comments if "clang version" in c]
    if b"clang version" in version[0]:
        number = run([*compiler, "-dumpversion"])[0].decode().strip()
        checks.true(f"built by {named} (Clang {number}), by its mark in .comment",
                    any(re.search(rf"\bclang version {re.escape(number)}\b", c) for c in clang),
                    f"expected 'clang version {number}' in .comment; got {shown}")
    else:
        # The C library's and libgcc's objects carry GCC marks of their own, but none of Clang.
        number = run([*compiler, "-dumpfullversion", "-dumpversion"])[0].decode().strip()
        checks.true(f"built by {named} (GCC {number}), by its mark in .comment",
                    not clang and any(re.fullmatch(rf"GCC: \(.*\) {re.escape(number)}", c) for c in comments),
                    f"expected 'GCC: (...) {number}' and no Clang in .comment; got {shown}")


if __name__ == "__main__":
    main({
        "output": output,
        "arguments": arguments,
        "environment": environment,
        "stdin": stdin,
        "write-failures": write_failures,
        "one-write": one_write,
        "concurrent": concurrent_runs,
        "elf": elf,
        "cpu": cpu,
        "built-by": built_by,
    })
