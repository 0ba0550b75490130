# SPDX-License-Identifier: MIT
"""What the test scripts share: running a command, and reporting what differed."""

import argparse
import contextlib
import hashlib
import json
import os
import pwd
import re
import shutil
import signal
import struct
import subprocess
import sys
import sysconfig
import tempfile

# The project's one table of targets, cmake/data/targets.json, which the build reads, by each target's
# multiarch tuple (the cross triple): its Debian architecture ("deb"), the qemu that runs it and
# the processor it is run on ("qemu", "oldest_cpu") and the bench's limits.
# What the tests expect of a target's program is PROMISES, below, not this. REFUSED: the triples
# that the build refuses, each with its reason.
TABLE_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cmake", "data", "targets.json")


def read_table(path=TABLE_FILE):
    """The rows of the table of targets, and the refused triples."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    return table["targets"], table["refused"]


TARGETS, REFUSED = read_table()


# What each target promises (README.md's targets), written here apart from cmake/data/targets.json, so
# that one wrong edit of the table cannot also change what its tests expect (as PRESETS is apart
# from the presets): the processor that its tests run on ("": qemu's own default), then its ELF
# facts: class, byte order, machine, flags, the alignment of its loaded segments, and for 32-bit
# ARM the Tag_CPU_arch of its oldest processors.
PROMISE_FIELDS = ["cpu", "bits", "order", "machine", "flags", "align", "arm_arch"]
PROMISES = {
    "aarch64-linux-gnu": ("cortex-a53", 64, "little", 183, 0x0, 0x10000),
    "arm-linux-gnueabi": ("arm926", 32, "little", 40, 0x5000200, 0x1000, 4),
    "arm-linux-gnueabihf": ("cortex-a8", 32, "little", 40, 0x5000400, 0x1000, 10),
    "i686-linux-gnu": ("pentium2", 32, "little", 3, 0x0, 0x1000),
    "m68k-linux-gnu": ("m68020", 32, "big", 4, 0x0, 0x2000),
    "mips-linux-gnu": ("", 32, "big", 8, 0x70001007, 0x10000),
    "mipsel-linux-gnu": ("", 32, "little", 8, 0x70001007, 0x10000),
    "mips64-linux-gnuabi64": ("", 64, "big", 8, 0x80000007, 0x10000),
    "mips64el-linux-gnuabi64": ("", 64, "little", 8, 0x80000007, 0x10000),
    "mipsisa32r6-linux-gnu": ("", 32, "big", 8, 0x90001407, 0x10000),
    "mipsisa32r6el-linux-gnu": ("", 32, "little", 8, 0x90001407, 0x10000),
    "mipsisa64r6-linux-gnuabi64": ("", 64, "big", 8, 0xa0000407, 0x10000),
    "mipsisa64r6el-linux-gnuabi64": ("", 64, "little", 8, 0xa0000407, 0x10000),
    "powerpc-linux-gnu": ("", 32, "big", 20, 0x0, 0x10000),
    "powerpc64le-linux-gnu": ("power8", 64, "little", 21, 0x2, 0x10000),
    "riscv64-linux-gnu": ("", 64, "little", 243, 0x5, 0x1000),
    "s390x-linux-gnu": ("", 64, "big", 22, 0x0, 0x1000),
    "x86_64-linux-gnu": ("Opteron_G1", 64, "little", 62, 0x0, 0x1000),
    "x86_64-linux-gnux32": ("", 32, "little", 62, 0x0, 0x1000),
}
PROMISES = {triple: {**dict(zip(PROMISE_FIELDS, facts)), "little_endian": facts[2] == "little"}
            for triple, facts in PROMISES.items()}

# A preset's promise that is whatever its configure asked for, such as the target of the preset
# that builds for the triple given on the command line.
ASKED = "what the configure asked for"

# A preset's promise of the processor that its tests run on: the oldest that its target's code is
# built for, as the table of targets names it ("": the emulator's own default).
OLDEST = "the oldest processor of the target"

# What each preset promises, written here apart from the presets, so that one wrong edit of the
# build cannot also change what its tests expect: the target's tuple (None: the build machine's),
# the C library linked in, the processor that the emulator must run the tests on (OLDEST; None: the
# build machine itself), whether the program is static, and whether a warning stops the build. A
# tree configured without a preset promises only what its configure asked for.
PRESETS = {
    "host": {"target": None, "libc": "glibc", "cpu": None, "static": True, "werror": True},
    "host-sanitize": {"target": None, "libc": "glibc", "cpu": None, "static": False, "werror": True},
    "armel": {"target": "arm-linux-gnueabi", "libc": "musl", "cpu": OLDEST, "static": True, "werror": True},
    "armel-glibc": {"target": "arm-linux-gnueabi", "libc": "glibc", "cpu": OLDEST, "static": True,
                    "werror": True, "package": "helloworld-glibc"},
    "armel-source": {"target": "arm-linux-gnueabi", "libc": "musl", "musl": "source", "cpu": OLDEST,
                     "static": True, "werror": True},
    "armhf": {"target": "arm-linux-gnueabihf", "libc": "musl", "cpu": OLDEST, "static": True, "werror": True},
    "aarch64": {"target": "aarch64-linux-gnu", "libc": "musl", "cpu": OLDEST, "static": True, "werror": True},
    "triple": {"target": ASKED, "libc": "musl", "cpu": ASKED, "static": True, "werror": True},
}


# What every static preset, the builds that ship, links with: unused sections dropped.
PRESET_LINK_OPTIONS = ["-Wl,--gc-sections"]


def build_machine():
    """The multiarch tuple of the build machine, which names its row of TARGETS: the one that
    Debian's Python was built for."""
    return sysconfig.get_config_var("MULTIARCH")


def target_of(promise):
    """The tuple of the target that a promise names: its own, or (None) the build machine's."""
    return promise["target"] or build_machine()


def promised(checks, preset, asked):
    """What the tree under test must be: its preset's row of PRESETS, with asked (what its
    configure asked for) in place of each ASKED, or for a tree configured without a preset,
    asked. None, after a failed check, for a preset without a row."""
    preset, wrong = held_preset(preset)
    checks.true("the tree names the preset that the test command runs", wrong is None, wrong)
    if not preset:
        return asked
    row = PRESETS.get(preset)
    if not checks.true(f"preset {preset!r} has a row in PRESETS", row is not None,
                       f"no entry for preset {preset!r} in PRESETS in tests/common.py"):
        return None
    # A promise left to the configure is what it asked for; one that the caller did not ask
    # about is left out, so that reading it fails loudly rather than holding the tree to nothing.
    promise = {key: asked[key] if value == ASKED else value for key, value in row.items()
               if value != ASKED or key in asked}
    if promise.get("cpu") == OLDEST:
        promise["cpu"] = PROMISES.get(promise["target"], {}).get("cpu", "")
    return promise


ET_EXEC = 2
PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK, PT_GNU_RELRO = 1, 2, 3, 0x6474E551, 0x6474E552
PF_X = 1


def arm_cpu_arch(attributes, order):
    """Tag_CPU_arch of a 32-bit ARM file's .ARM.attributes (its "aeabi" File attributes): 4 is
    ARMv5TE, 10 ARMv7; None where there is none."""
    if attributes[:1] != b"A":
        return None
    at = 1
    while at + 4 <= len(attributes):
        (length,) = struct.unpack_from(order + "I", attributes, at)
        end, vendor_end = at + length, attributes.index(b"\0", at + 4)
        inner = vendor_end + 1
        while attributes[at + 4:vendor_end] == b"aeabi" and inner + 5 <= end:
            kind, (size,) = attributes[inner], struct.unpack_from(order + "I", attributes, inner + 1)
            pos, stop = inner + 5, inner + size
            while kind == 1 and pos < stop:
                tag, pos = _uleb(attributes, pos)
                if tag == 6:
                    return _uleb(attributes, pos)[0]
                if tag == 32:
                    pos = _uleb(attributes, pos)[1]
                if tag in (4, 5, 32, 67) or (tag > 32 and tag % 2):
                    pos = attributes.index(b"\0", pos) + 1
                else:
                    pos = _uleb(attributes, pos)[1]
            inner = stop
        at = end
    return None


def _uleb(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def elf(path):
    """The facts of an ELF file that the tests check, read from the file itself: a dict with
    bits, little_endian, type, machine, flags, segments (program header types), segment_flags and
    segment_align (their p_flags and p_align) and sections
    (names), contents (section name to its bytes in the file); None if the file is not ELF."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        return None
    bits, order = (32 if data[4] == 1 else 64), ("<" if data[5] == 1 else ">")
    word = "I" if bits == 32 else "Q"
    header = struct.unpack_from(order + "HHI" + word * 3 + "IHHHHHH", data, 16)
    e_type, e_machine, _, _, phoff, shoff, flags, _, phentsize, phnum, shentsize, shnum, shstrndx = header
    segments = [struct.unpack_from(order + "I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    # p_flags: after p_type in a 64-bit header, after six words in a 32-bit one.
    flag_at = 4 if bits == 64 else 24
    segment_flags = [struct.unpack_from(order + "I", data, phoff + i * phentsize + flag_at)[0] for i in range(phnum)]
    # p_align: the last field, a word.
    align_at = 48 if bits == 64 else 28
    segment_align = [struct.unpack_from(order + word, data, phoff + i * phentsize + align_at)[0]
                     for i in range(phnum)]
    # Section headers: name offset first; the file offset of the contents at 16 (32-bit) or 24.
    place = order + ("I12xII" if bits == 32 else "I20xQQ")
    sections = [struct.unpack_from(place, data, shoff + i * shentsize) for i in range(shnum)]
    names = []
    if shnum and shstrndx < shnum:
        _, start, size = sections[shstrndx]
        table = data[start:start + size]
        names = [table[n:table.index(b"\0", n)].decode("ascii", "replace") for n, _, _ in sections]
    contents = {n: data[start:start + size] for n, (_, start, size) in zip(names, sections)}
    return {"bits": bits, "little_endian": order == "<", "type": e_type, "machine": e_machine,
            "flags": flags, "segments": segments, "segment_flags": segment_flags, "segment_align": segment_align,
            "sections": names,
            "contents": contents, "data": data}

# The program's exit statuses: the whole line reached standard output, or it did not.
WRITTEN, NOT_WRITTEN = 0, 1

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()

# The build dates of the tests, as SOURCE_DATE_EPOCH gives them (seconds since the epoch, read as
# UTC) and the date each stands for; PINNED is the one taken where any date will do. MALFORMED
# are values that the build must refuse rather than fix some date into the program.
DATES = {
    "0": "Jan  1 1970",
    "1425500000": "Mar  4 2015",  # 20:13 UTC
    "1425513600": "Mar  5 2015",  # midnight UTC
    "1425556800": "Mar  5 2015",  # noon UTC
    "1427155200": "Mar 24 2015",
    "1456704000": "Feb 29 2016",
    "253402300799": "Dec 31 9999",  # the last second with a four-digit year
}
PINNED = "1427155200"
MALFORMED = ["abc", "", "-1", "253402300800", "1e9"]
LINE_FORM = re.compile(rb"Tovelquist - (%s) ( [1-9]|[12][0-9]|3[01]) ([0-9]{4})\n" % "|".join(MONTHS).encode())


def line_for(date):
    """The whole line for a build date text such as 'Mar  5 2015'."""
    return b"Tovelquist - " + date.encode("ascii") + b"\n"


def date_text(moment):
    """The build date text of a datetime, built without strftime's locale."""
    return f"{MONTHS[moment.month - 1]} {moment.day:2d} {moment.year:04d}"


def describe_status(status):
    if status is None:
        return "still running"
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"exit status {status}"


def run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=None, timeout=60, **kwargs):
    """Runs argv; returns (stdout bytes, stderr bytes, status), status < 0 for a signal."""
    try:
        proc = subprocess.run(argv, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              env=env, timeout=timeout, check=False, **kwargs)
    except subprocess.TimeoutExpired as expired:
        return expired.stdout or b"", expired.stderr or b"", None
    return proc.stdout if proc.stdout is not None else b"", proc.stderr, proc.returncode


# The exit status of a group that could not run in full, which CTest reports as skipped.
SKIPPED = 77


class Checks:
    """Counts cases and prints every failing one with what was expected and what came."""

    def __init__(self, group):
        self.group = group
        self.passed = 0
        self.failed = 0
        self.skipped = None

    def result(self, case, expected, got):
        """expected and got are (stdout, stderr, status); a None field is not compared."""
        names = ("stdout", "stderr", "status")
        wrong = [i for i in range(3) if expected[i] is not None and expected[i] != got[i]]
        if not wrong:
            return self.ok(case)
        lines = []
        for i in range(3):
            if expected[i] is None:
                continue
            exp, came = expected[i], got[i]
            if names[i] == "status":
                exp, came = describe_status(exp), describe_status(came)
            else:
                exp, came = _show(exp), _show(came)
            mark = "  " if i not in wrong else "* "
            lines.append(f"{mark}{names[i]}: expected {exp}\n{mark}{' ' * len(names[i])}  got      {came}")
        return self.fail(case, "\n".join(lines))

    def equal(self, case, what, expected, got):
        if expected == got:
            return self.ok(case)
        return self.fail(case, f"{what}: expected {_show(expected)}\n{' ' * len(what)}  got      {_show(got)}")

    def true(self, case, condition, explanation):
        if condition:
            return self.ok(case)
        return self.fail(case, explanation)

    def ok(self, case):
        self.passed += 1
        print(f"ok    {self.group}: {case}")
        return True

    def fail(self, case, detail):
        self.failed += 1
        print(f"FAIL  {self.group}: {case}")
        print("      " + detail.replace("\n", "\n      "))
        return False

    def skip(self, reason):
        """Marks the group as not wholly run, for reason: it then ends with SKIPPED (CTest's
        SKIP_RETURN_CODE), unless a check failed."""
        self.skipped = reason

    def finish(self):
        print(f"{self.group}: {self.passed} passed, {self.failed} failed")
        if self.failed or not self.passed:
            return 1
        if self.skipped:
            print(f"{self.group}: skipped in part: {self.skipped}")
            return SKIPPED
        return 0


def _show(value):
    if isinstance(value, bytes):
        shown = repr(value)
        if len(shown) > 600:
            shown = shown[:600] + "..."
        return f"{shown} ({len(value)} bytes)"
    return repr(value)


def main(groups):
    """Runs the group named by argv[1] with the rest of argv; exits 1 on any failure."""
    if len(sys.argv) < 2 or sys.argv[1] not in groups:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} {{{','.join(groups)}}} ...")
    checks = Checks(sys.argv[1])
    # Every tool that the group runs (compilers, CMake, lintian, faketime) keeps its temporary
    # files in the group's own folder, which goes with everything left in it.
    with tempfile.TemporaryDirectory(prefix=f"helloworld-{sys.argv[1]}.") as tmp:
        os.environ["TMPDIR"] = tempfile.tempdir = tmp
        groups[sys.argv[1]](checks, sys.argv[2:])
    sys.exit(checks.finish())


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


def without(settings, *prefixes):
    """A tree's configure arguments without those that begin with one of prefixes."""
    return [s for s in settings if not s.startswith(prefixes)]


def built(checks, case, opts, tree, env, *extra, **kwargs):
    """cmake --build of tree, as a check: True if it built; otherwise False, with its output."""
    output, status = build(opts, tree, env, *extra, **kwargs)
    if checks.equal(case, "build status", 0, status):
        return True
    print(output.decode(errors="replace"))
    return False


def cpack(opts, tree, out, prefix=(), **kwargs):
    """cpack of tree's packaging, into out, from the tree; run()'s result."""
    return run([*prefix, opts.cpack, "--config", os.path.join(tree, "CPackConfig.cmake"), "-B", out],
               **{"cwd": tree, **kwargs})


def other_user():
    """The other user that builds where a test needs one: nobody for root; None, the one running
    the tests, for anyone else, who cannot start another's processes."""
    return pwd.getpwnam("nobody") if os.geteuid() == 0 else None


def user_env(own, user):
    """The variables of a build by another user (a pwd entry; None for the one running the
    tests) in its own folder own: its TMPDIR there, and its home, for its own cache, which the
    test command gives it for the whole run (OTHER_HOME), or else the folder too. Its cache is in
    that home, whatever XDG_CACHE_HOME the test command was given: another user's is not its own."""
    name = user.pw_name if user else pwd.getpwuid(os.getuid()).pw_name
    home = os.environ.get("HELLOWORLD_OTHER_HOME") or own
    return {"HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache"), "TMPDIR": os.path.join(own, "tmp"),
            "USER": name, "LOGNAME": name}


def held_preset(preset):
    """The preset that a tree is held to, and what is wrong if the test command, which names the
    preset it runs, names another than the tree does (its configure lost or changed it)."""
    wanted = os.environ.get("HELLOWORLD_EXPECTED_PRESET")
    if wanted is not None and wanted != preset:
        return wanted, f"the test command runs preset {wanted!r}, but the tree names preset {preset!r}"
    return preset, None


def held_compiler(requested):
    """What is wrong if the test command, which names the compiler it configures with (CXX, empty
    for the default), names another than the tree was first configured with; None if nothing."""
    wanted = os.environ.get("HELLOWORLD_EXPECTED_CXX")
    if wanted is not None and wanted != requested:
        return (f"the test command configures with CXX={wanted!r}, but the tree was first configured with "
                f"CXX={requested!r}")
    return None


def parse_source(args):
    """The options of a script that checks the source alone, with CMake: --cmake and --source."""
    options, _ = split_command(args)
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    return parser.parse_args(options)


def tree_options(parser):
    """Options that tell a script how the tree under test was configured."""
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--setting", action="append", default=[], help="a configure argument of the tree")


def parse_tree(args):
    """The options of a script that checks a tree, and as emulator the command after "--" that
    runs a program of the tree's target (none for the build machine)."""
    options, emulator = split_command(args)
    parser = argparse.ArgumentParser()
    tree_options(parser)
    parser.add_argument("--preset", default="", help="the preset the tree was configured with (PRESETS)")
    parser.add_argument("--warning", nargs=3, action="append", default=[], metavar=("TARGET", "WARNING", "COMPILERS"),
                        help="a copy of the program with one deliberate warning, named as compilers name it, and "
                        "the compilers that have it (CMake's ids, comma-separated, or all)")
    parser.add_argument("--compiler", default="", help="CMake's id of the tree's compiler")
    parser.add_argument("--strip", help="the strip that the tree's install uses")
    parser.add_argument("--cpack", help="the tree's cpack")
    parser.add_argument("--heavy", help="the program that costs too much")
    opts = parser.parse_args(options)
    opts.emulator = emulator
    return opts


def split_command(args):
    """Splits 'OPTIONS -- COMMAND...' into the two lists."""
    split = args.index("--")
    return args[:split], args[split + 1:]


def configure(opts, source, tree, env, settings=None, **kwargs):
    """Configures a new tree like the one under test; returns run()'s result. No test expects
    a configure to fail, so a failure prints what CMake said."""
    settings = opts.setting if settings is None else settings
    got = run([opts.cmake, "-S", source, "-B", tree, *settings], env=env, timeout=600, **kwargs)
    if got[2] != 0:
        print(f"configuring {tree} failed ({describe_status(got[2])}):")
        print(got[0].decode(errors="replace") + got[1].decode(errors="replace"))
    return got


def build(opts, tree, env, *extra, **kwargs):
    got = run([opts.cmake, "--build", tree, *extra], env=env, timeout=600, **kwargs)
    return got[0] + got[1], got[2]


def build_failed(checks, case, status, output, condition=True):
    """A check that a build stopped (and that condition holds of what it said): any exit status
    but 0 is the build tool's failure, whichever the generator's tool gives (Ninja 1, Make 2); a
    signal or a timeout is not the build's own verdict."""
    return checks.true(case, status is not None and status > 0 and condition,
                       f"expected the build to stop; it ended with {describe_status(status)} and said:\n"
                       f"{output.decode(errors='replace')}")


# What a build says of each step as it runs it: "[3/7] Checking the build date" from Ninja,
# "[ 42%] Checking the build date" from Make, which also marks each target done in that form.
STEP_LINE = re.compile(r"^\[(?:\d+/\d+| *\d+%)\] (?!Built target )(.*)$", re.M)


def steps_run(output):
    """The steps that a build's output (text) says it ran, whichever generator's tool ran them."""
    return STEP_LINE.findall(output)


# Read by the build from its environment; a tree made by a test takes its settings from the
# tree under test instead (the presets pass flags to the tree under test in CXXFLAGS and LDFLAGS).
BUILD_VARIABLES = {"SOURCE_DATE_EPOCH", "CXX", "CXXFLAGS", "LDFLAGS", "CPPFLAGS"}


def snapshot(top, skip=frozenset()):
    """Every file and link below top, by its path: a digest of a file's bytes, a link's target."""
    found = {}
    for folder, folders, files in os.walk(top):
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(folder, f))]
        for name in files + [f for f in os.listdir(folder) if os.path.islink(os.path.join(folder, f))]:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, top)
            if relative in skip:
                continue
            if os.path.islink(path):
                found[relative] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    found[relative] = hashlib.sha256(f.read()).hexdigest()
    return found


def copy_source(source, copy):
    """A copy of the source at copy, as a clone's work tree has it: without its history and without
    the build trees at its top (build/ and build-*)."""
    shutil.copytree(source, copy, symlinks=True, ignore=lambda top, names: [
        n for n in names if os.path.samefile(top, source) and (n == ".git" or n.startswith("build"))])


@contextlib.contextmanager
def cloned(source):
    """A folder of its own with a copy of source in it, as a clone (copy_source) named clone:
    yields the folder and the copy, and removes both after."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "clone")
        copy_source(source, copy)
        yield tmp, copy


@contextlib.contextmanager
def elsewhere(source, user, *place):
    """A copy of source, without its history and build trees, for a build by user (a pwd entry;
    None for the one running the tests). That user may reach neither the checkout, nor this
    run's TMPDIR, nor the folder the tests were started from, so the copy lives in a folder of
    its own under /tmp, reached through one that it may pass but not list. Yields that folder
    (with tmp/ in it for its TMPDIR), the copy at place below it, and the arguments of run()
    that start a command as the user, inside the folder."""
    with tempfile.TemporaryDirectory(dir="/tmp", prefix="helloworld-elsewhere.") as shared:
        os.chmod(shared, 0o711)
        own = os.path.join(shared, "own")
        copy = os.path.join(own, *place)
        os.makedirs(os.path.join(own, "tmp"))
        copy_source(source, copy)
        as_user = {"cwd": own}
        if user is not None:
            for top, folders, files in os.walk(own):
                for entry in [top] + [os.path.join(top, e) for e in folders + files]:
                    os.lchown(entry, user.pw_uid, user.pw_gid)
            as_user.update(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
        yield own, copy, as_user


def seed_cache(checks, tree, xdg):
    """Starts the musl cache of XDG_CACHE_HOME xdg with a copy of the entry that tree links, so that
    a configure of the same musl there builds nothing: the entry's path, or None after a failed
    check (tree links no entry of a cache)."""
    entry = os.path.dirname(os.path.realpath(os.path.join(tree, "musl", "lib")))
    if not checks.true("the tree under test links an entry of the cache", os.path.exists(
            os.path.join(entry, "record")), f"{tree}/musl/lib is {entry}"):
        return None
    top = os.path.join(xdg, "helloworld", "musl")
    os.makedirs(top, mode=0o700)
    shutil.copytree(entry, os.path.join(top, os.path.basename(entry)), symlinks=True)
    return entry


def clean_env(**changes):
    """This environment without the build's variables, with changes (None removes a variable)."""
    env = {k: v for k, v in os.environ.items() if k not in BUILD_VARIABLES}
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def later(checks, case, days=400):
    """The command prefix that runs a command as if `days` days later (faketime); None,
    after a failed check that names the tool and what it needs, where it cannot work."""
    faketime = shutil.which("faketime")
    if not faketime:
        checks.fail(case, "faketime is not installed (Debian's package faketime)")
        return None
    wrap = [faketime, "-f", f"+{days}d"]
    _, err, status = run([*wrap, "true"])
    if status != 0:
        checks.fail(case, "faketime cannot work on this machine: it needs a writable /dev/shm for its "
                    f"semaphores; it said {err.decode(errors='replace').strip()!r}")
        return None
    return wrap
