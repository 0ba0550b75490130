# SPDX-License-Identifier: MIT
"""Debian's package tools, faked over a world that a test makes, and a PATH without some of
the programs that are installed: for checks of what the commands and the configure decide on
machines unlike this one."""

import json
import os

from harness import write_script
from trees import clean_env


# Debian's package tools as a small world in one JSON file ($FAKE_APT): dpkg's architectures,
# what the archive offers, what the lists read from it hold (None before the first update),
# what is installed (and the status of packages dpkg knows in some other state), and who runs
# (id -u), and apt-cache policy's own text for a package where a test gives one. apt knows an architecture's packages only once dpkg
# has it and the lists are read again, as the real one does. Each change is logged, and so is a
# system update or install that would not wait for another apt's lock.
FAKE_APT = r"""#!/usr/bin/env python3
import fnmatch, json, os, re, sys
path = os.environ["FAKE_APT"]
world = json.load(open(path))
tool, args = os.path.basename(sys.argv[0]), sys.argv[1:]
native = world["native"]
def key(name):
    return name if ":" in name else f"{name}:{native}"
def bare(name):
    return name[:-len(native) - 1] if name.endswith(":" + native) else name
def installed(name):
    return key(name) in world["installed"] or (world.get("others_installed") and not re.match(r"(clang-[0-9]+|musl-dev):", key(name)))
def save(change=None):
    if change:
        world["log"].append(change)
    json.dump(world, open(path, "w"))
    lists = os.path.join(os.path.dirname(path), "lists")
    os.makedirs(lists, exist_ok=True)
    if world["lists"] is not None:
        open(os.path.join(lists, "fake_Packages"), "w").close()
def known():
    return [native] + world["foreign"]
options = {}
for i, a in enumerate(args[:-1]):
    if a == "-o":
        name, _, value = args[i + 1].partition("=")
        options.setdefault(name, []).append(value)
args = [a for i, a in enumerate(args) if a != "-o" and a != "-q" and (i == 0 or args[i - 1] != "-o")]
# Lists of a caller's own (Dir::State::Lists), for the architectures it names (APT::Architectures::).
own = options.get("Dir::State::Lists", [None])[-1]
if tool == "id":
    print(world["uid"])
elif tool == "apt-config":
    print(f"lists='{os.path.join(os.path.dirname(path), 'lists')}/'")
elif tool == "dpkg":
    if args == ["--print-architecture"]:
        print(native)
    elif args == ["--print-foreign-architectures"]:
        print("\n".join(world["foreign"]))
    elif args[0] == "--add-architecture":
        if world["uid"] != 0:
            sys.exit("dpkg: error: requested operation requires superuser privilege")
        if args[1] not in known():
            world["foreign"].append(args[1])
        save(" ".join(["dpkg"] + args))
    elif args[0] == "--remove-architecture":
        if any(p.endswith(":" + args[1]) for p in world["installed"]):
            sys.exit(f"dpkg: error: cannot remove architecture '{args[1]}' currently in use by the database")
        world["foreign"] = [a for a in world["foreign"] if a != args[1]]
        save(" ".join(["dpkg"] + args))
    else:
        sys.exit(f"fake dpkg: {args}")
elif tool == "dpkg-query":
    fmt = next(a[3:] for a in args if a.startswith("-f="))
    names = [a for a in args[1:] if not a.startswith("-")]
    shown = ""
    for name in names:
        found = [p for p in world["installed"] if fnmatch.fnmatch(bare(p), name)] if "*" in name else (
            [key(name)] if installed(name) else [])
        # A package in some other state of dpkg's, as the world says.
        if not found and key(name) in world.get("status", {}):
            found = [key(name)]
        for p in found:
            # A list: a row for each architecture that dpkg has the package for, as it shows
            # them for a name without one.
            status = world.get("status", {}).get(p, "install ok installed")
            for row in status if isinstance(status, list) else [status]:
                shown += fmt.replace("${Package}", bare(p)).replace("${Status}", row).replace(
                    "${db:Status-Status}", "installed").replace("\\n", "\n")
    sys.stdout.write(shown)
    if not shown:
        sys.exit(f"dpkg-query: no packages found matching {' '.join(names)}")
elif tool == "apt-get" and args[0] == "update" and own:
    if not os.path.isdir(os.path.join(own, "partial")):
        sys.exit(f"E: Lists directory {own}/partial is missing.")
    # As root, apt downloads as _apt where _apt may pass every folder down to the lists' own, and
    # says when it cannot (or is told to run as root).
    folders = [own]
    while os.path.dirname(folders[-1]) != folders[-1]:
        folders.append(os.path.dirname(folders[-1]))
    if world["uid"] == 0 and (options.get("APT::Sandbox::User", ["_apt"])[-1] == "root"
                              or not all(os.stat(f).st_mode & 0o001 for f in folders)):
        print(f"W: Download is performed unsandboxed as root as file '{own}/partial/' couldn't be accessed by "
              "user '_apt'. - pkgAcquire::Run (13: Permission denied)", file=sys.stderr)
        world["log"].append("unsandboxed")
    archs = options.get("APT::Architectures::", known())
    world.setdefault("own", {})[own] = {p: v for p, v in world["archive"].items() if p.split(":")[1] in archs}
    save(f"apt-get update, own lists for {' '.join(archs)}")
elif tool == "apt-get" and args[0] == "update":
    if "DPkg::Lock::Timeout" not in options:
        world["log"].append("without waiting for the lock")
    if world["uid"] != 0:
        sys.exit("E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)")
    world["lists"] = {p: v for p, v in world["archive"].items() if p.split(":")[1] in known()}
    save("apt-get update")
elif tool == "apt-get" and args[0] == "install":
    if "DPkg::Lock::Timeout" not in options:
        world["log"].append("without waiting for the lock")
    names = [key(a) for a in args[1:] if not a.startswith("-")]
    lists = world["lists"] or {}
    unknown = [n for n in names if n not in lists]
    if unknown:
        print(f"E: Unable to locate package {bare(unknown[0])}", file=sys.stderr)
        sys.exit(100)
    world["installed"] += [n for n in names if n not in world["installed"]]
    save("apt-get install " + " ".join(bare(n) for n in names))
elif tool == "apt-cache" and args[0] == "policy":
    lists = world.get("own", {}).get(own, {}) if own else world["lists"] or {}
    # apt has an entry for each architecture it reads of a package that its lists have for any:
    # one that they lack for that architecture is shown with no candidate.
    archs = options.get("APT::Architectures::", known())
    for name in args[1:]:
        # Where the world gives apt's own words for a package, they are what it prints.
        if name in world.get("policy", {}):
            print(world["policy"][name])
        elif key(name) in lists:
            print(f"{bare(key(name))}:\n  Installed: {'(none)' if not installed(name) else lists[key(name)]}\n"
                  f"  Candidate: {lists[key(name)]}")
        elif key(name).split(":")[1] in archs and any(p.split(":")[0] == key(name).split(":")[0] for p in lists):
            print(f"{bare(key(name))}:\n  Installed: (none)\n  Candidate: (none)\n  Version table:")
elif tool == "apt-cache" and args[0] == "search":
    for p in sorted(world["lists"] or {}):
        if p.endswith(":" + native) and re.search(args[-1], bare(p)):
            print(f"{bare(p)} - a package")
else:
    sys.exit(f"fake {tool}: {args}")
"""


APT_TOOLS = ["id", "dpkg", "dpkg-query", "apt-get", "apt-cache", "apt-config"]


def path_without(folder, prefix):
    """A PATH of its own, folder, that has every program of PATH but those whose names begin with
    prefix (a string, or a tuple of them); and the settings that keep CMake from finding them in the folders it searches by
    itself, for a configure that must find installed programs absent."""
    os.makedirs(folder)
    folders = [d for d in os.environ["PATH"].split(os.pathsep) if os.path.isabs(d) and os.path.isdir(d)]
    for d in folders:
        for name in os.listdir(d):
            program, link = os.path.join(d, name), os.path.join(folder, name)
            if not name.startswith(prefix) and not os.path.lexists(link) and os.path.isfile(program) \
                    and os.access(program, os.X_OK):
                os.symlink(program, link)
    system = ["/usr/local/bin", "/usr/local/sbin", "/usr/bin", "/usr/sbin", "/bin", "/sbin"]
    return folder, ["-DCMAKE_IGNORE_PATH=" + ";".join(dict.fromkeys(folders + system))]


def fake_apt(folder, world, path=None):
    """Debian's package tools, faked over world, in folder/bin: the environment that finds them
    first, before path (PATH's by default), and a function that reads the world back."""
    tools = os.path.join(folder, "bin")
    os.makedirs(tools)
    write_script(os.path.join(tools, "fake-apt"), FAKE_APT)
    for tool in APT_TOOLS:
        os.symlink("fake-apt", os.path.join(tools, tool))
    state = os.path.join(folder, "world.json")
    with open(state, "w", encoding="utf-8") as f:
        json.dump({"native": "amd64", "foreign": [], "lists": None, "installed": [], "log": [], **world}, f)
    if world.get("lists") is not None:
        os.makedirs(os.path.join(folder, "lists"))
        open(os.path.join(folder, "lists", "fake_Packages"), "w", encoding="ascii").close()

    def read():
        with open(state, encoding="utf-8") as f:
            return json.load(f)

    def become(uid):
        now = read()
        now["uid"] = uid
        with open(state, "w", encoding="utf-8") as f:
            json.dump(now, f)

    os.makedirs(os.path.join(folder, "tmp"))
    return clean_env(PATH=tools + os.pathsep + (path or os.environ["PATH"]), FAKE_APT=state,
                     TMPDIR=os.path.join(folder, "tmp")), read, become
