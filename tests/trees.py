# SPDX-License-Identifier: MIT
"""Trees made by the tests: configuring, building and packaging them, copies of the source,
another user, and the environment a build is given."""

import contextlib
import hashlib
import os
import pwd
import re
import shutil
import tempfile

from harness import describe_status, run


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
    """cpack of tree's packaging, into out, from the tree; run()'s result. By default without the
    build's variables: a package follows the tree as it was built, not the caller's SOURCE_DATE_EPOCH."""
    return run([*prefix, opts.cpack, "--config", os.path.join(tree, "CPackConfig.cmake"), "-B", out],
               **{"cwd": tree, "env": clean_env(), **kwargs})


def other_user():
    """The other user that builds where a test needs one: nobody for root; None, the one running
    the tests, for anyone else, who cannot start another's processes."""
    return pwd.getpwnam("nobody") if os.geteuid() == 0 else None


def user_env(own, user):
    """The variables of a build by another user (a pwd entry; None for the one running the
    tests) in its own folder own: its TMPDIR there, and its home, for its own cache: the one that
    tests/run gives it for the whole run (RUN_OTHER_HOME), or else the one the tree's tests share
    (named in OTHER_HOME_RECORD by the other-home fixture), or else the folder too. Its cache is in
    that home, whatever XDG_CACHE_HOME the test command was given: another user's is not its own."""
    name = user.pw_name if user else pwd.getpwuid(os.getuid()).pw_name
    home = os.environ.get("HELLOWORLD_RUN_OTHER_HOME")
    if not home and os.environ.get("HELLOWORLD_OTHER_HOME_RECORD"):
        with open(os.environ["HELLOWORLD_OTHER_HOME_RECORD"], encoding="utf-8") as f:
            home = f.read()
    home = home or own
    return {"HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache"), "TMPDIR": os.path.join(own, "tmp"),
            "USER": name, "LOGNAME": name}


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


def user_cache():
    """The user's musl cache, where the tests expect it: the tests' own expectation, kept apart
    on purpose from musl_cache_top() and musl_cache() in cmake/modules/musl.cmake, so that a wrong
    edit there is caught rather than followed."""
    return os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "helloworld", "musl")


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
