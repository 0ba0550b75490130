# SPDX-License-Identifier: MIT
"""What every test script does: running a command, reporting what differed, and reading a
group's options."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile


def describe_status(status):
    if status is None:
        return "still running"
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"exit status {status}"


def write_script(path, text):
    """A tool of a test's own, for a PATH or a setting of its own: text at path, executable."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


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
    """Runs the group named by argv[1] with the rest of argv; exits 1 on any failure. --groups
    lists the groups instead, one a line."""
    if sys.argv[1:] == ["--groups"]:
        print("\n".join(groups))
        return
    if len(sys.argv) < 2 or sys.argv[1] not in groups:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} {{{','.join(groups)}}} ...")
    checks = Checks(sys.argv[1])
    # Every tool that the group runs (compilers, CMake, lintian, faketime) keeps its temporary
    # files in the group's own folder, which goes with everything left in it.
    with tempfile.TemporaryDirectory(prefix=f"helloworld-{sys.argv[1]}.") as tmp:
        os.environ["TMPDIR"] = tempfile.tempdir = tmp
        groups[sys.argv[1]](checks, sys.argv[2:])
    sys.exit(checks.finish())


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
    parser.add_argument("--fault", nargs=2, action="append", default=[], metavar=("TARGET", "FAULT"),
                        help="a copy of the program with one deliberate fault that a sanitizer stops, and its name "
                        "(REPORTS in compilers.py)")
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
