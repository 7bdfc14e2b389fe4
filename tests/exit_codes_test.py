#!/usr/bin/env python3
"""Each exit code is written once, in src/app/exit_codes.h; the README's table of exit codes and
the usage text must name exactly the codes it defines, no more and no fewer. Prints what differs
and exits 1; first shows each check a small case with one fault planted, which it must find."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def defined_codes(header_text):
    return {int(v) for v in re.findall(r"^constexpr int Exit\w+ = (\d+);", header_text, re.M)}


def readme_codes(readme_text):
    """The codes in the first column of the table under the README's "## Exit codes"."""
    section = readme_text.split("\n## Exit codes\n", 1)[1].split("\n## ", 1)[0]
    codes = set()
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not re.fullmatch(r"\d+(, \d+)*", cells[0]):
            continue
        codes.update(int(c) for c in cells[0].split(", "))
    return codes


def usage_codes(usage_source):
    """The codes the usage text lists after its "Exit codes:" line, as "  N  meaning"."""
    after = usage_source.split('L"Exit codes:"', 1)[1]
    return {int(n) for n in re.findall(r'L"  (\d)  ', after)}


def differences(defined, named, where):
    problems = []
    for code in sorted(defined - named):
        problems.append(f"{where} does not name exit code {code}")
    for code in sorted(named - defined):
        problems.append(f"{where} names exit code {code}, which exit_codes.h does not define")
    return problems


def self_test():
    header = "constexpr int ExitSuccess = 0;\nconstexpr int ExitFailure = 1;\n"
    readme = "\n## Exit codes\n\n| code | mode |\n|---|---|\n| 0 | any |\n| 0, 2 | x |\n\n## Next\n| 1 | no |\n"
    usage = 'L"Exit codes:"},\n{Shown::Both, L"  0  success"},\n{Shown::Both, L"  1  failed"},\n'
    assert defined_codes(header) == {0, 1}
    assert readme_codes(readme) == {0, 2}, readme_codes(readme)
    assert usage_codes(usage) == {0, 1}
    assert differences({0, 1}, {0, 2}, "t") == ["t does not name exit code 1",
                                                 "t names exit code 2, which exit_codes.h does not define"]


def main():
    self_test()
    defined = defined_codes((ROOT / "src/app/exit_codes.h").read_text(encoding="utf-8"))
    problems = differences(defined, readme_codes((ROOT / "README.md").read_text(encoding="utf-8")),
                           "the README's table")
    problems += differences(defined,
                            usage_codes((ROOT / "src/app/usage_text.cpp").read_text(encoding="utf-8")),
                            "the usage text")
    for problem in problems:
        print(problem)
    print(f"exit codes {sorted(defined)}: " + ("named alike everywhere" if not problems else "differ"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
