#!/usr/bin/env python3
"""Links inside the image never lead the native build out of it:

    image_links_test.py --program PATH [--only TEXT]

Each case makes an image (its registry store the image's own: HKLM.reg, or the SOFTWARE hive made
by hive_file.py), replaces one of the files or folders a mode touches by a symbolic link, and runs
that mode with the program installed outside the image. A link to a copy outside the image (an
absolute target, or a relative one climbing out with "..") must leave everything outside as it
was (the names and the SHA-256 of every file), and nothing of the outside copy (its files say
"Outsider" where the image's say "Contoso") may reach the image, the log or the program's output.
A link to the thing moved elsewhere inside the image (an absolute target, which the installed
system takes from the image's root, or a relative one) must give the run of an image without the
link: the same exit code, output, answer file, log (timestamps masked) and registry. --only runs
the cases whose name holds TEXT. Ends with "N passed, M failed".
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hive_file  # noqa: E402
import registry_file  # noqa: E402

SVDEN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn"
SLOT_KEYS = ([f"WideTiles\\WideTile{n}" for n in range(1, 7)] +
             [f"SquareTiles\\SquareTile{n}" for n in range(1, 13)] +
             [f"SquareTiles\\SquareOrDesktopTile{n}" for n in range(1, 13)])
SLOT_VALUES = {"WideTiles\\WideTile1": '"AppId"="Contoso.Old_1!App"',
               "SquareTiles\\SquareOrDesktopTile1": '"AppIdOrPath"="C:\\\\Shortcuts\\\\Foo.lnk"'}
REGISTRY = ("Windows Registry Editor Version 5.00\r\n" + "".join(
    f"\r\n[{SVDEN}\\{key}]\r\n" + (SLOT_VALUES[key] + "\r\n" if key in SLOT_VALUES else "")
    for key in SLOT_KEYS))
ANSWER = ('<?xml version="1.0" encoding="utf-8"?>\r\n'
          '<unattend xmlns="urn:schemas-microsoft-com:unattend">\r\n'
          '    <settings pass="oobeSystem">\r\n'
          '        <component name="Microsoft-Windows-Shell-Setup">\r\n'
          '            <StartTiles>\r\n'
          '                <WideTiles>\r\n'
          '                    <WideTile1>\r\n'
          '                        <AppId>Contoso.Answer_1!App</AppId>\r\n'
          '                    </WideTile1>\r\n'
          '                </WideTiles>\r\n'
          '            </StartTiles>\r\n'
          '            <OOBE><HideEULAPage>true</HideEULAPage></OOBE>\r\n'
          '        </component>\r\n'
          '    </settings>\r\n'
          '</unattend>\r\n')
FILES = {
    "Tools/Tilewright.ini": "[Path]\r\nLogPath=C:\\Logs\r\nTilesDataPath=C:\\Tiles\r\n\r\n"
                            "[Default]\r\nWideTile1=Contoso.News_1!App\r\n"
                            "SquareTile1=Contoso.Store_1!App\r\n"
                            "SquareOrDesktopTile1=C:\\Shortcuts\\Foo.lnk\r\n",
    "Tiles/01-photos.ini": "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Contoso.Photos_1!App\r\n"
                           "DefaultSize=Wide\r\nSortScore=5\r\n",
    "Tiles/02-foo.ini": "[TileInfo]\r\nType=Desktop\r\nAppIdOrPath=C:\\Shortcuts\\Foo.lnk\r\n"
                        "SupportMuti=TRUE\r\n\r\n[MutiName]\r\nen-US=Contoso Bar\r\n",
    "Shortcuts/Foo.lnk": "Contoso shortcut\r\n",
    "Windows/Panther/unattend.xml": ANSWER,
    "Windows/Panther/unattend.save.xml": ANSWER.replace("Answer", "Backup"),
    "Logs/Tilewright.log": "[2020/01/01 00:00:00]\tContoso line of an earlier run\r\n",
}
HIVE = "Windows/System32/config/SOFTWARE"
STORES = {"reg": "HKLM.reg", "hive": HIVE}
MARK, OUTSIDE_MARK = "Contoso", "Outsider"
TIMESTAMP = re.compile(r"^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]\t", re.M)

# What is replaced by a link, and the modes that touch it ("" is the default mode) with the exit
# code of the run when the link leads outside the image.
ELEMENTS = [
    ("backup", "Windows/Panther/unattend.save.xml", {"": 0}),
    ("log file", "Logs/Tilewright.log", {"": 0, "HDIWRITE": 0}),
    ("log folder", "Logs", {"HDIWRITE": 0, "MUTINAME": 0}),
    ("Panther folder", "Windows/Panther", {"": 1}),
    ("answer file", "Windows/Panther/unattend.xml", {"": 1}),
    ("tiles folder", "Tiles", {"": 0, "MUTINAME": 0}),
    ("description file", "Tiles/02-foo.ini", {"MUTINAME": 0}),
    ("shortcut folder", "Shortcuts", {"MUTINAME": 0}),
    ("configuration file", "Tools/Tilewright.ini", {"HDIWRITE": 3}),
    ("registry store", None, {"": 0, "HDIWRITE": 1, "MUTINAME": 1}),
]
VARIANTS = ["outside absolute", "outside relative", "inside absolute", "inside relative"]
# A log file that is a link is not appended to, wherever it points: the run goes on without its
# log and says so once on standard error.
LOG_REFUSED = ("tilewright: the log C:\\Logs\\Tilewright.log is not used: "
               "the name is a symbolic link\n")
LOG_OUTSIDE = ("tilewright: the log C:\\Logs\\Tilewright.log is not used: "
               "the path leads outside the image\n")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="", encoding="utf-8") as f:
        f.write(text)


def make_image(folder, store, hives):
    for relative, text in FILES.items():
        write(os.path.join(folder, relative), text)
    if store == "reg":
        write(os.path.join(folder, "HKLM.reg"), REGISTRY)
    else:
        os.makedirs(os.path.dirname(os.path.join(folder, HIVE)))
        shutil.copyfile(hives[MARK], os.path.join(folder, HIVE))


def mark_outside(path, hives):
    """Turns every file below path (a copy of a part of the image) into its outside form."""
    files = [path] if os.path.isfile(path) else [
        os.path.join(root, name) for root, _, names in os.walk(path) for name in names]
    for name in files:
        if hive_file.is_hive(name):
            shutil.copyfile(hives[OUTSIDE_MARK], name)
            continue
        with open(name, "rb") as f:
            data = f.read()
        with open(name, "wb") as f:
            f.write(data.replace(MARK.encode(), OUTSIDE_MARK.encode()))


def snapshot(folder, skip):
    """Every name below folder (links not followed) except skip, with what it holds."""
    seen = {}
    for root, folders, names in os.walk(folder):
        folders[:] = [f for f in folders if os.path.join(root, f) != skip]
        for name in folders + names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                seen[path] = "link " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    seen[path] = hashlib.sha256(f.read()).hexdigest()
            else:
                seen[path] = "folder"
    return seen


def in_image(image, relative):
    """The host path of a path below the image, links followed as the installed system sees
    them: an absolute target from the image's root (the test's own reading, for its checks)."""
    parts = [p for p in relative.split("/") if p]
    folder = image
    for _ in range(100):
        if not parts:
            return folder
        name = parts.pop(0)
        if name == "..":
            folder = os.path.dirname(folder)
            continue
        path = os.path.join(folder, name)
        if os.path.islink(path):
            target = os.readlink(path)
            if target.startswith("/"):
                folder = image
            parts = target.split("/") + parts
            continue
        folder = path
    raise RuntimeError("link loop at " + relative)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def result_of(image, store, completed):
    """What a run left that an image without links must give too."""
    registry_path = in_image(image, STORES[store])
    if store == "hive":
        registry = registry_file.parse_reg_text(hive_file.export_reg(registry_path), "hive")
    else:
        registry = registry_file.parse_reg_file(registry_path)
    log = read_text(in_image(image, "Logs/Tilewright.log"))
    return {
        "exit code": completed.returncode,
        "stdout": completed.stdout.decode("utf-8", "replace"),
        "stderr": completed.stderr.decode("utf-8", "replace").replace(image, "[IMAGE]"),
        "answer file": read_text(in_image(image, "Windows/Panther/unattend.xml")),
        "backup": read_text(in_image(image, "Windows/Panther/unattend.save.xml")),
        "log": None if log is None else TIMESTAMP.sub("[TIME]\t", log),
        "registry": registry_file.normal_form(registry),
        "shortcuts": sorted(os.listdir(in_image(image, "Shortcuts"))),
    }


def outside_content(image, completed):
    """Where the outside copy's text shows up: files of the image and the program's output."""
    found = []
    needles = [OUTSIDE_MARK.encode(), OUTSIDE_MARK.encode("utf-16-le")]
    for root, _, names in os.walk(image):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if any(needle in data or needle in name.encode() for needle in needles):
                found.append(os.path.relpath(path, image))
    for stream in (completed.stdout, completed.stderr):
        if OUTSIDE_MARK.encode() in stream:
            found.append("the program's output")
    return found


def run(program, image, mode):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TILEWRIGHT_")}
    env["LANG"] = "C.UTF-8"
    arguments = [program, "--image", image, "--program", "C:\\Tools\\Tilewright.exe"]
    return subprocess.run(arguments + ([mode] if mode else []), env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def place_link(work, image, relative, variant, hives):
    """Replaces relative below image by a link of variant to a copy of it."""
    at = os.path.join(image, relative)
    name = os.path.basename(relative)
    if variant.startswith("outside"):
        target = os.path.join(work, "outside", name)
        if os.path.isdir(at):
            shutil.copytree(at, target)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(at, target)
        mark_outside(target, hives)
    else:
        target = os.path.join(image, "Moved", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.move(at, target)
    if os.path.isdir(at):
        shutil.rmtree(at)
    elif os.path.exists(at):
        os.remove(at)
    if variant.endswith("relative"):
        text = os.path.relpath(target, os.path.dirname(at))
    elif variant.startswith("inside"):
        text = "/" + os.path.relpath(target, image)  # the image's own root
    else:
        text = target
    os.symlink(text, at)
    return text


def check_case(program, work, hives, store, relative, mode, variant, baseline, exit_code):
    shutil.rmtree(work, ignore_errors=True)
    image = os.path.join(work, "image")
    make_image(image, store, hives)
    link = place_link(work, image, relative, variant, hives)
    before = snapshot(work, image)
    completed = run(program, image, mode)
    problems = []
    if snapshot(work, image) != before:
        changed = sorted(set(before.items()) ^ set(snapshot(work, image).items()))
        problems.append(f"outside the image changed: {changed}")
    leaked = outside_content(image, completed)
    if leaked:
        problems.append(f"the outside copy's content reached {leaked}")
    stderr = completed.stderr.decode("utf-8", "replace")
    if variant.startswith("outside"):
        if completed.returncode != exit_code:
            problems.append(f"exit code {completed.returncode}, expected {exit_code}")
        told = {"Logs/Tilewright.log": LOG_REFUSED}.get(relative, "")
        if relative == "Logs" and variant == "outside relative":
            told = LOG_OUTSIDE
        if not stderr.startswith(told) or stderr.count("the log") != (1 if told else 0):
            problems.append(f"standard error: {stderr!r}")
    if variant.startswith("inside") or relative.endswith("unattend.save.xml"):
        # A backup that is a link is replaced by the new backup, wherever the link pointed.
        got = result_of(image, store, completed)
        wanted = dict(baseline)
        if relative == "Logs/Tilewright.log":
            # The log is refused, so its file keeps what it held, and standard error says why.
            wanted["log"] = FILES[relative].replace("[2020/01/01 00:00:00]\t", "[TIME]\t")
            wanted["stderr"] = LOG_REFUSED + baseline["stderr"]
        for key in wanted:
            if got[key] != wanted[key]:
                problems.append(f"{key}: {got[key]!r}\n    without the link: {wanted[key]!r}")
    return link, completed, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    top = tempfile.mkdtemp(prefix="tilewright-links-")
    passed = failed = 0
    try:
        program = os.path.join(top, "bin", "tilewright")
        os.makedirs(os.path.dirname(program))
        shutil.copy2(os.path.abspath(args.program), program)
        hives = {}
        for mark in (MARK, OUTSIDE_MARK):
            source = os.path.join(top, mark + ".reg")
            write(source, REGISTRY.replace(MARK, mark))
            hives[mark] = os.path.join(top, mark + ".hive")
            hive_file.make_hive(hives[mark], source)
        work = os.path.join(top, "work")
        for store in STORES:
            baselines = {}
            for element, relative, modes in ELEMENTS:
                relative = relative or STORES[store]
                for mode, exit_code in modes.items():
                    if mode not in baselines:
                        shutil.rmtree(work, ignore_errors=True)
                        image = os.path.join(work, "image")
                        make_image(image, store, hives)
                        baselines[mode] = result_of(image, store, run(program, image, mode))
                    for variant in VARIANTS:
                        name = f"{element}, {variant}, {mode or 'default mode'} [{store}]"
                        if args.only not in name:
                            continue
                        link, completed, problems = check_case(
                            program, work, hives, store, relative, mode, variant,
                            baselines[mode], exit_code)
                        if problems:
                            failed += 1
                            print(f"FAIL {name} (link {link}, exit {completed.returncode})")
                            for problem in problems:
                                print("  " + problem)
                        else:
                            passed += 1
                            print(f"PASS {name} (exit {completed.returncode})")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
