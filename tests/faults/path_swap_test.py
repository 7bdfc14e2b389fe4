#!/usr/bin/env python3
"""A folder or file of the image swapped for a link leading outside it, between the walk that
found it and the call that uses it, changes nothing outside the image.

    path_swap_test.py --program PATH [--keep]

PATH is tilewright_faults. Each case makes an image (the fault sweep's small images, HKLM.reg
store) and, beside it, an outside folder holding files of the same names. The run is paused
(TILEWRIGHT_PAUSE) at the named operation on the named file, after its walk; the test then moves
the image's folder (or file) aside and puts a link to the outside in its place, and lets the run
go on. Every file outside must keep its bytes and no file may appear there; the run must end by
itself (no crash), refusing or working within the image.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fault_sweep  # noqa: E402

# name, mode, paused operation, file name at the pause, image path swapped for a link outside
CASES = [
    ("the answer file's folder, at the backup", "default", "Create", "unattend.save.xml",
     "Windows/Panther"),
    ("the answer file's folder, at its replacement", "default", "Rename", "unattend.xml",
     "Windows/Panther"),
    ("the answer file itself, at its replacement", "default", "Rename", "unattend.xml",
     "Windows/Panther/unattend.xml"),
    ("the registry store, at its new file", "hdiwrite", "Create", "HKLM.reg", "HKLM.reg"),
    ("the registry store, at its replacement", "hdiwrite", "Rename", "HKLM.reg", "HKLM.reg"),
    ("a shortcut's folder, at its rename", "mutiname", "Rename", "Support.lnk",
     "Shortcuts/Desktop Apps"),
    ("the shortcut itself, at its rename", "mutiname", "Rename", "Support.lnk",
     "Shortcuts/Desktop Apps/Support.lnk"),
    ("the log's folder, at its first line", "default", "Open", "Tilewright.log", "Logs"),
    ("the image's state folder, at the pending record", "default", "Create",
     "Tilewright.pending", "ProgramData/Tilewright"),
]
WAIT = 60


def snapshot(folder):
    """Every file below folder (links not followed) with its bytes."""
    files = {}
    for top, folders, names in os.walk(folder):
        for name in names + folders:
            path = os.path.join(top, name)
            if os.path.islink(path) or os.path.isdir(path):
                files[os.path.relpath(path, folder)] = None
            else:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = f.read()
    return files


def run_case(program, work, case):
    name, mode, operation, file_name, swapped = case
    image = os.path.join(work, "image")
    outside = os.path.join(work, "outside")
    signals = os.path.join(work, "signals")
    for folder in (image, outside, signals):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(signals)
    fault_sweep.make_image(image, program, "reg", mode)
    # The outside holds a copy of what is swapped, so that a run led there would find its files.
    target = os.path.join(outside, os.path.basename(swapped))
    source = os.path.join(image, swapped)
    if not os.path.exists(source):
        # A folder the run makes itself when missing (the image's state folder), made beforehand
        # so that there is one to swap.
        os.makedirs(source)
    if os.path.isdir(source):
        shutil.copytree(source, target)
    else:
        os.makedirs(outside)
        shutil.copy2(source, target)
    before = snapshot(outside)

    env = {k: v for k, v in os.environ.items() if not k.startswith(("TILEWRIGHT_", "LC_", "LANG"))}
    env.update(TILEWRIGHT_IMAGE=image, LANG=fault_sweep.LANGUAGE,
               TILEWRIGHT_PAUSE=f"{operation}:{file_name}:{signals}")
    child = subprocess.Popen([os.path.join(image, fault_sweep.PROGRAM)]
                             + fault_sweep.ARGUMENTS[mode], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problems = []
    deadline = time.monotonic() + WAIT
    while not os.path.exists(os.path.join(signals, "paused")):
        if child.poll() is not None or time.monotonic() > deadline:
            problems.append("the run never reached its pause point")
            break
        time.sleep(0.01)
    if not problems:
        os.rename(source, source + ".moved")
        os.symlink(target, source)
    with open(os.path.join(signals, "go"), "w"):
        pass
    try:
        child.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        problems.append("the run did not end")
    if child.returncode is not None and child.returncode < 0:
        problems.append(f"the run ended by signal {-child.returncode}")
    after = snapshot(outside)
    for path in sorted(set(before) | set(after)):
        if path not in after:
            problems.append(f"outside: {path} is gone")
        elif path not in before:
            problems.append(f"outside: {path} appeared")
        elif before[path] != after[path]:
            problems.append(f"outside: {path} changed")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tilewright-swap-")
    failed = 0
    try:
        for case in CASES:
            problems = run_case(os.path.abspath(args.program), work, case)
            print(("FAIL " if problems else "ok   ") + case[0])
            for problem in problems:
                print("     " + problem)
            failed += bool(problems)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
