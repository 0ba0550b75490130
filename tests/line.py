# SPDX-License-Identifier: MIT
"""What the program writes: its line, the dates the tests pin, and its exit statuses."""

import re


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


def printf_format():
    """The line as a C string literal, a printf format of the build date text, as the program's
    source writes it: for the tests' own programs that print the line, and for a change to the
    program's source that changes its line."""
    escapes = {ord("\n"): "\\n", ord('"'): '\\"', ord("\\"): "\\\\"}
    form = line_for("\0").replace(b"%", b"%%").replace(b"\0", b"%s")
    return '"' + "".join(escapes.get(b) or (chr(b) if 32 <= b < 127 else f"\\{b:03o}") for b in form) + '"'


def date_text(moment):
    """The build date text of a datetime, built without strftime's locale."""
    return f"{MONTHS[moment.month - 1]} {moment.day:2d} {moment.year:04d}"
