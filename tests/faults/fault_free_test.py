#!/usr/bin/env python3
"""The shipped Tilewright.exe carries none of the failure points of tilewright_faults.exe.

    fault_free_test.py --shipped Tilewright.exe --faults tilewright_faults.exe

Each mark of the armed failure points is looked for in both programs: it must be in
tilewright_faults.exe (so that the look can find it) and not in Tilewright.exe. The marks: the
setting's name and a kind of failure as text (ASCII and UTF-16LE), the armed module's functions in
the symbol table (objdump -t), and the Windows functions only the armed module imports (reading
the environment, ending the process; objdump -p). Then both programs run the default mode under
Wine on the fault sweep's image with TILEWRIGHT_FAULT set: Tilewright.exe does the clean run's
work byte for byte (answer file, backup, records, the registry below SVDEn), whatever the setting
says, while tilewright_faults.exe is ended at the first call (exit code 137) or, for a setting
it cannot understand, refuses to start (exit code 2).

Ends with the line "N passed, M failed".
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fault_sweep  # noqa: E402
import wine_image  # noqa: E402

OBJDUMP = "x86_64-w64-mingw32-objdump"

# (what, how it is looked for, the mark)
MARKS = (
    ("the setting's name", "text", "TILEWRIGHT_FAULT"),
    ("the count setting's name", "text", "TILEWRIGHT_FAULT_COUNT"),
    ("a replacement's partial failure", "text", "movereplacement2"),
    ("the armed module's source", "symbol", "fault_points_armed.cpp"),
    ("the armed module's state", "symbol", "FaultState"),
    ("the armed module's counts", "symbol", "WriteCounts"),
    ("reading the environment", "import", "GetEnvironmentVariableW"),
    ("ending itself", "import", "TerminateProcess"),
)


def has_mark(program, how, mark, cache):
    if (program, how) not in cache:
        if how == "text":
            with open(program, "rb") as f:
                cache[program, how] = f.read()
        else:
            option = "-t" if how == "symbol" else "-p"
            cache[program, how] = subprocess.run([OBJDUMP, option, program], check=True,
                                                 capture_output=True).stdout
    found = cache[program, how]
    if how == "text":
        return mark.encode() in found or mark.encode("utf-16-le") in found
    if how == "import":
        return any(line.split()[-1:] == [mark.encode()] for line in found.splitlines())
    return mark.encode() in found


def check_marks(shipped, faults, report):
    cache = {}
    for what, how, mark in MARKS:
        problems = []
        if not has_mark(faults, how, mark, cache):
            problems.append(f"tilewright_faults.exe lacks {mark} ({how}): the look finds nothing")
        if has_mark(shipped, how, mark, cache):
            problems.append(f"Tilewright.exe holds {mark} ({how})")
        report.add(f"{what} ({mark})", problems)


def check_runs(shipped, faults, work, report):
    wine = wine_image.WineImage(work, fault_sweep.LANGUAGE)
    fault_sweep.use_windows_build(wine, shipped)
    try:
        template = os.path.join(work, "image", "template")
        fault_sweep.make_image(template, faults, "wine", "default")
        fault_sweep.copy_image(template, wine.drive_c)
        clean = fault_sweep.run_program(wine.drive_c, "wine", "default", shipped=True)
        report.add("Tilewright.exe without a setting",
                   [] if clean.returncode == 0 else [f"exit code {clean.returncode}"])
        for setting, faults_code in (("CreateFileRead:1:kill", wine_image.KILLED),
                                     ("XmlRead:1:fail,ReplaceFile:1:movereplacement2", None),
                                     ("no setting at all", 2)):
            fault_sweep.copy_image(template, wine.drive_c)
            outcome = fault_sweep.run_program(wine.drive_c, "wine", "default", fault=setting,
                                              shipped=True)
            problems = []
            if outcome.returncode != 0:
                problems.append(f"exit code {outcome.returncode}")
            problems += fault_sweep.state_differences(clean.state, outcome.state)
            report.add(f"Tilewright.exe with TILEWRIGHT_FAULT={setting}", problems)
            if faults_code is None:
                continue
            fault_sweep.copy_image(template, wine.drive_c)
            outcome = fault_sweep.run_program(wine.drive_c, "wine", "default", fault=setting,
                                              echo_errors=False)
            report.add(f"tilewright_faults.exe with TILEWRIGHT_FAULT={setting}",
                       [] if outcome.returncode == faults_code else
                       [f"exit code {outcome.returncode}, expected {faults_code}"])
    finally:
        wine.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shipped", required=True, help="Tilewright.exe")
    parser.add_argument("--faults", required=True, help="tilewright_faults.exe")
    args = parser.parse_args()
    shipped, faults = os.path.abspath(args.shipped), os.path.abspath(args.faults)
    report = fault_sweep.Report()
    check_marks(shipped, faults, report)
    problem = wine_image.wine_prefix.check_wine()
    if problem:
        report.add("runs under Wine", [problem])
    else:
        work = tempfile.mkdtemp(prefix="tilewright-fault-free-")
        try:
            check_runs(shipped, faults, work, report)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{report.passed} passed, {report.failed} failed")
    return 0 if report.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
