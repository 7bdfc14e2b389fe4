#!/usr/bin/env python3
"""The default mode run a second time on the image it finished changes nothing, on random images:

    rerun_property_test.py --program PATH [--seeds N] [--seed S ...] [--keep]

For each seed (0 to N-1, or the seeds given) random.Random(seed) makes an image: a catalogue of
0 to 12 add-on tile files (Modern or Desktop, Wide or Square, a SortScore or none, limited to a
few regions or not), an answer file whose StartTiles section has some slots filled and maybe an
old RegionalOverride (or no section at all), registry slot values, and a Tilewright.ini with
[Path] (now and then a ReportPath in the image), [Requirement], [OnlySupportSquare] and
[BackupItem]. The image is played twice, once with
the registry as a .reg file and once as a hive made by hive_file.py (read back with hivexregedit,
never by the program's code). Each play:

- runs the default mode: exit code 0, the answer file well-formed and, but for its StartTiles
  sections, what it was (answer_oracle.py, Python's own XML parser);
- runs it again: the same exit code, every file and folder below the image (the log aside) and
  the registry store byte for byte as the first run left them, and the second run's log ends
  with the lines that say why nothing changed;
- runs a dry run: it names no change (no diff, no registry value, no rename) and changes nothing.

Prints a line for each failing seed (with the problems below it) and ends with the line
"N passed, M failed"; exits with 1 when a seed failed.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import answer_oracle  # noqa: E402
import hive_file  # noqa: E402
import registry_file  # noqa: E402
import run_scenarios  # noqa: E402

SVDEN = registry_file.SVDEN_KEY
LOG_PARTS = ["Logs", "Tilewright.log"]
REGIONS = ["US", "CA", "DE", "AT", "FR"]
MODERN_POOL = [
    "Microsoft.BingNews_8wekyb3d8bbwe!AppexNews",
    "Microsoft.BingWeather_8wekyb3d8bbwe!App",
    "Microsoft.WindowsStore_8wekyb3d8bbwe!App",
    "Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic",
    "Microsoft.ZuneVideo_8wekyb3d8bbwe!Microsoft.ZuneVideo",
    "Microsoft.Reader_8wekyb3d8bbwe!Microsoft.Reader",
    "Microsoft.BingMaps_8wekyb3d8bbwe!AppexMaps",
    "Microsoft.Camera_8wekyb3d8bbwe!App",
]
DESKTOP_POOL = [
    "C:\\Program Files\\Tom & Jerry\\Cartoons.lnk",
    "%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\Paint.lnk",
    "C:\\Users\\Public\\Desktop\\Notes.lnk",
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\Notepad.lnk",
]
BACKUP_ITEM = ("%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\"
               "Calculator.lnk")
WIDE = [f"WideTile{n}" for n in range(1, 7)]
SQUARE = [f"SquareTile{n}" for n in range(1, 13)]
SQUARE_OR_DESKTOP = [f"SquareOrDesktopTile{n}" for n in range(1, 13)]
# The last two lines of a second default-mode run on the image it finished.
SECOND_RUN_END = [
    "Nothing to change: the answer file holds the Start layout a run wrote from these add-on "
    "tiles, and the registry holds no layout.",
    "Update unattend succeeded.",
]
RUN_TIMEOUT = 120


# ---------------------------------------------------------------------------------------------
# A random image

def slot_key(slot):
    group = "WideTiles" if slot.startswith("WideTile") else "SquareTiles"
    return f"{group}\\{slot}"


def value_name(slot):
    return "AppIdOrPath" if slot.startswith("SquareOrDesktop") else "AppId"


def random_slots(rng, fill):
    """Slot -> value for a random choice of the 30 slots, no value twice."""
    modern = rng.sample(MODERN_POOL, len(MODERN_POOL))
    desktop = rng.sample(DESKTOP_POOL, len(DESKTOP_POOL))
    slots = {}
    for slot in WIDE + SQUARE + SQUARE_OR_DESKTOP:
        if rng.random() >= fill:
            continue
        if slot.startswith("SquareOrDesktop") and desktop and rng.random() < 0.7:
            slots[slot] = desktop.pop()
        elif modern:
            slots[slot] = modern.pop()
    return slots


def layout_xml(slots, indent):
    """The WideTiles and SquareTiles elements of a layout, one element a line."""
    lines = []
    for group, names in (("WideTiles", WIDE), ("SquareTiles", SQUARE + SQUARE_OR_DESKTOP)):
        filled = [name for name in names if name in slots]
        if not filled:
            continue
        lines.append(f"{indent}<{group}>")
        for name in filled:
            lines += [f"{indent}\t<{name}>",
                      f"{indent}\t\t<{value_name(name)}>{escape(slots[name])}</{value_name(name)}>",
                      f"{indent}\t</{name}>"]
        lines.append(f"{indent}</{group}>")
    return lines


def answer_file(rng):
    section = []
    if rng.random() < 0.85:
        base = random_slots(rng, rng.choice([0.0, 0.1, 0.3]))
        section = ["\t\t\t<StartTiles>"] + layout_xml(base, "\t\t\t\t")
        if rng.random() < 0.4:
            section.append("\t\t\t\t<RegionalOverrides>")
            for order, region in enumerate(rng.sample(REGIONS, rng.randint(1, 2)), 1):
                section += [
                    "\t\t\t\t\t<RegionalOverride>",
                    f"\t\t\t\t\t\t<Order>{order:02d}</Order>",
                    "\t\t\t\t\t\t<Regions>",
                    "\t\t\t\t\t\t\t<Region>",
                    "\t\t\t\t\t\t\t\t<Key>1</Key>",
                    f"\t\t\t\t\t\t\t\t<CountryOrRegionID>{region}</CountryOrRegionID>",
                    "\t\t\t\t\t\t\t</Region>",
                    "\t\t\t\t\t\t</Regions>",
                ]
                section += layout_xml({"WideTile1": f"Old.Regional{order}_1a2b3c!App",
                                       "SquareTile2": f"Old.RegionalSquare{order}_1a2b3c!App"},
                                      "\t\t\t\t\t\t")
                section.append("\t\t\t\t\t</RegionalOverride>")
            section.append("\t\t\t\t</RegionalOverrides>")
        section.append("\t\t\t</StartTiles>")
    component = ('        <component name="Microsoft-Windows-Shell-Setup" processorArchitecture='
                 '"amd64" publicKeyToken="31bf3856ad364e35" language="neutral" versionScope='
                 '"nonSxS">')
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<unattend xmlns="urn:schemas-microsoft-com:unattend">',
             '    <settings pass="specialize">',
             component,
             "            <ComputerName>*</ComputerName>",
             "        </component>",
             "    </settings>",
             '    <settings pass="oobeSystem">',
             component] + section + [
             "            <OOBE>",
             "                <HideEULAPage>true</HideEULAPage>",
             "            </OOBE>",
             "        </component>",
             "    </settings>",
             "</unattend>",
             ""]
    bom = "\ufeff" if rng.random() < 0.5 else ""
    return (bom + "\r\n".join(lines)).encode("utf-8")


def registry_text(rng):
    """A .reg file with the slot keys (now and then one missing) and random slot values."""
    slots = random_slots(rng, rng.choice([0.0, 0.15, 0.35]))
    lines = ["Windows Registry Editor Version 5.00", ""]
    for slot in WIDE + SQUARE + SQUARE_OR_DESKTOP:
        if rng.random() < 0.05:
            continue
        lines.append(f"[{SVDEN}\\{slot_key(slot)}]")
        if slot in slots:
            text = slots[slot]
            if slot.startswith("SquareOrDesktop") and "%" in text and rng.random() < 0.5:
                data = (text + "\0").encode("utf-16-le")
                lines.append(f'"{value_name(slot)}"=hex(2):' + ",".join(f"{b:02x}" for b in data))
            else:
                lines.append(f'"{value_name(slot)}"="' + text.replace("\\", "\\\\") + '"')
        lines.append("")
    return "\r\n".join(lines)


def tile_files(rng, image):
    """0 to 12 add-on tile files in Tools/Tiles; desktop shortcuts now and then in the image."""
    folder = os.path.join(image, "Tools", "Tiles")
    os.makedirs(folder)
    for number in range(rng.randint(0, 12)):
        desktop = rng.random() < 0.3
        lines = ["[TileInfo]", "Type=" + rng.choice(
            ["Desktop", "desktop"] if desktop else ["Modern", "Modern", "modern"])]
        if desktop:
            name = f"Addon Tool {number}.lnk"
            lines.append(f"AppIdOrPath=C:\\Users\\Public\\Desktop\\{name}")
            if rng.random() < 0.7:
                shortcut = os.path.join(image, "Users", "Public", "Desktop", name)
                os.makedirs(os.path.dirname(shortcut), exist_ok=True)
                with open(shortcut, "wb") as f:
                    f.write(f"shortcut {number}\r\n".encode())
        else:
            # Now and then a tile the preset layout may hold already.
            value = (rng.choice(MODERN_POOL) if rng.random() < 0.15
                     else f"Addon.App{number}_{rng.randrange(16 ** 6):06x}!App")
            lines.append(f"AppIdOrPath={value}")
            lines.append("DefaultSize=" + rng.choice(["Wide", "Square", "wide", "square"]))
            if rng.random() < 0.3:
                lines.append("OnlySupportSquare=" + rng.choice(["True", "TRUE", "False"]))
        if rng.random() < 0.8:
            lines.append(f"SortScore={rng.randint(-5, 30)}")
        if rng.random() < 0.5:
            lines += ["", "[SupportRegion]"]
            regions = rng.sample(REGIONS, rng.randint(1, 3))
            if rng.random() < 0.2:
                regions[0] = regions[0].lower()
            lines += [f"Region{n}={region}" for n, region in enumerate(regions, 1)]
        with open(os.path.join(folder, f"{number:02d}-tile.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


def configuration(rng):
    lines = ["[Path]", "LogPath=C:\\Logs", "TilesDataPath=C:\\Tools\\Tiles"]
    if rng.random() < 0.3:
        # The layout report, written by a run that replaced the answer file.
        lines.append("ReportPath=C:\\Tools\\StartLayout.html")
    lines += ["", "[Requirement]"]
    lines += [f"AppIdOrPath{n}={value}" for n, value in
              enumerate(rng.sample(MODERN_POOL, rng.randint(0, 2)), 1)]
    lines += ["", "[OnlySupportSquare]"]
    lines += [f"AppIdOrPath{n}={value}" for n, value in
              enumerate(rng.sample(MODERN_POOL, rng.randint(0, 2)), 1)]
    lines += ["", "[BackupItem]", f"AppIdOrPath={BACKUP_ITEM}"]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def make_image(seed, image, reg_path):
    """The random image of the seed, and its registry as a .reg file at reg_path."""
    rng = random.Random(seed)
    os.makedirs(os.path.join(image, "Windows", "Panther"))
    with open(os.path.join(image, "Windows", "Panther", "unattend.xml"), "wb") as f:
        f.write(answer_file(rng))
    tile_files(rng, image)
    with open(os.path.join(image, "Tools", "Tilewright.ini"), "wb") as f:
        f.write(configuration(rng))
    with open(reg_path, "wb") as f:
        f.write(registry_text(rng).encode("utf-8"))


# ---------------------------------------------------------------------------------------------
# Playing an image

def state(image, store_path, store):
    """The image's files (the log aside), the registry store's bytes and its values below SVDEn
    (a hive read back with hivexregedit)."""
    with open(store_path, "rb") as f:
        data = f.read()
    try:
        registry = (run_scenarios.read_hive_registry(store_path) if store == "hive"
                    else registry_file.parse_reg_file(store_path))
        lines = registry_file.normal_form(registry)
    except registry_file.RegFileError as error:
        lines = [f"(unreadable: {error})"]
    return {"files": run_scenarios.tree_snapshot(image, LOG_PARTS), "store": data,
            "registry": lines}


def log_lines(image):
    path = os.path.join(image, *LOG_PARTS)
    if not os.path.isfile(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    return [run_scenarios.TIMESTAMP.sub("", line) for line in text.split("\r\n")[:-1]]


def play(program, seed, work, store):
    """The problems of one seed's image with one registry store."""
    image = os.path.join(work, "image")
    reg_path = os.path.join(work, "registry.reg")
    make_image(seed, image, reg_path)
    program_copy = os.path.join(image, "Tools", "tilewright")
    shutil.copy2(program, program_copy)
    if store == "hive":
        store_path = os.path.join(work, "SOFTWARE")
        hive_file.make_hive(store_path, reg_path)
    else:
        store_path = os.path.join(work, "HKLM.reg")
        shutil.copyfile(reg_path, store_path)
    env = run_scenarios.clean_environment({"TILEWRIGHT_IMAGE": image,
                                           "TILEWRIGHT_REGISTRY": store_path})

    def run(arguments):
        done = subprocess.run([program_copy] + arguments, cwd=image, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace"), \
            done.stderr.decode("utf-8", "replace").strip()

    answer = os.path.join(image, "Windows", "Panther", "unattend.xml")
    with open(answer, "rb") as f:
        old_answer = f.read()
    problems = []
    first, _, error = run([])
    if first != 0:
        problems.append(f"the first run exits with {first} ({error})")
    with open(answer, "rb") as f:
        problems += [f"answer file after the first run: {p}"
                     for p in answer_oracle.check_answer_file(old_answer, f.read())]
    after_first = state(image, store_path, store)
    log_length = len(log_lines(image))

    second, _, error = run([])
    if second != first:
        problems.append(f"the second run exits with {second} ({error}), the first with {first}")
    after_second = state(image, store_path, store)
    problems += run_scenarios.compare_states(after_first, after_second, "after the second run")
    if first == 0:
        end = log_lines(image)[log_length:][-len(SECOND_RUN_END):]
        if end != SECOND_RUN_END:
            problems.append("the second run's log does not end with the lines that say nothing "
                            f"changed: {end}")

    dry, output, _ = run(["--dry-run"])
    if dry != second:
        problems.append(f"the dry run exits with {dry}, the second run with {second}")
    problems += run_scenarios.check_dry_run_names_no_change(output, "native")
    problems += run_scenarios.compare_states(after_second, state(image, store_path, store),
                                             "after the dry run")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the native build (tilewright)")
    parser.add_argument("--seeds", type=int, default=40,
                        help="play the seeds 0 to N-1 (default %(default)s)")
    parser.add_argument("--seed", type=int, action="append", default=[],
                        help="play only this seed; repeatable")
    parser.add_argument("--keep", action="store_true", help="keep the images of failing seeds")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    if not os.path.isfile(program):
        print(f"no program at {program}")
        print("0 passed, 1 failed")
        return 1
    seeds = options.seed or list(range(options.seeds))
    base = tempfile.mkdtemp(prefix="tilewright-rerun-")
    passed = failed = 0
    try:
        for seed in seeds:
            problems = []
            for store in ("reg", "hive"):
                work = os.path.join(base, f"seed{seed}.{store}")
                os.mkdir(work)
                try:
                    found = play(program, seed, work, store)
                except subprocess.TimeoutExpired as error:
                    found = [f"timed out: {' '.join(map(str, error.cmd))}"]
                except OSError as error:
                    found = [f"cannot play the image: {error}"]
                problems += [f"[{store}] {problem}" for problem in found]
                if not found or not options.keep:
                    shutil.rmtree(work, ignore_errors=True)
            if problems:
                failed += 1
                print(f"FAIL seed {seed} (rerun with --seed {seed})")
                for problem in problems:
                    print("  " + problem.replace("\n", "\n  "))
            else:
                passed += 1
            sys.stdout.flush()
    finally:
        if options.keep:
            print(f"images of failing seeds kept in {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
