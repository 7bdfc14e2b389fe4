#!/usr/bin/env python3
"""The native build's command line, with the program installed outside the image:

    command_line_test.py --program PATH

Each case runs the program from a folder of its own (not inside the image) on a fresh image
whose registry is the image's own SOFTWARE hive (made by hive_file.py), and checks the exit
code, standard error, and what the run left; the hive is read back with hivexregedit. Ends with
"N passed, M failed".
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hive_file  # noqa: E402

SVDEN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn"
CONFIG = "[Path]\r\nLogPath=C:\\Logs\r\n\r\n[Default]\r\nWideTile1=Contoso.News_1!App\r\n"
# All 30 slot keys, so that HDIWRITE can write the layout in full (keys are never created).
SLOT_KEYS = ([f"WideTiles\\WideTile{n}" for n in range(1, 7)] +
             [f"SquareTiles\\SquareTile{n}" for n in range(1, 13)] +
             [f"SquareTiles\\SquareOrDesktopTile{n}" for n in range(1, 13)])
REGISTRY = ("Windows Registry Editor Version 5.00\r\n\r\n" +
            f"[{SVDEN}\\WideTiles\\WideTile1]\r\n\"AppId\"=\"Old.App_1!App\"\r\n" +
            "".join(f"\r\n[{SVDEN}\\{key}]\r\n" for key in SLOT_KEYS[1:]))
HIVE = os.path.join("Windows", "System32", "config", "SOFTWARE")
ANSWER = os.path.join("Windows", "Panther", "unattend.xml")
ANSWER_TEXT = ('<?xml version="1.0" encoding="utf-8"?>\r\n<unattend><settings pass="oobeSystem">'
               '<component name="Microsoft-Windows-Shell-Setup"><StartTiles><WideTiles><WideTile1>'
               '<AppId>Contoso.A&amp;B_1!App</AppId></WideTile1></WideTiles></StartTiles>'
               '</component></settings></unattend>\r\n')
BAD_ANSWER_TEXT = "<unattend>\r\n<settings></unattend>\r\n"
WIDE_TILE_SET = '"AppId"=hex(1):' + ",".join(
    f"{b:02x}" for b in "Contoso.News_1!App\0".encode("utf-16-le"))


def make_image(folder):
    os.makedirs(os.path.join(folder, "Tools"))
    with open(os.path.join(folder, "Tools", "Tilewright.ini"), "w", newline="") as f:
        f.write(CONFIG)
    source = os.path.join(folder, "..", "registry.reg")
    with open(source, "w", newline="") as f:
        f.write(REGISTRY)
    os.makedirs(os.path.dirname(os.path.join(folder, HIVE)))
    hive_file.make_hive(os.path.join(folder, HIVE), source)
    with open(os.path.join(folder, "HKLM.reg"), "w", newline="") as f:
        f.write(REGISTRY)  # a second store, used only when named
    os.makedirs(os.path.dirname(os.path.join(folder, ANSWER)))
    with open(os.path.join(folder, ANSWER), "w", newline="") as f:
        f.write(ANSWER_TEXT)
    with open(os.path.join(folder, "..", "bad.xml"), "w", newline="") as f:
        f.write(BAD_ANSWER_TEXT)


def tree_digest(folder):
    digest = hashlib.sha256()
    for root, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode())
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def run(program, arguments, env_extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TILEWRIGHT_")}
    env["LANG"] = "C.UTF-8"
    env.update(env_extra)
    return subprocess.run([program] + arguments, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tilewright-cli-")
    passed = failed = 0
    try:
        installed = os.path.join(work, "bin", "tilewright")
        os.makedirs(os.path.dirname(installed))
        shutil.copy2(os.path.abspath(args.program), installed)
        cases = [
            # name, arguments, environment, exit code, stderr start (with {usage}: the whole of
            # stderr, {usage} standing for what --help prints), check of the image
            ("unknown option", ["HDIWRITE", "--imag", "{image}"], {}, 2,
             "tilewright: unknown option --imag\n{usage}", "untouched"),
            ("option without its value", ["--image"], {}, 2,
             "tilewright: --image needs a value\n{usage}", "untouched"),
            ("--image wins over TILEWRIGHT_IMAGE; --program places the program",
             ["--image", "{image}", "--program", "C:\\Tools\\Tilewright.exe", "hdiwrite"],
             {"TILEWRIGHT_IMAGE": "/nonexistent"}, 0, "", "hive written"),
            ("--registry wins over TILEWRIGHT_REGISTRY",
             ["--registry", "{image}/HKLM.reg", "--program", "C:\\Tools\\Tilewright.exe",
              "HDIWRITE"], {"TILEWRIGHT_IMAGE": "{image}", "TILEWRIGHT_REGISTRY": "{image}/x.reg"},
             0, "", "reg written"),
            ("--help answers before any option is read", ["--imag", "--HELP"], {}, 0, "",
             "untouched"),
            ("--version runs no mode", ["--image", "{image}", "HDIWRITE", "--version"], {}, 0, "",
             "untouched"),
            ("without --program the program's folder is its own, outside the image",
             ["--image", "{image}", "HDIWRITE"], {}, 3, "", "untouched"),
            # The layout report reads the answer file and nothing else, and runs no mode.
            ("--report writes the report of the image's answer file",
             ["--report", "{case}/report.html", "--image", "{image}"], {}, 0, "", "report"),
            ("--report takes the image from TILEWRIGHT_IMAGE",
             ["--report={case}/report.html"], {"TILEWRIGHT_IMAGE": "{image}"}, 0, "", "report"),
            ("--report of any answer file on the host, no image needed",
             ["--report", "{case}/report.html", "--answer-file", "{image}/" + ANSWER], {}, 0, "",
             "report"),
            ("--report refuses an answer file that is not well-formed",
             ["--report", "{case}/report.html", "--answer-file", "{case}/bad.xml"], {}, 1,
             "tilewright: The answer file is not well-formed XML (line 2, column 13: mismatched "
             "tag); it is left unchanged.\n",
             "no report"),
            ("--report of an image without an answer file",
             ["--report", "{case}/report.html", "--image", "{case}"], {}, 1,
             "tilewright: The answer file C:\\Windows\\Panther\\unattend.xml does not exist.",
             "no report"),
            ("--report runs no mode", ["--report", "{case}/report.html", "--image", "{image}",
                                       "HDIWRITE"], {}, 2,
             "tilewright: --report runs no mode and takes no keyword: HDIWRITE\n{usage}",
             "no report"),
            ("--answer-file without --report", ["--answer-file", "{image}/" + ANSWER], {}, 2,
             "tilewright: --answer-file needs --report\n{usage}", "no report"),
        ]
        # A command line the program cannot use is answered with the usage that --help prints.
        usage = run(installed, ["--help"], {}).stdout.decode()
        for name, arguments, env, code, stderr, check in cases:
            image = os.path.join(work, "case", "image")
            shutil.rmtree(os.path.join(work, "case"), ignore_errors=True)
            os.makedirs(os.path.join(work, "case"))
            make_image(image)
            before = tree_digest(image)
            case = os.path.join(work, "case")

            def place(text):
                return text.replace("{image}", image).replace("{case}", case)

            completed = run(installed, [place(a) for a in arguments],
                            {k: place(v) for k, v in env.items()})
            problems = []
            if completed.returncode != code:
                problems.append(f"exit code {completed.returncode}, expected {code}")
            if "{usage}" in stderr:
                if completed.stderr.decode() != stderr.replace("{usage}", usage):
                    problems.append(f"standard error: {completed.stderr.decode()!r}")
            elif not completed.stderr.decode().startswith(stderr):
                problems.append(f"standard error: {completed.stderr.decode()!r}")
            report = os.path.join(case, "report.html")
            if check in ("report", "no report"):
                if tree_digest(image) != before:
                    problems.append("the image was changed")
                if os.path.exists(report) != (check == "report"):
                    problems.append("report.html " + ("is missing" if check == "report"
                                                      else "was written"))
                elif check == "report":
                    with open(report, encoding="utf-8") as f:
                        page = f.read()
                    if "Contoso.A&amp;B_1" not in page or "Contoso.A&B" in page:
                        problems.append("the report does not show the tile, escaped")
            if check == "untouched" and tree_digest(image) != before:
                problems.append("the image was changed")
            exported = hive_file.export_reg(os.path.join(image, HIVE))
            if check == "hive written" and WIDE_TILE_SET not in exported:
                problems.append("the hive does not hold the written slot")
            if check != "hive written" and WIDE_TILE_SET in exported:
                problems.append("the hive was written")
            with open(os.path.join(image, "HKLM.reg"), encoding="utf-8-sig") as f:
                reg_written = "Contoso.News_1!App" in f.read()
            if reg_written != (check == "reg written"):
                problems.append("HKLM.reg " + ("was not" if not reg_written else "was") +
                                " written")
            if check in ("hive written", "reg written") and not os.path.exists(
                    os.path.join(image, "Logs", "Tilewright.log")):
                problems.append("no log in C:\\Logs")
            if problems:
                failed += 1
                print(f"FAIL {name}")
                for problem in problems:
                    print("  " + problem)
            else:
                passed += 1
                print(f"PASS {name}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
