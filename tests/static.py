#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tools' own checks of the source, shown catching what they are for: each command, as its
test runs it on the project's files, is run on a flawed file of this test's own in their place,
and must fail, naming the flaw. A check that lost the option that makes a finding fail it
(--warnings-as-errors, --error-exitcode, --Werror) would pass every file, flawed or not.

usage: static.py static-checks --source=... --check=NAME<line feed>COMMAND<line feed>ARGUMENT... --
"""

import argparse
import os
import tempfile

from harness import main, run, split_command

# Each tool's flawed file: its name, its text, and what the tool says of its flaw. The C++ ones
# are laid out as clang-format wants, so that only the flaw is found.
UNINITIALISED = "int main()\n{\n    int value;\n    return value;\n}\n"
FLAWED = {
    "clang-tidy": ("flawed.cpp", UNINITIALISED, b"[cppcoreguidelines-init-variables"),
    "cppcheck": ("flawed.cpp", UNINITIALISED, b"[uninitvar]"),
    "clang-format": ("flawed.cpp", "int main(){return 0;}\n", b"[-Wclang-format-violations]"),
    "shellcheck": ("flawed", '#!/bin/sh\necho $1\n', b"SC2086"),
    "pyflakes": ("flawed.py", "import os\n", b"'os' imported but unused"),
}


def static_checks(checks, args):
    options, _ = split_command(args)
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--check", action="append", default=[], help="a tool's name and its command, a line each")
    o = parser.parse_args(options)
    for check in o.check:
        name, *command = check.split("\n")
        if not checks.true(f"{name}: has a flawed file", name in FLAWED, f"no entry for {name!r} in FLAWED"):
            continue
        file_name, text, said = FLAWED[name]
        with tempfile.TemporaryDirectory() as tmp:
            flawed = os.path.join(tmp, file_name)
            with open(flawed, "w", encoding="utf-8") as f:
                f.write(text)
            # The project's files, wherever the command names them, become the one flawed file.
            files = [i for i, word in enumerate(command) if word.startswith(o.source + os.sep) and os.path.isfile(word)]
            if not checks.true(f"{name}: its command names the project's files", files, f"none in {command}"):
                continue
            argv = [word for i, word in enumerate(command) if i not in files[1:]]
            argv[files[0]] = flawed
            out, err, status = run(argv)
            checks.true(f"{name}: fails on {file_name}, naming {said.decode()!r}",
                        status != 0 and said in out + err and flawed.encode() in out + err,
                        f"expected a status other than 0 and {said!r} on {flawed}; got status {status}, "
                        f"output:\n{(out + err).decode(errors='replace')}")


if __name__ == "__main__":
    main({"static-checks": static_checks})
