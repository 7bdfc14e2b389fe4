#!/usr/bin/env python3
"""What the Windows build keeps of a file it replaces, under Wine.

    replace_windows_test.py --program Tilewright.exe [--keep]

Tilewright.exe replaces the answer file through ReplaceFileW, which on Windows keeps the replaced
file's security descriptor, attributes, creation time and named streams, and makes the backup with
the answer file's security descriptor and attributes. Wine shows part of that:

- kept and tested here: the DOS attributes (Wine keeps them in the host file's user.DOSATTRIB
  attribute; its ReplaceFileW does not carry them, so the program gives them to the new file
  itself before the replacement); the backup takes the answer file's attributes; nothing of the
  replacement is left beside the file (".*.tilewright-new", ".*.tilewright-old");
- not shown by Wine: security descriptors (Wine keeps none of its own on a Linux folder), the
  creation time (Wine cannot set a Linux file's birth time) and named streams (Wine has none on a
  Linux folder). The NTFS volume test shows these for the native build.

Attributes are read with Wine's own attrib command, not with the program. Ends with the line
"N passed, M failed".
"""

import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import answer_oracle  # noqa: E402
import image_lock_test  # noqa: E402
import run_scenarios  # noqa: E402
import wine_prefix  # noqa: E402

SCENARIO = "default_merge_regions"
ANSWER = "C:\\Windows\\Panther\\unattend.xml"
BACKUP = "C:\\Windows\\Panther\\unattend.save.xml"
PANTHER = ("Windows", "Panther")


def attributes(place, path):
    """The attribute letters Wine's attrib shows for a file, e.g. "AS"."""
    out = os.path.join(place.work, "attrib.txt")
    with open(out, "wb") as output:
        wine_prefix.run_logged([wine_prefix.WINE, "cmd", "/c", "attrib", path], place.env, output)
    with open(out, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    for line in text.splitlines():
        if line.rstrip().lower().endswith(path.lower()):
            return "".join(sorted(line[:len(line) - len(path)].split()))
    return None


def set_attributes(place, path, letters):
    with open(os.path.join(place.work, "attrib-set.txt"), "ab") as output:
        wine_prefix.run_logged([wine_prefix.WINE, "cmd", "/c", "attrib"] +
                               [f"+{letter}" for letter in letters] + [path], place.env, output)


def case_answer_and_backup(place):
    """The answer file keeps its attributes; the backup takes them."""
    problems = []
    set_attributes(place, ANSWER, "s")
    before = attributes(place, ANSWER)
    if before is None or "S" not in before:
        return [f"Wine's attrib did not give the answer file the system attribute: {before!r}"]
    panther = run_scenarios.place_host_path(place.root, list(PANTHER))
    with open(os.path.join(panther, "unattend.xml"), "rb") as f:
        old_answer = f.read()
    code, _, stderr = place.run([])
    if code != 0:
        problems.append(f"exit code {code}: {stderr.decode('utf-8', 'replace')}")
    with open(os.path.join(panther, "unattend.xml"), "rb") as f:
        new_answer = f.read()
    if new_answer == old_answer:
        problems.append("the answer file was not replaced")
    else:
        try:
            answer_oracle.parse(new_answer)
        except answer_oracle.ET.ParseError as error:
            problems.append(f"the new answer file is not well-formed: {error}")
    after = attributes(place, ANSWER)
    if after != before:
        problems.append(f"the answer file's attributes were {before!r}, are {after!r}")
    backup = attributes(place, BACKUP)
    if backup != before:
        problems.append(f"the backup's attributes are {backup!r}, the answer file's {before!r}")
    left = sorted(name for name in os.listdir(panther)
                  if name.endswith((".tilewright-new", ".tilewright-old")))
    if left:
        problems.append("left beside the answer file: " + ", ".join(left))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="Tilewright.exe")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    options = parser.parse_args()
    problem = wine_prefix.check_wine()
    if problem:
        print(problem)
        return 1
    work = tempfile.mkdtemp(prefix="tilewright-replace-")
    template = os.path.join(work, "template")
    with open(os.path.join(work, "template.txt"), "wb") as output:
        wine_prefix.make_template(template, output)
    scenario = run_scenarios.Scenario(os.path.join(run_scenarios.SCENARIOS, SCENARIO))
    cases = [("the answer file keeps its attributes, the backup takes them", scenario,
              case_answer_and_backup, None)]
    passed, failed = image_lock_test.play_cases("windows", cases, os.path.abspath(options.program),
                                                work, template)
    print(f"{passed} passed, {failed} failed")
    if options.keep or failed:
        print(f"work folder: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
