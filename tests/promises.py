# SPDX-License-Identifier: MIT
"""What the tests hold each build to: the table of targets as the build reads it, and the
tests' own tables of what each target and each preset promises."""

import json
import os
import sysconfig


# The project's one table of targets, cmake/data/targets.json, which the build reads, by each target's
# multiarch tuple (the cross triple): its Debian architecture ("deb"), the qemu that runs it and
# the processor it is run on ("qemu", "oldest_cpu"), the bench's limits and the Debian kernels that
# the boot test starts it on ("boot").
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

# The targets whose links with glibc make no RELRO segment and an executable stack unless told
# otherwise (MIPS), which every-target builds with glibc too, holding each to both: written here
# apart from the table's glibc_link_flags, so that losing those flags fails the tests.
GLIBC_HARDENED = {t for t in PROMISES if t.startswith("mips")}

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
                       f"no entry for preset {preset!r} in PRESETS in tests/promises.py"):
        return None
    # A promise left to the configure is what it asked for; one that the caller did not ask
    # about is left out, so that reading it fails loudly rather than holding the tree to nothing.
    promise = {key: asked[key] if value == ASKED else value for key, value in row.items()
               if value != ASKED or key in asked}
    if promise.get("cpu") == OLDEST:
        promise["cpu"] = PROMISES.get(promise["target"], {}).get("cpu", "")
    return promise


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
