#!/usr/bin/env python3
"""A damaged SOFTWARE hive stops every mode of the native build before anything changes:

    damaged_hive_test.py --program PATH

A small image is made: an answer file with a StartTiles section in the oobeSystem Shell-Setup
component, Tools/Tilewright.ini logging to C:\\Logs, a tile file declaring a localised name for
its shortcut (SupportMuti=TRUE, the shortcut present) and the image's own hive
Windows/System32/config/SOFTWARE with the 30 slot keys, made by hive_file.py. First each mode
runs on the good hive and must succeed, so that the image is one a run changes. Then the hive is
damaged each way (cut at a page boundary, cut inside a bin, its checksum broken, its sequence
numbers unequal without and with SOFTWARE.LOG1 and SOFTWARE.LOG2 beside it, a zeroed page in the
middle) and each mode (no keyword, HDIWRITE, MUTINAME) runs on a fresh copy: exit code 1, the
line on standard error, the log holding the reason line where the mode puts it, and nothing
changed: the SHA-256 of the whole image tree (the log file aside) is the same before and after,
no backup C:\\Windows\\Panther\\unattend.save.xml was made, the shortcut keeps its old name. Each
mode's dry run on each damaged hive does the same, prints the lines the real run logs after
"Dry run: nothing was changed.", and makes no log. Ends with "N passed, M failed".
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hive_file  # noqa: E402

SVDEN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn"
SLOT_KEYS = ([f"WideTiles\\WideTile{n}" for n in range(1, 7)] +
             [f"SquareTiles\\SquareTile{n}" for n in range(1, 13)] +
             [f"SquareTiles\\SquareOrDesktopTile{n}" for n in range(1, 13)])
OLD_SHORTCUT = "C:\\Shortcuts\\Support.lnk"
REGISTRY = ("Windows Registry Editor Version 5.00\r\n\r\n" +
            f"[{SVDEN}\\WideTiles\\WideTile1]\r\n\"AppId\"=\"Registry.News_1!App\"\r\n" +
            f"\r\n[{SVDEN}\\SquareTiles\\SquareOrDesktopTile1]\r\n" +
            "\"AppIdOrPath\"=\"" + OLD_SHORTCUT.replace("\\", "\\\\") + "\"\r\n" +
            "".join(f"\r\n[{SVDEN}\\{key}]\r\n" for key in SLOT_KEYS
                    if key not in ("WideTiles\\WideTile1", "SquareTiles\\SquareOrDesktopTile1")))
CONFIG = ("[Path]\r\nLogPath=C:\\Logs\r\nTilesDataPath=C:\\Tools\\Tiles\r\n\r\n"
          "[Default]\r\nWideTile1=Contoso.News_1!App\r\nSquareTile1=Contoso.Store_1!App\r\n")
TILE = ("[TileInfo]\r\nType=Desktop\r\nAppIdOrPath=" + OLD_SHORTCUT + "\r\nSortScore=10\r\n"
        "SupportMuti=TRUE\r\n\r\n[MutiName]\r\nde-DE=Kundendienst\r\n")
ANSWER = ('<?xml version="1.0" encoding="utf-8"?>\r\n'
          '<unattend xmlns="urn:schemas-microsoft-com:unattend">\r\n'
          '    <settings pass="oobeSystem">\r\n'
          '        <component name="Microsoft-Windows-Shell-Setup" processorArchitecture="amd64">\r\n'
          '            <StartTiles>\r\n'
          '                <SquareTiles>\r\n'
          '                    <SquareTile1>\r\n'
          '                        <AppId>Answer.Store_1!App</AppId>\r\n'
          '                    </SquareTile1>\r\n'
          '                </SquareTiles>\r\n'
          '            </StartTiles>\r\n'
          '        </component>\r\n'
          '    </settings>\r\n'
          '</unattend>\r\n')
FILES = {
    "Tools/Tilewright.ini": CONFIG,
    "Tools/Tiles/10-Support.ini": TILE,
    "Windows/Panther/unattend.xml": ANSWER,
    "Shortcuts/Support.lnk": "L\0\0\0 a shortcut to the support program",
}
HIVE = "Windows/System32/config/SOFTWARE"
LOG = "Logs/Tilewright.log"
LOCK = "ProgramData/Tilewright/Tilewright.lock"
BACKUP = "Windows/Panther/unattend.save.xml"
NEW_SHORTCUT = "Shortcuts/Kundendienst.lnk"
HIVE_NAME = "C:\\Windows\\System32\\config\\SOFTWARE"
MODES = (("default mode", []), ("HDIWRITE", ["HDIWRITE"]), ("MUTINAME", ["MUTINAME"]))


def make_image(image):
    for path, text in FILES.items():
        host = os.path.join(image, *path.split("/"))
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    source = image + ".reg"
    with open(source, "w", encoding="utf-8", newline="") as f:
        f.write(REGISTRY)
    hive = os.path.join(image, *HIVE.split("/"))
    os.makedirs(os.path.dirname(hive))
    hive_file.make_hive(hive, source)
    os.unlink(source)


def bins(data):
    """The offsets of the hive bins the base block names."""
    end = 4096 + struct.unpack_from("<I", data, 0x28)[0]
    offsets = []
    at = 4096
    while at < end:
        offsets.append(at)
        at += struct.unpack_from("<I", data, at + 8)[0]
    return offsets


def rechecksum(data):
    checksum = 0
    for (word,) in struct.iter_unpack("<I", bytes(data[:0x1FC])):
        checksum ^= word
    struct.pack_into("<I", data, 0x1FC, checksum)


def unequal_sequence(data):
    sequence = struct.unpack_from("<I", data, 8)[0]
    struct.pack_into("<I", data, 4, sequence + 1)
    rechecksum(data)
    return f"(sequence numbers {sequence + 1:,} and {sequence:,}; "


def zero_middle_page(data):
    middle = bins(data)[len(bins(data)) // 2]
    data[middle:middle + 4096] = bytes(4096)
    return f"is damaged (no proper hive bin at byte {middle:,})"


def cut_at_page(data):
    size = len(data)
    del data[size - 4096:]
    return f"is cut short ({size - 4096:,} bytes; its header names {size:,})"


def cut_inside_bin(data):
    size = len(data)
    del data[8192 + 512:]
    return f"is cut short ({8192 + 512:,} bytes; its header names {size:,})"


def broken_checksum(data):
    data[0x1FC] ^= 0x55
    return "has a damaged header (its checksum is wrong)"


def unclosed_without_logs(data):
    return ("was not closed cleanly " + unequal_sequence(data) +
            "its transaction logs hold changes this tool cannot apply: SOFTWARE.LOG1 missing, "
            "SOFTWARE.LOG2 missing)")


def unclosed_with_logs(data):
    return ("was not closed cleanly " + unequal_sequence(data) +
            "its transaction logs hold changes this tool cannot apply: SOFTWARE.LOG1 present, "
            "SOFTWARE.LOG2 present)")


# (name, damage(bytearray) -> the reason part of the line, logs beside the hive)
DAMAGES = (
    ("cut at a page boundary", cut_at_page, False),
    ("cut inside a bin", cut_inside_bin, False),
    ("checksum broken", broken_checksum, False),
    ("sequence numbers unequal, no logs", unclosed_without_logs, False),
    ("sequence numbers unequal, .LOG1 and .LOG2 beside it", unclosed_with_logs, True),
    ("a zeroed page in the middle", zero_middle_page, False),
)
RESTORE = ": it is left as it is and nothing is changed; restore the hive from a good copy."
REPLAY = (": it is left as it is and nothing is changed; load the hive once in Windows or with a "
          "tool that replays its logs, then run again.")


def tree_digest(image):
    """The SHA-256 of every file of the image but the log, by path and content. The lock file a
    run leaves empty in the image's state folder is its own bookkeeping, and is left out while
    empty."""
    digest = hashlib.sha256()
    for root, folders, files in os.walk(image):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            relative = os.path.relpath(path, image).replace(os.sep, "/")
            if relative == LOG or (relative == LOCK and os.path.getsize(path) == 0):
                continue
            digest.update(relative.encode() + b"\0")
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def log_lines(image):
    path = os.path.join(image, *LOG.split("/"))
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    return [line.split("\t", 1)[1] if "\t" in line else line
            for line in text.split("\r\n") if line]


def run(program, image, arguments):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("TILEWRIGHT_") and k not in ("LC_ALL", "LC_MESSAGES")}
    env["LANG"] = "de_DE.UTF-8"  # MUTINAME renames to the de-DE name
    env["TILEWRIGHT_IMAGE"] = image
    return subprocess.run([program] + arguments, cwd=image, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def check_damaged(program, template, work, mode, arguments, damage, dry_run=False):
    """The mode on the damaged hive; with dry_run, its dry run, which prints what the real run
    logs and writes no log."""
    name, make_damage, logs = damage
    image = os.path.join(work, "image")
    shutil.rmtree(image, ignore_errors=True)
    shutil.copytree(template, image, symlinks=True)
    hive = os.path.join(image, *HIVE.split("/"))
    with open(hive, "rb") as f:
        data = bytearray(f.read())
    reason = make_damage(data)
    with open(hive, "wb") as f:
        f.write(data)
    if logs:
        for suffix in (".LOG1", ".LOG2"):
            with open(hive + suffix, "wb") as f:
                f.write(b"a transaction log the tool cannot apply")
    line = ("The registry hive " + HIVE_NAME + " " + reason +
            (REPLAY if "not closed cleanly" in reason else RESTORE))
    before = tree_digest(image)
    completed = run(program, image, arguments + (["--dry-run"] if dry_run else []))
    problems = []
    if completed.returncode != 1:
        problems.append(f"exit code {completed.returncode}, expected 1")
    stderr = completed.stderr.decode("utf-8", "replace")
    wanted = (f"tilewright: {mode} failed (exit 1); see "
              f"{os.path.join(image, 'Logs', 'Tilewright.log')}\n")
    if dry_run:
        wanted = f"tilewright: dry run: {mode} would fail (exit 1)\n"
    if stderr != wanted:
        problems.append(f"standard error {stderr!r}, expected {wanted!r}")
    lines = log_lines(image)
    if dry_run:
        if os.path.exists(os.path.join(image, "Logs")):
            problems.append("the dry run made the log folder")
        lines = completed.stdout.decode("utf-8", "replace").split("\n")
        if lines[:1] == ["Dry run: nothing was changed."] and lines[-1:] == [""]:
            lines = lines[1:-1]
    # Where each mode puts the line: the default mode before "Update unattend failed.", HDIWRITE
    # before "Program end.", MUTINAME after its heading; nothing else is logged around it.
    expected_log = {
        "default mode": ["Program Start...", line, "Update unattend failed."],
        "HDIWRITE": ["Program Start...", "", line, "Program end."],
        "MUTINAME": ["Program Start...", "", "====== Detect Muti Name ======", line],
    }[mode]
    if lines != expected_log:
        problems.append("log:\n      " + "\n      ".join(lines) + "\n    expected:\n      " +
                        "\n      ".join(expected_log))
    if tree_digest(image) != before:
        problems.append("the image changed (answer file, hive, its logs or the shortcut)")
    if os.path.exists(os.path.join(image, *BACKUP.split("/"))):
        problems.append("the answer file's backup was made")
    if not os.path.exists(os.path.join(image, "Shortcuts", "Support.lnk")) or os.path.exists(
            os.path.join(image, *NEW_SHORTCUT.split("/"))):
        problems.append("the shortcut does not keep its old name")
    return f"{mode}{', dry run' if dry_run else ''}, {name}", problems


def check_good(program, template, work, mode, arguments):
    """On the good hive the mode succeeds and changes the image: what the damaged runs must not
    do is within their reach."""
    image = os.path.join(work, "image")
    shutil.rmtree(image, ignore_errors=True)
    shutil.copytree(template, image, symlinks=True)
    before = tree_digest(image)
    completed = run(program, image, arguments)
    problems = []
    if completed.returncode != 0:
        problems.append(f"exit code {completed.returncode}, expected 0: " +
                        completed.stderr.decode("utf-8", "replace"))
    if tree_digest(image) == before:
        problems.append("the run changed nothing")
    if any(line.startswith("The registry hive") for line in log_lines(image)):
        problems.append("the good hive was refused")
    if mode == "MUTINAME" and not os.path.exists(os.path.join(image, *NEW_SHORTCUT.split("/"))):
        problems.append("the shortcut was not renamed")
    return f"{mode}, good hive", problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the native build's tilewright")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tilewright-damaged-hive-")
    passed = failed = 0
    try:
        template = os.path.join(work, "template")
        make_image(template)
        program = os.path.join(template, "Tools", "tilewright")
        shutil.copy2(os.path.abspath(args.program), program)
        with open(os.path.join(template, *HIVE.split("/")), "rb") as f:
            if len(bins(f.read())) < 3:
                sys.exit("the hive holds fewer than three bins; nothing to damage in the middle")
        image_program = os.path.join(work, "image", "Tools", "tilewright")
        results = [check_good(image_program, template, work, mode, arguments)
                   for mode, arguments in MODES]
        for damage in DAMAGES:
            for mode, arguments in MODES:
                for dry_run in (False, True):
                    results.append(check_damaged(image_program, template, work, mode, arguments,
                                                 damage, dry_run))
        for name, problems in results:
            if problems:
                failed += 1
                print(f"FAIL {name}")
                for problem in problems:
                    print("    " + problem)
            else:
                passed += 1
                print(f"PASS {name}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
