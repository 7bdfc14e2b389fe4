#!/usr/bin/env python3
"""The manual page made at build time says what `tilewright --help` says:

    man_page_test.py --man build/native/tilewright.1 --program build/native/tilewright

Checks that the page exists, that its title names the version `--version` prints, and that every
line of the usage that names an option, a keyword or an environment variable is on the page (the
roff escapes undone; the synopsis moved left by the width of "Usage: "). When groff is installed,
the page is also set as text: groff must not warn, and the options must come out as typed (an
ASCII hyphen-minus, not a typographic hyphen). Exit 1 on any fault."""

import argparse
import os
import re
import shutil
import subprocess
import sys

OPTION_LINE = re.compile(r"(^|[\s\[|(,])(--?[a-zA-Z?]|/\?|HDIWRITE|MUTINAME|TILEWRIGHT_|LC_ALL)")


def run(program, argument):
    return subprocess.run([program, argument], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=60).stdout.decode()


def plain(roff):
    """The page's text with the escapes the generator writes undone."""
    return re.sub(r"\\(.)", lambda m: {"-": "-", "e": "\\", "&": ""}.get(m.group(1), m.group(0)),
                  roff)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--man", required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    problems = []
    if not os.path.isfile(args.man):
        print(f"FAIL {args.man} was not made")
        return 1
    with open(args.man, encoding="utf-8") as f:
        roff = f.read()
    version = run(args.program, "--version").strip()
    if not roff.startswith(f'.TH TILEWRIGHT 1 "" "{version}" '):
        problems.append(f"the title does not name {version!r}: {roff.splitlines()[0]!r}")
    text = plain(roff).split("\n")
    usage = run(args.program, "--help").split("\n")
    checked = 0
    synopsis = True
    for line in usage:
        if not line:
            synopsis = False
            continue
        if not OPTION_LINE.search(line):
            continue
        wanted = line[len("Usage: "):] if synopsis else line
        checked += 1
        if wanted not in text:
            problems.append(f"not on the page: {wanted!r}")
    if checked < 10:
        problems.append(f"only {checked} option lines in --help: is the usage there?")
    groff = shutil.which("groff")
    if groff:
        set_text = subprocess.run([groff, "-man", "-Tutf8", "-ww", args.man],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if set_text.returncode != 0 or set_text.stderr:
            problems.append(f"groff: exit {set_text.returncode}: {set_text.stderr.decode()}")
        shown = re.sub(r".\x08", "", set_text.stdout.decode())
        for option in ("--image DIR", "--registry FILE", "--answer-file PATH", "/?, -?, -h, --help",
                       "TILEWRIGHT_IMAGE", "C:\\Windows\\Panther\\unattend.xml"):
            if option not in shown:
                problems.append(f"groff does not set {option!r} as typed")
    else:
        print("groff is not installed: the page was not set")
    for problem in problems:
        print("FAIL " + problem)
    print(f"{checked} option lines of --help checked on the page; "
          + ("all there" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
