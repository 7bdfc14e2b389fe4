#!/usr/bin/env python3
"""The image's SOFTWARE hive is reached only through descriptors of the confined walk:

    hive_descriptor_test.py --program PATH

On the small image of damaged_hive_test.py (its good hive), each mode (no keyword, HDIWRITE,
MUTINAME) runs under `strace -f -e trace=%file`. No call that opens, creates, renames or deletes
a file names the hive's folder by a host path: the hive and its folder are opened from the
image's root with openat2 (the walk), libhivex reaches the hive only as /proc/self/fd/N, and the
new hive is created, renamed over the old one and deleted relative to the folder's descriptor.
Each run saves the hive (a renameat onto SOFTWARE), so the check is not an empty one.

Then each mode runs where /proc is not mounted (a private mount namespace made by `unshare -m`,
/proc unmounted in it): exit code 1, the refusal that names /proc/self/fd on standard error, and
nothing in the image changed. Skipped (and said so) where strace or unshare cannot be used.
Ends with "N passed, M failed".
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import damaged_hive_test as image_maker  # noqa: E402

MODES = [("default", []), ("HDIWRITE", ["HDIWRITE"]), ("MUTINAME", ["MUTINAME"])]
# The calls that open, create, rename or delete by a name (stat calls only look).
NAMING = re.compile(r"^\d+\s+(open|openat|openat2|creat|rename|renameat|renameat2|unlink|"
                    r"unlinkat|link|linkat|symlink|symlinkat|truncate|mkdir|mkdirat|rmdir)\((.*)$")


def fresh_image(template, work, program):
    image = os.path.join(work, "image")
    shutil.rmtree(image, ignore_errors=True)
    shutil.copytree(template, image, symlinks=True)
    shutil.copy2(program, os.path.join(image, "Tools", "tilewright"))
    return image


def environment(image):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("TILEWRIGHT_") and k not in ("LC_ALL", "LC_MESSAGES")}
    env["LANG"] = "de_DE.UTF-8"
    env["TILEWRIGHT_IMAGE"] = image
    return env


def traced_environment(image):
    """The environment of a traced run: LeakSanitizer cannot work under ptrace, so a sanitized
    build looks for leaks in the untraced runs only."""
    env = environment(image)
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    return env


def check_traced(template, work, program, mode, arguments):
    image = fresh_image(template, work, program)
    trace = os.path.join(work, "trace")
    run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", trace,
                          os.path.join(image, "Tools", "tilewright")] + arguments,
                         cwd=image, env=traced_environment(image), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    problems = []
    if run.returncode != 0:
        problems.append(f"exit code {run.returncode}: {run.stderr.decode(errors='replace')}")
    folder = os.path.realpath(os.path.join(image, *image_maker.HIVE.split("/")[:-1]))
    saved = False
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            named = NAMING.match(line)
            if not named:
                continue
            call, rest = named.groups()
            if folder in rest:
                problems.append("by path: " + line.strip())
            if call.startswith("rename") and '"SOFTWARE"' in rest:
                saved = True
                if rest.startswith("AT_FDCWD"):
                    problems.append("renamed from the current folder: " + line.strip())
            if call.startswith("unlink") and "SOFTWARE" in rest and rest.startswith("AT_FDCWD"):
                problems.append("deleted from the current folder: " + line.strip())
    if not saved:
        problems.append("the hive was not saved (no renameat onto SOFTWARE)")
    return problems


def check_without_proc(template, work, program, mode, arguments):
    image = fresh_image(template, work, program)
    before = image_maker.tree_digest(image)
    command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
               'umount -l /proc && exec "$0" "$@"',
               # Without /proc the program cannot find its own path: the option tells it.
               os.path.join(image, "Tools", "tilewright"), "--program",
               "C:\\Tools\\tilewright"] + arguments
    run = subprocess.run(command, cwd=image, env=environment(image), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    problems = []
    stderr = run.stderr.decode(errors="replace")
    if run.returncode != 1:
        problems.append(f"exit code {run.returncode}, expected 1: {stderr}")
    refusal = [line for line in image_maker.log_lines(image)
                if line.startswith("The registry hive " + image_maker.HIVE_NAME +
                                   " cannot be opened (/proc/self/fd is missing")]
    if len(refusal) != 1:
        problems.append("the log does not hold the refusal that names /proc/self/fd once")
    if image_maker.tree_digest(image) != before:
        problems.append("the image changed")
    return problems


def usable(command):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=30).returncode == 0
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    checks = []
    if usable(["strace", "-qq", "-e", "trace=none", "true"]):
        checks.append(("descriptors", check_traced))
    else:
        print("skipped: strace cannot trace here")
    if usable(["unshare", "-m", "--propagation", "private", "sh", "-c", "umount -l /proc"]):
        checks.append(("no /proc", check_without_proc))
    else:
        print("skipped: no mount namespace can be made here to unmount /proc in")
    passed = failed = 0
    work = tempfile.mkdtemp(prefix="tilewright-hive-descriptor-")
    try:
        template = os.path.join(work, "template")
        image_maker.make_image(template)
        for name, check in checks:
            for mode, arguments in MODES:
                problems = check(template, work, program, mode, arguments)
                label = f"{name}, {mode}"
                if problems:
                    failed += 1
                    print(f"FAIL {label}")
                    for problem in problems:
                        print("    " + problem)
                else:
                    passed += 1
                    print(f"ok   {label}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
