#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starts the program as process 1 of the target's own Debian kernels, under qemu's system
emulator, and checks what the console shows and how the kernel says that init ended: what qemu-user
never tries (the kernel's ELF loader and page size, the auxiliary vector, the kuser helpers, a
console on a serial line with no standard input).

usage: boot.py GROUP [options] -- [PROGRAM]
"""

import argparse
import glob
import os
import re
import shutil
import tempfile
import time

from fakeapt import path_without
from harness import describe_status, main, run, split_command, write_script
from line import line_for, printf_format
from promises import TARGETS
from trees import built, clean_env, cloned, configure

APT_PACKAGES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cmake", "tools",
                            "apt-packages")
INIT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "init.cpp")

# Each boot's time limit, in seconds: it is for a boot that has hung, not one that is slow. One
# takes 1 to 3 s on an idle machine, and over 80 s on one that runs several test commands at once,
# as CI does with its releases.
LIMIT = 300
# A line of the kernel's log on the console (printk.time=1), and what the kernel says when process
# 1 ends: its wait status, 0x00000100 for an exit with status 1.
KERNEL_LINE = re.compile(rb"^\[ *[0-9]+\.[0-9]+\] [^\n]*(?:\n|\Z)", re.M)
INIT_ENDED = re.compile(rb"\[ *[0-9]+\.[0-9]+\] Kernel panic - not syncing: Attempted to kill init! "
                        rb"exitcode=(0x[0-9a-f]+)")
EXITED_WELL = b"0x00000000"


def parse(args):
    options, command = split_command(args)
    parser = argparse.ArgumentParser()
    # How the tree was configured, for the tree of the test's own (boot-checks).
    parser.add_argument("--cmake")
    parser.add_argument("--source")
    parser.add_argument("--tree")
    parser.add_argument("--setting", action="append", default=[], help="a configure argument of the tree")
    parser.add_argument("--qemu-system", required=True, help="the system emulator of the target's kernels")
    parser.add_argument("--target", required=True, help="the target's multiarch tuple, its row of the table")
    parser.add_argument("--date-file", help="the build date text the program was built with")
    opts = parser.parse_args(options)
    opts.program = command[0] if command else None
    return opts


def kernel_cache():
    """The user's cache of kernels: $XDG_CACHE_HOME where it is an absolute path (the XDG rules
    ignore a relative one), else ~/.cache."""
    xdg = os.environ.get("XDG_CACHE_HOME", "")
    top = xdg if os.path.isabs(xdg) else os.path.expanduser("~/.cache")
    return os.path.join(top, "helloworld", "kernels")


def release():
    """The release's code name (os-release), under which its kernels are kept: another release
    has other kernels, and may have none of an architecture."""
    for path in ("/etc/os-release", "/usr/lib/os-release"):
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            return (fields.get("VERSION_CODENAME") or fields.get("VERSION_ID") or "unknown").strip("\"'")
    return "unknown"


def named(kernel):
    return f"linux-image-*-{kernel['flavour']} ({kernel['deb']})"


# Where a kernel package keeps the kernel and the device trees: Debian 12's and 13's
# linux-image-<version>-<flavour>, or the linux-binary and linux-base packages that Debian 14's
# depends on (Depends: names them with their version).
KERNEL_FILES = ["boot/vmlinuz-*", "usr/lib/modules/*/vmlinuz"]
DTB_FOLDERS = ["usr/lib/linux-image-*", "usr/lib/modules/*/dtb"]
PARTS = re.compile(r"(?:^|, )(linux-(?:binary|base)-[^ ,|]+)")


def found(unpacked, patterns, name=""):
    return sorted({path for pattern in patterns
                   for path in glob.glob(os.path.join(unpacked, pattern, *(["**", name] if name else [])),
                                         recursive=True)})


def download(kernel, work, regex):
    """One package of the kernel's architecture, the newest named like regex, unpacked into
    work/unpacked: (its name, version and architecture, None), or (None, 3) where the archive has
    none, or (None, why the fetch failed)."""
    out, err, status = run(["bash", APT_PACKAGES, "--for", "boot", "download", kernel["deb"], work, regex],
                           timeout=900)
    # What the helper says in its own name (a listed file that the archive does not give), also
    # where it then fetched an older one.
    for line in err.decode(errors="replace").splitlines():
        if status == 0 and line.startswith("boot: "):
            print(line)
    if status != 0:
        return None, 3 if status == 3 else (
            f"{named(kernel)} could not be fetched from the archive ({describe_status(status)}), and none was "
            f"fetched before: {err.decode(errors='replace').strip()}")
    deb = out.decode().strip()
    _, err, status = run(["dpkg-deb", "-x", deb, os.path.join(work, "unpacked")], timeout=600)
    if status != 0:
        return None, f"dpkg-deb -x {deb} failed ({describe_status(status)}): {err.decode(errors='replace')}"
    out, _, _ = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends"])
    fields = dict(line.split(": ", 1) for line in out.decode().splitlines() if ": " in line)
    os.remove(deb)
    return fields, None


def fetched(kernel):
    """The kernel's folder in the user's cache: vmlinuz, the dtb it needs, and "package" (the
    packages it came from), written before the folder takes its name. Fetched once for the
    release, with apt-get as the user, and used offline after; the archive's answer that it has
    none is kept too. Returns (folder, None), (None, None) where the archive has none, or
    (None, why the fetch failed)."""
    top = os.path.join(kernel_cache(), release())
    folder = os.path.join(top, f"{kernel['deb']}-{kernel['flavour']}")
    absent = folder + ".absent"
    if os.path.exists(os.path.join(folder, "package")):
        return folder, None
    if os.path.exists(absent):
        return None, None
    os.makedirs(top, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=top, prefix=".fetch-") as work:
        # The kernels' package names carry their version, without the meta-packages' and the
        # other flavours' (rt, cloud) names.
        flavour = kernel["flavour"]
        image, why = download(kernel, work, f"^linux-image-[0-9][0-9.]*(-[0-9]+|\\+[a-z0-9]+)-{flavour}$")
        if why == 3:
            with open(absent, "w", encoding="utf-8") as f:
                f.write(f"the archive has no {named(kernel)}\n")
            return None, None
        if why:
            return None, why
        packages = [image]
        unpacked = os.path.join(work, "unpacked")
        if not found(unpacked, KERNEL_FILES):
            for part in PARTS.findall(image.get("Depends", "")):
                if part.startswith("linux-binary-") or kernel.get("dtb"):
                    fields, why = download(kernel, work, "^" + part.replace(".", "\\.").replace("+", "\\+") + "$")
                    if why:
                        return None, why if why != 3 else f"the archive has no {part}, which {image['Package']} needs"
                    packages.append(fields)
        vmlinuz = found(unpacked, KERNEL_FILES)
        if len(vmlinuz) != 1:
            return None, f"{image['Package']} gave {len(vmlinuz)} kernels, not one: {vmlinuz}"
        # Only what a boot reads is kept: the modules are most of the package.
        kept = os.path.join(work, "kernel")
        os.mkdir(kept)
        shutil.copy(vmlinuz[0], os.path.join(kept, "vmlinuz"))
        if kernel.get("dtb"):
            dtbs = found(unpacked, DTB_FOLDERS, kernel["dtb"])
            if len(dtbs) != 1:
                return None, f"{image['Package']} holds {len(dtbs)} files named {kernel['dtb']}, not one"
            shutil.copy(dtbs[0], os.path.join(kept, kernel["dtb"]))
        said = ", ".join(f"{p['Package']} {p['Version']} {p['Architecture']}" for p in packages)
        with open(os.path.join(kept, "package"), "w", encoding="utf-8") as f:
            f.write(said + "\n")
        print(f"fetched {said} into {folder}")
        try:
            os.rename(kept, folder)
        except OSError:
            # Another run fetched it meanwhile; a folder without its mark is replaced.
            if not os.path.exists(os.path.join(folder, "package")):
                shutil.rmtree(folder)
                os.rename(kept, folder)
    return folder, None


def newc(program):
    """An initramfs holding program as /init: cpio's newc form, which the kernel unpacks over
    its built-in one (which has /dev/console)."""
    out = bytearray()
    for number, (name, mode, data) in enumerate([("init", 0o100755, program), ("TRAILER!!!", 0, b"")], 1):
        name = name.encode() + b"\0"
        # inode, mode, uid, gid, links, mtime, size, device major and minor, its device's, name size, check
        fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0]
        out += b"070701" + b"".join(b"%08X" % field for field in fields) + name
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def boot(qemu, kernel, folder, program, limit):
    """The console of one boot of program as /init (with the kernel's \\r\\n as \\n), qemu's
    status (None: stopped at the limit) and the seconds it took."""
    with open(program, "rb") as f:
        image = newc(f.read())
    with tempfile.NamedTemporaryFile(suffix=".cpio") as initramfs:
        initramfs.write(image)
        initramfs.flush()
        # quiet: only the kernel's errors, each a line of its own; panic=-1 with -no-reboot ends
        # qemu when init has ended.
        append = " ".join(["console=ttyAMA0 quiet printk.time=1 panic=-1", kernel.get("append", "")]).strip()
        argv = [qemu, "-M", kernel["machine"], *(["-cpu", kernel["cpu"]] if kernel.get("cpu") else []),
                "-kernel", os.path.join(folder, "vmlinuz"),
                *(["-dtb", os.path.join(folder, kernel["dtb"])] if kernel.get("dtb") else []),
                "-initrd", initramfs.name, "-append", append,
                "-display", "none", "-monitor", "none", "-serial", "stdio", "-nic", "none", "-no-reboot"]
        start = time.monotonic()
        out, err, status = run(argv, timeout=limit)
        took = time.monotonic() - start
    return (out + err).replace(b"\r\n", b"\n"), status, took


def problems(line, console, status, limit):
    """What is wrong with a boot, by kind: "console" (what the program wrote is not line), "exit"
    (the kernel does not say that init ended with status 0), "limit" (it did not end in time)."""
    found = INIT_ENDED.search(console)
    written = KERNEL_LINE.sub(b"", console[:found.start()] if found else console)
    wrong = {}
    if written != line:
        wrong["console"] = f"the program's output on the console: expected {line!r}, got {written!r}"
    if not found or found.group(1) != EXITED_WELL:
        wrong["exit"] = (f"the kernel's words on init's end: expected exitcode={EXITED_WELL.decode()}, got "
                         + (f"exitcode={found.group(1).decode()}" if found else "none"))
    if status is None:
        wrong["limit"] = f"the boot did not end within {limit:g} s"
    return wrong


def choose(kernel):
    """The kernel to boot for a row of the table, its folder, and what to say: (kernel, folder,
    None) to boot; (None, None, why) where none can be had, with optional set for a kernel the
    release need not have."""
    folder, why = fetched(kernel)
    if folder or why:
        return kernel, folder, why
    if kernel.get("else"):
        other = {**kernel["else"], "optional": kernel.get("optional", False)}
        print(f"the release has no {named(kernel)}: {named(other)} instead")
        return choose(other)
    return None, None, (f"the release has no {named(kernel)}", kernel.get("optional", False))


def described(kernel, folder, qemu):
    with open(os.path.join(folder, "package"), encoding="utf-8") as f:
        package = f.read().strip()
    return f"{package} on {os.path.basename(qemu)} -M {kernel['machine']}" + (
        f" -cpu {kernel['cpu']}" if kernel.get("cpu") else "")


def kernels(checks, o):
    """The kernels of the target's row to boot, each (kernel, folder); a failed check for each
    that cannot be had. None at all where the run leaves the boots out (HELLOWORLD_BOOT=skip, which
    tests/fresh-machine's user pass sets), and the group says so."""
    chosen = []
    if not checks.true(f"the table names kernels for {o.target}", TARGETS[o.target].get("boot", {}).get("kernels"),
                       f"cmake/data/targets.json has no boot kernels for {o.target}"):
        return chosen
    if os.environ.get("HELLOWORLD_BOOT") == "skip":
        checks.skip("HELLOWORLD_BOOT=skip: no kernel was booted")
        return chosen
    for kernel in TARGETS[o.target]["boot"]["kernels"]:
        kernel, folder, why = choose(kernel)
        if kernel:
            if checks.true(f"{named(kernel)} fetched or in the cache", folder, why):
                chosen.append((kernel, folder))
        elif why[1]:
            print(f"not booted: {why[0]} (booted only where the release has it)")
        else:
            checks.fail(f"a kernel for {o.target}", why[0])
    return chosen


def judge(kernel, folder, o, line, program, limit=LIMIT):
    """One boot, said with its kernel and machine: its problems, the seconds it took, the console.
    A boot stopped at the limit before anything came from the program is booted once more, and
    said: raspi0's kernel, now and then, stops for good before the program's line reaches the
    console, idle, while the kernel's own lines still do. A program that hangs before it writes
    does so on both boots, and fails."""
    for again in (False, True):
        console, status, took = boot(o.qemu_system, kernel, folder, program, limit)
        wrong = problems(line, console, status, limit)
        print(f"      booted {described(kernel, folder, o.qemu_system)}: {took:.1f} s, qemu: {describe_status(status)}")
        if again or status is not None or KERNEL_LINE.sub(b"", console):
            return wrong, took, console
        print(f"      it did not end within {limit:g} s, and nothing came from the program: booted once more")


def boot_group(checks, args):
    o = parse(args)
    with open(o.date_file, encoding="ascii") as f:
        line = line_for(f.read().rstrip("\n"))
    for kernel, folder in kernels(checks, o):
        case = described(kernel, folder, o.qemu_system)
        wrong, _, console = judge(kernel, folder, o, line, o.program)
        if checks.true(case, not wrong, "\n".join(wrong.values())):
            continue
        print("      the console, from its end:\n" + console[-3000:].decode(errors="replace"))


# Programs of the test's own (init.cpp) that must each fail the boot check, and how: by the macro
# that makes it, the kinds of problems that it must have (problems()).
CASES = [
    ("another line", "OTHER_LINE", {"console"}),
    ("status 1 after the line", "EXIT_ONE", {"exit"}),
    ("never ends (the time limit)", "NEVER_ENDS", {"exit", "limit"}),
    ("never ends, and writes nothing", "SILENT", {"console", "exit", "limit"}),
]


# What an archive that cannot be reached makes apt-get say, and its status.
UNREACHABLE = """#!/bin/sh
echo "Err:1 http://deb.debian.org/debian stable InRelease"
echo "  Could not connect to deb.debian.org:80 (192.0.2.1), connection timed out"
echo "W: Failed to fetch http://deb.debian.org/debian/dists/stable/InRelease  Could not connect" >&2
echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
exit 100
"""


def fetches(checks, o, kernel, line):
    """The cache: a kernel fetched before boots with no apt on PATH; with an empty cache and an
    archive that cannot be reached, the fetch fails and says why, and leaves no kernel behind."""
    path = os.environ["PATH"]
    with tempfile.TemporaryDirectory() as tmp:
        try:
            os.environ["PATH"], _ = path_without(os.path.join(tmp, "no-apt"), "apt")
            folder, why = fetched(kernel)
            if checks.true("offline: the kernel fetched before, with no apt on PATH", folder, why):
                wrong, _, _ = judge(kernel, folder, o, line, o.program)
                checks.true("offline: it boots", not wrong, "\n".join(wrong.values()))
            fake = os.path.join(tmp, "unreachable")
            os.makedirs(fake)
            write_script(os.path.join(fake, "apt-get"), UNREACHABLE)
            os.environ["PATH"] = os.pathsep.join([fake, path])
            xdg = os.environ.get("XDG_CACHE_HOME")
            os.environ["XDG_CACHE_HOME"] = os.path.join(tmp, "cache")
            try:
                folder, why = fetched(kernel)
            finally:
                del os.environ["XDG_CACHE_HOME"]
                if xdg is not None:
                    os.environ["XDG_CACHE_HOME"] = xdg
            checks.true("unreachable: the fetch fails and says why", folder is None and why and
                        "could not be fetched" in why and "Could not connect" in why,
                        f"expected a failure that names apt-get's words; got folder {folder!r}, {why!r}")
            left = [os.path.relpath(os.path.join(d, n), tmp) for d, _, names in os.walk(os.path.join(tmp, "cache"))
                    for n in names]
            checks.equal("unreachable: nothing left in the cache", "files", [], left)
        finally:
            os.environ["PATH"] = path


def boot_checks(checks, args):
    o = parse(args)
    chosen = kernels(checks, o)
    if not chosen:
        return
    kernel, folder = chosen[0]
    with open(o.date_file, encoding="ascii") as f:
        fetches(checks, o, kernel, line_for(f.read().rstrip("\n")))
    with cloned(o.source) as (tmp, copy):
        tree = os.path.join(tmp, "tree")
        got = configure(o, copy, tree, clean_env())
        if not checks.result("configure of the test's own tree", (None, None, 0), got):
            return
        took = None
        for case, macro, kinds in CASES:
            with open(INIT_SOURCE, encoding="utf-8") as f:
                source = f.read()
            with open(os.path.join(copy, "helloworld.cpp"), "w", encoding="utf-8") as f:
                f.write(f"#define {macro} 1\n#define LINE_FORMAT {printf_format()}\n{source}")
            if not built(checks, f"{case}: build", o, tree, clean_env()):
                continue
            with open(os.path.join(tree, "build-date.txt"), encoding="ascii") as f:
                line = line_for(f.read().rstrip("\n"))
            # The boot that never ends is given a few times what one that ends took, which shows
            # the limit at work without waiting for the whole of it; a boot that must end is given
            # the whole limit, however busy the machine.
            limit = max(15, 4 * took) if "limit" in kinds and took is not None else LIMIT
            wrong, seconds, console = judge(kernel, folder, o, line, os.path.join(tree, "helloworld"), limit)
            if "limit" not in wrong:
                took = seconds
            if checks.equal(f"{case}: fails the boot check", "what is wrong", sorted(kinds), sorted(wrong)):
                print("      as it must: " + "; ".join(wrong.values()))
            else:
                print("      " + "\n      ".join(wrong.values()))
                print("      the console, from its end:\n" + console[-3000:].decode(errors="replace"))


if __name__ == "__main__":
    main({"boot": boot_group, "boot-checks": boot_checks})
