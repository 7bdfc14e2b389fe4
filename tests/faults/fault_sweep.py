#!/usr/bin/env python3
"""Fails, and kills, every platform call that a default-mode, an HDIWRITE and a MUTINAME run make.

    fault_sweep.py --program PATH [--mode default|hdiwrite|mutiname ...] [--how fail,diskfull,kill]
                   [--store reg|hive ...] [--sample N] [--ntfs-metadata] [--keep]
    fault_sweep.py --build windows --program tilewright_faults.exe --shipped Tilewright.exe
                   [--mode ...] [--how ...] [--sample N] [--other-sample N]
                   [--kill-every-call MODE ...] [--keep]

PATH is tilewright_faults, the program built with failure points (TILEWRIGHT_FAULT,
TILEWRIGHT_FAULT_COUNT). For each mode a small image is made: an answer file with a StartTiles
section inside the oobeSystem Shell-Setup component (its old regional override for CA, a region no
add-on tile names), a registry with the 30 slot keys under SVDEn (as HKLM.reg, or as the image's
own hive Windows\\System32\\config\\SOFTWARE made by the tests' helper; --store picks, both by
default), shortcuts and a configuration logging to C:\\Logs. The default mode's image holds four
add-on tiles (a wide and a square Modern tile, two Desktop tiles) for the regions ALL, US and DE,
slot values in the registry that fill free slots of the answer file's layout, and odd numbers of
tiles, so that balancing moves a tile and adds the backup item: a run over its own result shows.
MUTINAME's image renames Support to Kundendienst, and Reader to Viewer by one description file,
then Viewer to Betrachter by a later one (listing order ignores letter case: "a-" before "B-"),
with registry values naming Reader and Viewer at two depths below SVDEn and one in a key with
subkeys, which no rename follows.

A clean run counts the calls of each operation and gives the expected result; then the run is
repeated on a fresh copy of the image once for every call, that call failing ("fail"), failing as
a full disk ("diskfull") or killing the program ("kill"). The clean run must end with exit code 0,
leave no record (and nothing of a run's state beside the program, in Tools), and (MUTINAME)
leave every shortcut at its last name with the registry following; a second run on what it left
changes nothing. After each run of the sweep:

- the answer file is byte for byte its old content or the clean run's new content;
- the registry store parses (a hive is read back with hivexregedit), no key comes or goes, and
  each value is as before or as the clean run left it (MUTINAME: or naming a name its shortcut
  took on the way); the slot values of the default mode are cleared only when the answer file is
  new;
- exit codes: the default mode gives 1 whenever the answer file did not receive its new
  content, 4 when it did but a slot value is left in the registry (the log saying so), 0 only
  when the answer file is new and the registry layout cleared; HDIWRITE gives 0 only when the
  registry holds the clean run's values, MUTINAME only when the shortcuts and the registry agree
  (every value that follows a rename names the place its shortcut is); a run that could not save
  its registry changes ends with 5 and leaves every registry value as before; and a run that fails
  writes the one line on standard error that names its mode, its exit code and its log;
- after a run that was not killed, no new file that did not take its place (a ".*.tilewright-new"
  file) is left anywhere in the image, nor anything named unattend.* beside the program (the
  copies an earlier version kept there, which a run deletes), nor a lock or record there;
  ProgramData\\Tilewright\\Tilewright.pending only after a run that changed something and then
  failed (exit code other than 0), or that did its work but could not delete the record (its log
  says so, and the next run finishes it);
- MUTINAME: each shortcut is at exactly one of its names with its bytes, and a registry value that
  changed names a later name of its shortcut, one the shortcut has reached;
- after a kill, and after a failure that left the image otherwise than it was, a clean run of the
  same mode on what is left ends with the clean run's exit code and leaves the image as the clean
  run left it: every file name below the image and every file's bytes (the answer file, the
  backup Windows\\Panther\\unattend.save.xml, HKLM.reg, the shortcuts;
  the hive as hivexregedit --export shows it), the log alone excepted. The one allowance: a
  failed run that replaced the answer file without a backup leaves none to make (the old content
  is gone), so the backup is then not looked for.

With --sample N only every Nth call of each operation is failed or killed (its first and last
always). With --ntfs-metadata the sweep runs on an NTFS volume mounted with ntfs-3g (TMPDIR lies
there): the answer file, the registry store and the shortcuts get a security descriptor that only
SYSTEM and the administrators may open, attributes, a creation time and a named stream of their
own, and after every run that was not killed and every rerun, each of them (found by its stream,
wherever a rename took it) holds all of it byte for byte, and a backup of the answer file holds
the answer file's security descriptor and attributes.

With --build windows the sweep runs the Windows build under Wine (tests/faults/wine_image.py):
one prefix and one wineserver for the whole sweep, the image in its drive_c, the registry Wine's
(read below SVDEn with regedit /E), the failure points those of the Windows layer (its calls,
failing as "fail", "diskfull" or "denied", ended by "kill", and ReplaceFileW's partial failures
"removereplaced", "movereplacement" and "movereplacement2"), the reruns made by the shipped
Tilewright.exe. The same checks hold, but for standard error, which a Windows run leaves empty,
and the saving of the registry, which Windows does at each call (no exit code 5); a run may also
end with exit code 1 when it could not take the image's lock (its log says so, nothing changed),
and must not call the answer file not well-formed when the XML parser failed. A run that failed
or was cut off and changed nothing but its lock file and log is not rerun. With --other-sample N
the ways other than "kill" fail only every Nth call of each operation (its first and last
always); --kill-every-call MODE kills every call of that mode whatever --sample says.

Prints the calls per operation of each mode, per mode and way how many points held and how long
they took, and ends with the line "N passed, M failed" (one point per run checked) and the time
of the whole sweep.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import hive_file  # noqa: E402
import ntfs_metadata  # noqa: E402
import registry_file  # noqa: E402
import wine_image  # noqa: E402

OPERATIONS = ("Open", "Create", "Write", "Flush", "Rename", "Delete", "RegistryOpen",
              "RegistrySet", "RegistryDelete", "RegistrySave", "RegistryReadBack")
HOWS = ("fail", "diskfull", "kill")
MODES = ("default", "hdiwrite", "mutiname")
STORES = ("reg", "hive")
# The exit code of a run ended at a failure point: SIGKILL on the host.
KILLED = -9
EXIT_REGISTRY_NOT_SAVED = 5
ARGUMENTS = {"default": [], "hdiwrite": ["HDIWRITE"], "mutiname": ["MUTINAME"]}
RUN_TIMEOUT = 60
# Set by --ntfs-metadata: the images lie on an NTFS volume and their files' metadata is checked.
NTFS = {"metadata": False}
# The named stream that marks each file whose metadata is checked: the file, wherever it is.
MARK = "user.Zone.Identifier"

SVDEN = registry_file.SVDEN_KEY
ANSWER = "Windows/Panther/unattend.xml"
BACKUP = "Windows/Panther/unattend.save.xml"
REGISTRY = {"reg": "HKLM.reg", "hive": "Windows/System32/config/SOFTWARE",
            # The Windows build's registry is Wine's; the image's state names its export so.
            "wine": "(registry below SVDEn, regedit /E)"}
PROGRAM = "Tools/tilewright"
# The program the reruns use: on the native build the same, on Windows the shipped Tilewright.exe.
SHIPPED = "Tools/tilewright"
LOG = "Logs/Tilewright.log"
# The image's state folder holds a run's record of a commit under way, and the lock a run holds
# while it works, its file emptied at the end and left in place.
PENDING = "ProgramData/Tilewright/Tilewright.pending"
LOCK = "ProgramData/Tilewright/Tilewright.lock"
# Where an earlier version kept a run's state, beside the program: no run leaves anything there.
BESIDE_PROGRAM = ("Tools/Tilewright.pending", "Tools/Tilewright.done", "Tools/Tilewright.lock")
LANGUAGE = "de_DE.UTF-8"  # MutiName key de-DE

SHORTCUT_FOLDER = "Shortcuts/Desktop Apps/"
SUPPORT_BYTES = b"L\x00\x00\x00\x01\x14\x02\x00 shortcut to the support program"
READER_BYTES = b"L\x00\x00\x00\x01\x14\x02\x00 shortcut to the document reader"
# The shortcuts that MUTINAME renames, each with the names it takes one after the other in its
# folder, and its bytes: Support by one description file, Reader by two, the later one renaming
# the name that the earlier one gives.
SHORTCUTS = (
    (("Support", "Kundendienst"), SUPPORT_BYTES),
    (("Reader", "Viewer", "Betrachter"), READER_BYTES),
)


def shortcut_path(name):
    """The shortcut's path below the image."""
    return SHORTCUT_FOLDER + name + ".lnk"


def windows_path(relative):
    return "C:\\" + relative.replace("/", "\\")


# ---------------------------------------------------------------------------------------------
# The image

BOM = "\ufeff"

CONFIG = """\
; configuration of the fault sweep's image
[Path]
LogPath=C:\\Logs
TilesDataPath=C:\\Tiles

[Default]
WideTile1=Contoso.News_8wekyb3d8bbwe!App
WideTile2=Contoso.Weather_8wekyb3d8bbwe!App
SquareTile1=Contoso.Store_8wekyb3d8bbwe!App
SquareTile2=Contoso.Music_8wekyb3d8bbwe!App
SquareTile5=Contoso.Video_8wekyb3d8bbwe!App
SquareOrDesktopTile1=C:\\Shortcuts\\Paint.lnk

[Requirement]
AppIdOrPath1=Contoso.Store_8wekyb3d8bbwe!App

[OnlySupportSquare]
AppIdOrPath1=Contoso.Video_8wekyb3d8bbwe!App

[BackupItem]
AppIdOrPath=C:\\Shortcuts\\Calculator.lnk
"""

SUPPORT_TILE = """\
[TileInfo]
Type=Desktop
AppIdOrPath=C:\\Shortcuts\\Desktop Apps\\Support.lnk
SortScore=10
SupportMuti=TRUE

[MutiName]
de-DE=Kundendienst
fr-FR=Assistance
"""

PHOTOS_TILE = """\
[TileInfo]
Type=Modern
AppIdOrPath=Fabrikam.Photos_1a2b3c!App
DefaultSize=Wide
SortScore=20
"""

# Add-on tiles of the default mode (and of HDIWRITE, which reads none): a Modern wide tile and a
# Desktop tile for every region, a Modern square tile for US, a Desktop tile for DE.
DEFAULT_TILES = {
    "10-Photos.ini": PHOTOS_TILE,
    "20-Support.ini": SUPPORT_TILE,
    "30-Maps.ini": """\
[TileInfo]
Type=Modern
AppIdOrPath=Fabrikam.Maps_9z8y7x!App
DefaultSize=Square
SortScore=5

[SupportRegion]
Region1=US
""",
    "40-Atlas.ini": """\
[TileInfo]
Type=Desktop
AppIdOrPath=C:\\Shortcuts\\Desktop Apps\\Atlas.lnk
SortScore=15

[SupportRegion]
Region1=DE
""",
}

# MUTINAME's description files: Support renamed by one; Reader renamed to Viewer by "a-Reader.ini",
# then Viewer to Betrachter by "B-Viewer.ini", which the listing puts after it (letter case
# ignored; by byte values "B-" would come first and the chain would break).
MUTINAME_TILES = {
    "10-Photos.ini": PHOTOS_TILE,
    "20-Support.ini": SUPPORT_TILE,
    "a-Reader.ini": """\
[TileInfo]
Type=Desktop
AppIdOrPath=C:\\Shortcuts\\Desktop Apps\\Reader.lnk
SortScore=8
SupportMuti=TRUE

[MutiName]
de-DE=Viewer
en-US=Reader
""",
    "B-Viewer.ini": """\
[TileInfo]
Type=Desktop
AppIdOrPath=C:\\Shortcuts\\Desktop Apps\\Viewer.lnk
SortScore=7
SupportMuti=TRUE

[MutiName]
de-DE=Betrachter
""",
}

TILES = {"default": DEFAULT_TILES, "hdiwrite": DEFAULT_TILES, "mutiname": MUTINAME_TILES}

COMPONENT_ATTRIBUTES = ('processorArchitecture="amd64" publicKeyToken="31bf3856ad364e35" '
                        'language="neutral" versionScope="nonSxS"')

ANSWER_TEXT = BOM + f"""\
<?xml version="1.0" encoding="utf-8"?>
<unattend xmlns="urn:schemas-microsoft-com:unattend">
    <settings pass="auditSystem">
        <component name="Microsoft-Windows-Shell-Setup" {COMPONENT_ATTRIBUTES}>
            <ComputerName>*</ComputerName>
        </component>
    </settings>
    <settings pass="oobeSystem">
        <component name="Microsoft-Windows-International-Core" {COMPONENT_ATTRIBUTES}>
            <UILanguage>de-DE</UILanguage>
        </component>
        <component name="Microsoft-Windows-Shell-Setup" {COMPONENT_ATTRIBUTES}>
\t\t\t<StartTiles>
\t\t\t\t<WideTiles>
\t\t\t\t\t<WideTile1>
\t\t\t\t\t\t<AppId>Contoso.Mail_8wekyb3d8bbwe!App</AppId>
\t\t\t\t\t</WideTile1>
\t\t\t\t</WideTiles>
\t\t\t\t<SquareTiles>
\t\t\t\t\t<SquareTile1>
\t\t\t\t\t\t<AppId>Contoso.Store_8wekyb3d8bbwe!App</AppId>
\t\t\t\t\t</SquareTile1>
\t\t\t\t\t<SquareOrDesktopTile1>
\t\t\t\t\t\t<AppIdOrPath>C:\\Program Files\\Tom &amp; Jerry\\Cartoons.lnk</AppIdOrPath>
\t\t\t\t\t</SquareOrDesktopTile1>
\t\t\t\t</SquareTiles>
\t\t\t\t<RegionalOverrides>
\t\t\t\t\t<RegionalOverride>
\t\t\t\t\t\t<Order>01</Order>
\t\t\t\t\t\t<Regions>
\t\t\t\t\t\t\t<Region>
\t\t\t\t\t\t\t\t<Key>1</Key>
\t\t\t\t\t\t\t\t<CountryOrRegionID>CA</CountryOrRegionID>
\t\t\t\t\t\t\t</Region>
\t\t\t\t\t\t</Regions>
\t\t\t\t\t\t<WideTiles>
\t\t\t\t\t\t\t<WideTile1>
\t\t\t\t\t\t\t\t<AppId>Contoso.Mail_8wekyb3d8bbwe!App</AppId>
\t\t\t\t\t\t\t</WideTile1>
\t\t\t\t\t\t</WideTiles>
\t\t\t\t\t\t<SquareTiles>
\t\t\t\t\t\t\t<SquareTile1>
\t\t\t\t\t\t\t\t<AppId>Contoso.Store_8wekyb3d8bbwe!App</AppId>
\t\t\t\t\t\t\t</SquareTile1>
\t\t\t\t\t\t\t<SquareTile2>
\t\t\t\t\t\t\t\t<AppId>Fabrikam.Maps_9z8y7x!App</AppId>
\t\t\t\t\t\t\t</SquareTile2>
\t\t\t\t\t\t</SquareTiles>
\t\t\t\t\t</RegionalOverride>
\t\t\t\t</RegionalOverrides>
\t\t\t</StartTiles>
            <OOBE>
                <HideEULAPage>true</HideEULAPage>
            </OOBE>
        </component>
    </settings>
</unattend>
""".replace("\n", "\r\n")

# Slot values of the registry before the run, by key below SVDEn.
REGISTRY_SLOTS = {
    "WideTiles\\WideTile2": ("AppId", "Contoso.Weather_8wekyb3d8bbwe!App"),
    "SquareTiles\\SquareTile3": ("AppId", "Contoso.Calendar_8wekyb3d8bbwe!App"),
    "SquareTiles\\SquareTile4": ("AppId", "Contoso.People_8wekyb3d8bbwe!App"),
    "SquareTiles\\SquareOrDesktopTile2":
        ("AppIdOrPath", "C:\\Shortcuts\\Desktop Apps\\Support.lnk"),
    "SquareTiles\\SquareOrDesktopTile3":
        ("AppIdOrPath", "c:\\shortcuts\\desktop apps\\support.lnk"),
    "SquareTiles\\SquareOrDesktopTile4": ("AppIdOrPath", "C:\\Shortcuts\\Paint.lnk"),
}

# MUTINAME's image also names Reader and Viewer, in slot keys (two below SVDEn) and in keys three
# below; the value of Extra\Chain, a key with subkeys, follows no rename.
MUTINAME_SLOTS = {
    "SquareTiles\\SquareOrDesktopTile5":
        ("AppIdOrPath", "C:\\Shortcuts\\Desktop Apps\\Reader.lnk"),
    "SquareTiles\\SquareOrDesktopTile6":
        ("AppIdOrPath", "c:\\shortcuts\\desktop apps\\VIEWER.LNK"),
}
MUTINAME_KEYS = {
    "Extra\\Chain": ("AppIdOrPath", "C:\\Shortcuts\\Desktop Apps\\Reader.lnk"),
    "Extra\\Chain\\Older": ("AppIdOrPath", "c:\\Shortcuts\\Desktop Apps\\reader.lnk"),
    "Extra\\Chain\\Newer": ("AppIdOrPath", "C:\\Shortcuts\\Desktop Apps\\Viewer.lnk"),
}


def slot_keys():
    keys = [f"WideTiles\\WideTile{n}" for n in range(1, 7)]
    keys += [f"SquareTiles\\SquareTile{n}" for n in range(1, 13)]
    keys += [f"SquareTiles\\SquareOrDesktopTile{n}" for n in range(1, 13)]
    return keys


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def registry_text(mode):
    lines = ["Windows Registry Editor Version 5.00", ""]

    def key(path, values=()):
        lines.append(f"[HKEY_LOCAL_MACHINE\\{path}]")
        for name, text in values:
            lines.append(f"{reg_string(name)}={reg_string(text)}")
        lines.append("")

    slots = dict(REGISTRY_SLOTS)
    if mode == "mutiname":
        slots.update(MUTINAME_SLOTS)
    explorer = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer"
    key(explorer, [("ShellState", "kept as it is")])
    key(explorer + "\\SVDEn")
    key(explorer + "\\SVDEn\\WideTiles")
    key(explorer + "\\SVDEn\\SquareTiles")
    for below in slot_keys():
        slot = slots.get(below)
        key(explorer + "\\SVDEn\\" + below, [slot] if slot else [])
    # A deeper key that names the shortcut too, for the MUTINAME walk.
    key(explorer + "\\SVDEn\\Extra\\Deeper",
        [("AppIdOrPath", "C:\\Shortcuts\\Desktop Apps\\Support.lnk")])
    if mode == "mutiname":
        for below, value in MUTINAME_KEYS.items():
            key(explorer + "\\SVDEn\\" + below, [value])
    return "\r\n".join(lines) + "\r\n"


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_image(folder, program, store, mode):
    write_file(os.path.join(folder, "Tools", "Tilewright.ini"),
               CONFIG.replace("\n", "\r\n").encode())
    for name, text in TILES[mode].items():
        write_file(os.path.join(folder, "Tiles", name), text.replace("\n", "\r\n").encode())
    write_file(os.path.join(folder, ANSWER), ANSWER_TEXT.encode("utf-8"))
    if store == "wine":
        # Wine's registry is seeded from this file, kept beside the template, at each reset.
        write_file(registry_seed(folder), registry_text(mode).encode("utf-8"))
        for source, relative in ((program, PROGRAM), (WINDOWS["shipped"], SHIPPED)):
            write_file(os.path.join(folder, relative), read_bytes(source))
        os.makedirs(os.path.join(folder, "Logs"))
        write_file(os.path.join(folder, shortcut_path("Support")), SUPPORT_BYTES)
        if mode == "mutiname":
            write_file(os.path.join(folder, shortcut_path("Reader")), READER_BYTES)
        return
    registry = os.path.join(folder, REGISTRY[store])
    write_file(registry, b"\xff\xfe" + registry_text(mode).encode("utf-16-le"))
    if store == "hive":
        # The image's own hive: found by the program without TILEWRIGHT_REGISTRY.
        source = os.path.join(folder, "source.reg")
        os.rename(registry, source)
        hive_file.make_hive(registry, source)
        os.remove(source)
    write_file(os.path.join(folder, shortcut_path("Support")), SUPPORT_BYTES)
    if mode == "mutiname":
        write_file(os.path.join(folder, shortcut_path("Reader")), READER_BYTES)
    os.makedirs(os.path.join(folder, "Logs"))
    shutil.copy2(program, os.path.join(folder, PROGRAM))
    if NTFS["metadata"]:
        marked = [ANSWER, REGISTRY[store], shortcut_path("Support")]
        if mode == "mutiname":
            marked.append(shortcut_path("Reader"))
        for relative in marked:
            ntfs_metadata.give_private_metadata(
                os.path.join(folder, relative),
                stream=f"[ZoneTransfer]\r\nZoneId=3\r\n; {relative}\r\n".encode())


def registry_seed(template):
    """The .reg text of the Windows build's image, beside its template."""
    return template.rstrip("/") + ".reg"


# The Windows build: the Wine prefix of the whole sweep (a wine_image.WineImage), the shipped
# Tilewright.exe, and the export of each template's registry as seeded.
WINDOWS = {"wine": None, "shipped": None, "seeded": {}}


def copy_image(template, target):
    """A fresh copy of the template; the program is linked, not copied, when the volume allows.
    On the Windows build target is drive_c of the sweep's prefix: the image's files are put back
    and Wine's registry below SVDEn is seeded again when a run changed it."""
    wine = WINDOWS["wine"]
    if wine is not None:
        wine.reset_files(template)
        seeded = WINDOWS["seeded"].get(template)
        if seeded is None or wine.registry_now != seeded:
            with open(registry_seed(template), encoding="utf-8") as f:
                if not wine.reset_registry(f.read(), seeded):
                    raise RuntimeError("Wine's regedit does not seed the registry as before")
            if seeded is None:
                WINDOWS["seeded"][template] = wine.export_svden()
            wine.registry_now = WINDOWS["seeded"][template]
        return
    if os.path.exists(target):
        shutil.rmtree(target)

    def copy(source, destination):
        if os.path.basename(source) == os.path.basename(PROGRAM):
            try:
                os.link(source, destination)
                return destination
            except OSError:
                pass
        copied = shutil.copy2(source, destination)
        if NTFS["metadata"]:
            # shutil copies the attributes a file system lists; NTFS keeps three it does not.
            ntfs_metadata.copy_metadata(source, destination)
        return copied

    shutil.copytree(template, target, copy_function=copy)


# ---------------------------------------------------------------------------------------------
# Running and looking at an image

class Outcome:
    """What one run left: exit code, files, registry, counts."""

    def __init__(self, image, store, returncode, count_file):
        self.returncode = returncode
        self.answer = read_bytes(os.path.join(image, ANSWER))
        self.files = {}
        for root, folders, names in os.walk(image):
            for name in names:
                relative = os.path.relpath(os.path.join(root, name), image).replace(os.sep, "/")
                if store != "wine" or not wine_image.own_path(relative):
                    self.files[relative] = os.path.join(root, name)
            if store == "wine":
                # Wine's own folders are not the image's; the folders that hold the image's
                # (Windows\Panther, ProgramData\Tilewright) are walked.
                relative = os.path.relpath(root, image).replace(os.sep, "/")
                folders[:] = [f for f in folders
                              if not wine_image.own_path(f if relative == "." else
                                                         relative + "/" + f) or
                              f.lower() in ("windows", "programdata") and relative == "."]
        self.registry_error = None
        self.values = None
        self.keys = None
        registry_path = os.path.join(image, REGISTRY[store])
        # The image as the rerun checks compare it: every file but the log by its bytes (a big
        # one by its digest), the hive by what hivexregedit --export makes of it.
        self.state = {}
        for relative, path in self.files.items():
            if relative != LOG and not (store == "hive" and relative == REGISTRY[store]):
                self.state[relative] = file_content(path)
        try:
            if store == "wine":
                wine = WINDOWS["wine"]
                export = wine.registry_now
                if export is None or not registry_untouched(count_file):
                    export = wine.export_svden()
                    wine.registry_now = export
                self.state[REGISTRY[store]] = export
                registry = registry_file.parse_reg_text(registry_file.decode_reg_bytes(export),
                                                        "the export of SVDEn")
            elif store == "hive":
                export, registry = read_hive(registry_path)
                if REGISTRY[store] in self.files:
                    self.state[REGISTRY[store]] = export
                if isinstance(registry, Exception):
                    raise registry
            else:
                registry = registry_file.parse_reg_file(registry_path)
            self.keys = set(registry.keys)
            self.values = {}
            for folded, (_, key_values) in registry.keys.items():
                for folded_name, (_, value_type, data) in key_values.items():
                    self.values[(folded, folded_name)] = (value_type, data)
        except (OSError, registry_file.RegFileError) as error:
            self.registry_error = str(error)
        self.counts = {}
        self.fired = []
        for line in (read_bytes(count_file) or b"").decode().splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] in OPERATIONS:
                self.counts[parts[0]] = int(parts[1])
            elif len(parts) == 4 and parts[0] == "fired":
                self.fired.append((parts[1], int(parts[2]), parts[3]))
        self.log = (read_bytes(os.path.join(image, LOG)) or b"").decode("utf-8", "replace")
        self.stderr = ""
        # The marked files' metadata, by their mark: a list of (file, metadata) for each.
        self.metadata = {}
        if NTFS["metadata"]:
            for relative, path in self.files.items():
                found = ntfs_metadata.metadata(path)
                if MARK in found:
                    self.metadata.setdefault(found[MARK], []).append((relative, found))
            self.answer_metadata, self.backup_metadata = (
                ntfs_metadata.metadata(self.files[relative]) if relative in self.files else None
                for relative in (ANSWER, BACKUP))

    def stray_files(self):
        """Files a run must not leave: any file named ".*.tilewright-new", and anything named
        unattend.* beside the program (an earlier version's copies, which a run deletes)."""
        stray = []
        for relative in self.files:
            folder, name = os.path.split(relative)
            if folder == "Tools" and name.lower().startswith("unattend."):
                stray.append(relative)
            elif name.endswith((".tilewright-new", ".tilewright-old")):
                stray.append(relative)
        return sorted(stray)


# What hivexregedit made of each hive content seen so far: its export text (None when it could
# not read the hive) and the keys and values read from it (or the error). Most runs leave the hive
# as it was.
HIVES_READ = {}


def registry_untouched(count_file):
    """Whether the Windows build's run, by the calls its failure points counted (written at a
    kill too), made no registry call that writes: Wine's registry is then as the last export or
    seeding left it, and need not be exported again."""
    counts = {}
    for line in (read_bytes(count_file) or b"").decode().splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in OPERATIONS:
            counts[parts[0]] = int(parts[1])
    writers = ("RegSetValueEx", "RegDeleteValue")
    return all(name in counts for name in writers) and not any(counts[n] for n in writers)


def read_hive(path):
    """(export text, registry or RegFileError) of the hive as hivexregedit --export gives it."""
    digest = hashlib.sha256(read_bytes(path) or b"").hexdigest()
    if digest not in HIVES_READ:
        try:
            export = hive_file.export_reg(path)
        except subprocess.CalledProcessError as error:
            HIVES_READ[digest] = (None, registry_file.RegFileError(
                "hivexregedit cannot read the hive: " +
                error.stderr.decode("utf-8", "replace").strip()))
        else:
            try:
                HIVES_READ[digest] = (export, registry_file.parse_reg_text(export, path))
            except registry_file.RegFileError as error:
                HIVES_READ[digest] = (export, error)
    return HIVES_READ[digest]


def read_bytes(path):
    if path is None:
        return None
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


# Digests of big files (the program, linked into every image) by what os.stat says of them.
BIG_FILE = 1 << 20
DIGESTS = {}


def file_content(path):
    """The file's bytes; for a big file its SHA-256, computed once per file version."""
    try:
        status = os.stat(path)
    except OSError:
        return None
    if status.st_size < BIG_FILE:
        return read_bytes(path)
    key = (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns)
    if key not in DIGESTS:
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        DIGESTS[key] = ("sha256", digest.hexdigest())
    return DIGESTS[key]


MODE_NAMES = {"default": "default mode", "hdiwrite": "HDIWRITE", "mutiname": "MUTINAME"}


def expected_stderr(image, mode, returncode):
    """The line a run of the native build writes on standard error: none on success (and none
    ever from the Windows build, a program without a console)."""
    if returncode == 0 or WINDOWS["wine"] is not None:
        return ""
    log = os.path.join(image, "Logs", "Tilewright.log")
    return f"tilewright: {MODE_NAMES[mode]} failed (exit {returncode}); see {log}\n"


def run_program(image, store, mode, fault=None, count_file=None, echo_errors=True,
                shipped=False):
    if store == "wine":
        return run_windows_program(image, store, mode, fault, count_file, echo_errors, shipped)
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("TILEWRIGHT_", "LC_", "LANG"))}
    env["TILEWRIGHT_IMAGE"] = image
    env["LANG"] = LANGUAGE
    if fault:
        env["TILEWRIGHT_FAULT"] = fault
    if count_file:
        if os.path.exists(count_file):
            os.remove(count_file)
        env["TILEWRIGHT_FAULT_COUNT"] = count_file
    completed = subprocess.run([os.path.join(image, PROGRAM)] + ARGUMENTS[mode], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    outcome = Outcome(image, store, completed.returncode, count_file)
    outcome.stderr = completed.stderr.decode("utf-8", "replace")
    if outcome.stderr and echo_errors and outcome.stderr != expected_stderr(
            image, mode, completed.returncode):
        sys.stderr.write(outcome.stderr)
    return outcome


def run_windows_program(image, store, mode, fault, count_file, echo_errors, shipped):
    """A run of the Windows build under the sweep's Wine server: the program with failure
    points, or (shipped) Tilewright.exe."""
    extra = {"TILEWRIGHT_FAULT": fault or ""}
    if count_file:
        if os.path.exists(count_file):
            os.remove(count_file)
        extra["TILEWRIGHT_FAULT_COUNT"] = wine_image.windows_host_path(count_file)
    program = SHIPPED if shipped else PROGRAM
    returncode, stderr = WINDOWS["wine"].run(os.path.basename(program), ARGUMENTS[mode], extra,
                                             RUN_TIMEOUT)
    outcome = Outcome(image, store, returncode, count_file)
    outcome.stderr = stderr
    if stderr and echo_errors:
        sys.stderr.write(stderr)
    return outcome


def slot_value_keys():
    """(folded key, folded value name) of the 30 slot values."""
    result = []
    for below in slot_keys():
        name = "AppIdOrPath" if "SquareOrDesktopTile" in below else "AppId"
        result.append((registry_file.fold(SVDEN + "\\" + below), registry_file.fold(name)))
    return result


# ---------------------------------------------------------------------------------------------
# Comparing images

def content_lines(content):
    """The lines of a file's content (bytes, or an export's text), or None for a digest."""
    if isinstance(content, str):
        text = content
    elif isinstance(content, bytes):
        if content.startswith(b"\xff\xfe"):
            text = content[2:].decode("utf-16-le", "replace")
        else:
            text = content.decode("utf-8", "replace")
    else:
        return None
    return text.replace("\r\n", "\n").split("\n")


def element_path(lines):
    """The XML elements open after these lines, from StartTiles on when it is open; a
    RegionalOverride is named with its regions once they are read."""
    stack = []
    for line in lines:
        text = line.strip().lstrip(BOM)
        if text.startswith("</"):
            if stack:
                stack.pop()
        elif text.startswith("<") and not text.startswith(("<?", "<!")):
            name = text[1:].split(">")[0].split()[0].rstrip("/")
            if text.startswith("<CountryOrRegionID>"):
                region = text[len("<CountryOrRegionID>"):].split("<")[0]
                for index in range(len(stack) - 1, -1, -1):
                    if stack[index] == "RegionalOverride":
                        stack[index] += " " + region
                        break
                    if stack[index].startswith("RegionalOverride "):
                        stack[index] += "," + region
                        break
            if "</" not in text and not text.endswith("/>"):
                stack.append(name)
    if "StartTiles" in stack:
        stack = stack[stack.index("StartTiles"):]
    return "/".join(stack)


def shown(line):
    if line is None:
        return "(no line)"
    line = line.strip()
    return repr(line if len(line) <= 90 else line[:87] + "...")


def first_difference(expected, actual):
    """Where two contents first differ, as text for a problem line ("" for digests)."""
    a, b = content_lines(expected), content_lines(actual)
    if a is None or b is None:
        return ""
    for number in range(max(len(a), len(b))):
        x = a[number] if number < len(a) else None
        y = b[number] if number < len(b) else None
        if x != y:
            inside = element_path(a[:number])
            return (f": first at line {number + 1}" + (f" (in {inside})" if inside else "") +
                    f", {shown(y)} where the clean run's has {shown(x)}")
    return " (in line ends or encoding)"


def state_differences(expected, actual, skip=()):
    """What differs between two images' states, as problem lines."""
    differences = []
    missing = sorted(set(expected) - set(actual) - set(skip))
    extra = sorted(set(actual) - set(expected) - set(skip))
    if missing:
        differences.append("missing, though the clean run left it: " + ", ".join(missing))
    if extra:
        differences.append("present, though the clean run did not leave it: " + ", ".join(extra))
    for relative in sorted(set(expected) & set(actual) - set(skip)):
        if expected[relative] != actual[relative]:
            differences.append(f"{relative} differs from the clean run's" +
                               first_difference(expected[relative], actual[relative]))
    return differences


def unchanged_but_lock(old, after):
    """Whether the run left the image as it found it, its lock file (and the log) apart."""
    def kept(state):
        return {relative: content for relative, content in state.items() if relative != LOCK}
    return kept(old.state) == kept(after.state)


def changed_something(old, after):
    """Whether the run left the image otherwise than it found it, the log, the records, the lock
    file and new files that did not take their place apart (the backup counts)."""
    def kept(state):
        return {relative: content for relative, content in state.items()
                if relative not in (PENDING, LOCK) and
                not relative.endswith(".tilewright-new")}
    return kept(old.state) != kept(after.state)


# ---------------------------------------------------------------------------------------------
# The invariants

def check_registry_common(before, after, problems):
    if after.registry_error:
        problems.append(f"the registry file does not parse: {after.registry_error}")
        return False
    if after.keys != before.keys:
        problems.append("registry keys came or went: " +
                        ", ".join(sorted(after.keys.symmetric_difference(before.keys))))
    return True


def changed_values(before, after):
    names = set(before.values) | set(after.values)
    return sorted(n for n in names if before.values.get(n) != after.values.get(n))


def split_section(answer):
    """The lines of the answer file outside its StartTiles section, and the section's lines."""
    outside, section = [], []
    inside = False
    for line in (answer or b"").split(b"\r\n"):
        if b"<StartTiles>" in line:
            inside = True
        (section if inside else outside).append(line)
        if b"</StartTiles>" in line:
            inside = False
    return outside, section


def section_complete(section):
    """One StartTiles element whose elements all open and close on their own lines, in order."""
    open_elements = []
    for line in section:
        text = line.strip(b"\t").decode("utf-8", "replace")
        if text.startswith("</"):
            if not open_elements or open_elements.pop() != text[2:-1]:
                return False
        elif text.startswith("<") and text.endswith(">") and "</" not in text:
            open_elements.append(text[1:-1])
    return (bool(section) and section[0].strip(b"\t") == b"<StartTiles>" and
            section[-1].strip(b"\t") == b"</StartTiles>" and not open_elements)


def answer_is_new(old, clean, after):
    """The clean run's new content, or that content with another complete section (a run whose
    failure changed what it read, a registry value for instance, computes another layout). The
    old content is never new, though its own section is complete and the rest of it is what a
    rewrite leaves."""
    if after.answer == clean.answer:
        return True
    if after.answer == old.answer:
        return False
    outside, section = split_section(after.answer)
    return outside == split_section(clean.answer)[0] and section_complete(section)


CLEARING_FAILED = ("Clearing the registry layout failed; the old layout is still in the "
                   "registry.")
REGISTRY_OPERATIONS = ("RegistryOpen", "RegistrySet", "RegistryDelete")
# The calls that write a file (Tilewright.pending among them), and the ones that rename or delete
# one.
FILE_WRITE_OPERATIONS = ("Create", "Write", "Flush", "Rename")
RENAME_OPERATIONS = ("Rename",)
DELETE_OPERATION = "Delete"
# The calls that saving the registry store makes: a failure there ends the run with exit code 5.
# RegistryReadBack: a hive that does not read back as meant after it was written.
SAVE_OPERATIONS = ("RegistrySave", "Create", "Write", "Flush", "Rename", "RegistryReadBack")


def check_default(old, clean, after, killed, fault, problems):
    answer_new = answer_is_new(old, clean, after)
    if after.answer != old.answer and not answer_new:
        problems.append("the answer file is neither its old nor its complete new content")
    elif after.answer not in (old.answer, clean.answer):
        # A failed read (a slot key that could not be opened) must stop the run, never leave a
        # tile out of the layout.
        problems.append("the answer file holds another layout than the clean run's")
    if check_registry_common(old, after, problems):
        slots = set(slot_value_keys())
        for name in changed_values(old, after):
            if name not in slots or name in after.values:
                problems.append(f"registry value changed otherwise than cleared: {name}")
            elif not answer_new:
                problems.append(f"registry value {name} cleared while the answer file is not new")
    if not killed:
        kept = [n for n in slot_value_keys() if after.values and n in after.values]
        if not answer_new and after.returncode != 1:
            problems.append(f"exit code {after.returncode} although the answer file was not "
                            "written")
        if answer_new and kept and after.returncode not in (4, EXIT_REGISTRY_NOT_SAVED):
            problems.append(f"exit code {after.returncode} although the answer file was written "
                            f"and the registry still holds {kept[0]}")
        if answer_new and not kept and after.returncode != 0 and not (
                after.returncode in (4, EXIT_REGISTRY_NOT_SAVED) and
                fault.split(":")[0] in REGISTRY_OPERATIONS + SAVE_OPERATIONS):
            # A slot key that could not be opened may hold a value for all the run can tell.
            problems.append(f"exit code {after.returncode} although the answer file was written "
                            "and the registry layout cleared")
        if (after.returncode in (4, EXIT_REGISTRY_NOT_SAVED)) != (CLEARING_FAILED in after.log):
            problems.append("the log and the exit code disagree about clearing the registry")
        # (A registry that does not parse is reported by check_registry_common.)
        if after.returncode == 1 and after.values is not None and changed_values(old, after):
            problems.append("the registry was changed by a run that failed")
        check_saved(old, after, problems)


def check_saved(old, after, problems):
    """Exit code 5 says that the registry changes were not saved: then none is kept; exit code 0
    says that they were, and the registry shows some change."""
    if after.returncode == EXIT_REGISTRY_NOT_SAVED and changed_values(old, after):
        problems.append("exit code 5 (registry not saved), but registry values changed")
    if after.returncode == 0 and not changed_values(old, after):
        problems.append("exit code 0, but no registry change was kept")


def check_hdiwrite(old, clean, after, killed, fault, problems):
    if after.answer != old.answer:
        problems.append("HDIWRITE changed the answer file")
    if check_registry_common(old, after, problems):
        for name in changed_values(old, after):
            if after.values.get(name) != clean.values.get(name):
                problems.append(f"registry value {name} is neither as before nor as written")
    if not killed:
        written = after.values is not None and after.values == clean.values
        if after.returncode == EXIT_REGISTRY_NOT_SAVED:
            check_saved(old, after, problems)
        else:
            if not written and after.returncode != 1:
                problems.append(f"exit code {after.returncode} although the layout was not "
                                "written in full")
            # A registry call that failed where the clean run changed nothing still fails the
            # run.
            if written and after.returncode != 0 and not (
                    after.returncode == 1 and fault.split(":")[0] in REGISTRY_OPERATIONS):
                problems.append(f"exit code {after.returncode} although the layout was written")


# MUTINAME: where the shortcuts are, and which registry values follow them.

def value_text(entry):
    """The text of a string value's data, or None."""
    if entry is None or entry[0] not in (registry_file.REG_SZ, registry_file.REG_EXPAND_SZ):
        return None
    return entry[1].decode("utf-16-le", "replace").split("\0")[0]


def named_shortcut(text):
    """(shortcut, step) when the text names the path of one of the shortcuts' names, ignoring
    letter case, else None."""
    if text is None:
        return None
    folded = registry_file.fold(text)
    for shortcut, (names, _) in enumerate(SHORTCUTS):
        for step, name in enumerate(names):
            if folded == registry_file.fold(windows_path(shortcut_path(name))):
                return shortcut, step
    return None


def following_values(old):
    """The values that follow a rename: AppIdOrPath in keys below SVDEn that have no subkeys."""
    below = registry_file.fold(SVDEN) + "\\"
    leaves = {key for key in old.keys if key.startswith(below) and
              not any(other.startswith(key + "\\") for other in old.keys)}
    return {(key, name) for key, name in old.values
            if key in leaves and name == registry_file.fold("AppIdOrPath")}


def shortcut_steps(after, problems):
    """For each shortcut the step of the name it bears, None when it is not at exactly one of
    its names; a shortcut found with other bytes is a problem."""
    steps = []
    for names, data in SHORTCUTS:
        at = [step for step, name in enumerate(names) if shortcut_path(name) in after.files]
        if len(at) != 1:
            problems.append(f"the shortcut {names[0]}.lnk is at " +
                            (" and ".join(names[step] + ".lnk" for step in at) if at
                             else "none of its names"))
        for step in at:
            if read_bytes(after.files[shortcut_path(names[step])]) != data:
                problems.append(f"the shortcut at {shortcut_path(names[step])} lost its bytes")
        steps.append(at[0] if len(at) == 1 else None)
    return steps


def registry_follows(old, after, steps):
    """Whether the registry agrees with the shortcuts at these steps: every value that follows
    renames and named a name the shortcut has left behind names the one it bears; every other
    value is as before."""
    if after.values is None or None in steps:
        return False
    following = following_values(old)
    for name in set(old.values) | set(after.values):
        before = old.values.get(name)
        named = named_shortcut(value_text(before)) if name in following else None
        if named is not None and named[1] < steps[named[0]]:
            shortcut, step = named[0], steps[named[0]]
            wanted = windows_path(shortcut_path(SHORTCUTS[shortcut][0][step]))
            now = after.values.get(name)
            if (now is None or now[0] != before[0] or
                    registry_file.fold(value_text(now) or "") != registry_file.fold(wanted)):
                return False
        elif after.values.get(name) != before:
            return False
    return True


def check_mutiname(old, clean, after, killed, fault, problems):
    if after.answer != old.answer:
        problems.append("MUTINAME changed the answer file")
    steps = shortcut_steps(after, problems)
    if check_registry_common(old, after, problems):
        following = following_values(old)
        for name in changed_values(old, after):
            before = old.values.get(name)
            now = after.values.get(name)
            named_before = named_shortcut(value_text(before)) if name in following else None
            named_now = named_shortcut(value_text(now))
            if (clean.values.get(name) == before or named_before is None or named_now is None or
                    named_now[0] != named_before[0] or named_now[1] <= named_before[1] or
                    now[0] != before[0]):
                problems.append(f"registry value {name} is neither as before nor a later name of "
                                "its shortcut")
                continue
            shortcut, step = named_now
            names = SHORTCUTS[shortcut][0]
            if step == len(names) - 1 and now != clean.values.get(name):
                problems.append(f"registry value {name} names the last name otherwise than the "
                                "clean run")
            if steps[shortcut] is not None and step > steps[shortcut]:
                problems.append(f"registry value {name} names {names[step]}.lnk, where no file "
                                "is")
    if not killed:
        # Exit code 0 only when the shortcuts and the registry agree: each value that follows
        # renames names where its shortcut is (all as before when nothing was asked for, as
        # when a description could not be read). Exit code 5: the registry changes were not
        # saved, none is kept.
        agree = registry_follows(old, after, steps)
        if after.returncode not in (0, 1, EXIT_REGISTRY_NOT_SAVED):
            problems.append(f"exit code {after.returncode}, expected 0, 1 or 5")
        elif after.returncode == EXIT_REGISTRY_NOT_SAVED:
            if changed_values(old, after):
                problems.append("exit code 5 (registry not saved), but registry values changed")
        elif after.returncode == 0 and not agree:
            problems.append("exit code 0 although the shortcuts and the registry disagree")
        elif after.returncode == 1 and agree and not (
                fault.split(":")[0] in RENAME_OPERATIONS + REGISTRY_OPERATIONS or
                record_not_written(fault, old, after) or lock_not_taken(old, after)):
            problems.append("exit code 1 although no rename, no registry call and no write of "
                            "the record failed")


def record_not_written(fault, old, after):
    """Whether the failed call may have been one that writes Tilewright.pending, which a commit
    needs before its first change: a file call, the run changed nothing, and its log names the
    record."""
    return (fault.split(":")[0] in FILE_WRITE_OPERATIONS and
            not changed_something(old, after) and windows_path(PENDING) in after.log)


def lock_not_taken(old, after):
    """Whether the run could not take the image's lock (its log says so) and so changed nothing:
    the Windows build counts the lock file's CreateFileW and LockFileEx among its calls."""
    return (f"The lock file {windows_path(LOCK)} could not be made or opened" in after.log and
            not changed_something(old, after))


def check_renames_done(old, clean):
    """The clean MUTINAME run: every shortcut at its last name, every value that follows renames
    and named one of its names names the last, every other value as before."""
    problems = []
    steps = shortcut_steps(clean, problems)
    lasts = [len(names) - 1 for names, _ in SHORTCUTS]
    if steps != lasts:
        problems.append("the shortcuts bear " +
                        ", ".join(f"{names[step]}.lnk" if step is not None else "?"
                                  for (names, _), step in zip(SHORTCUTS, steps)) +
                        ", not " + ", ".join(f"{names[-1]}.lnk" for names, _ in SHORTCUTS))
    elif not registry_follows(old, clean, steps):
        problems.append("the registry values do not all name the shortcuts' last names")
    return problems


# The Windows build's failure points: its calls, the ways they fail, and which of them play the
# parts the checks above name.
WINDOWS_OPERATIONS = ("CreateFileRead", "CreateFileWrite", "ReadFile", "WriteFile",
                      "FlushFileBuffers", "ReplaceFile", "MoveFileEx", "DeleteFile", "LockFileEx",
                      "RegOpenKeyEx", "RegQueryValueEx", "RegSetValueEx", "RegDeleteValue",
                      "RegEnumKey", "XmlRead")
# ReplaceFileW's own partial failures, swept on the replacement alone.
REPLACEMENT_OPERATION = "ReplaceFile"
WINDOWS_REPLACEMENT_HOWS = ("removereplaced", "movereplacement", "movereplacement2")
REPLACEMENT_HOWS = ()
WINDOWS_HOWS = ("fail", "diskfull", "denied", "kill") + WINDOWS_REPLACEMENT_HOWS


def use_windows_build(wine, shipped):
    """The sweep's names and programs for tilewright_faults.exe under Wine."""
    global OPERATIONS, HOWS, STORES, KILLED, PROGRAM, SHIPPED, REPLACEMENT_HOWS
    global REGISTRY_OPERATIONS, SAVE_OPERATIONS, FILE_WRITE_OPERATIONS, RENAME_OPERATIONS
    global DELETE_OPERATION
    OPERATIONS = WINDOWS_OPERATIONS
    HOWS = WINDOWS_HOWS
    REPLACEMENT_HOWS = WINDOWS_REPLACEMENT_HOWS
    STORES = ("wine",)
    KILLED = wine_image.KILLED
    PROGRAM = "Tools/tilewright_faults.exe"
    SHIPPED = "Tools/Tilewright.exe"
    REGISTRY_OPERATIONS = ("RegOpenKeyEx", "RegQueryValueEx", "RegSetValueEx", "RegDeleteValue",
                           "RegEnumKey")
    # Windows keeps each registry change from its call on: there is no save that can fail.
    SAVE_OPERATIONS = ()
    FILE_WRITE_OPERATIONS = ("CreateFileWrite", "WriteFile", "FlushFileBuffers", "MoveFileEx",
                             "ReplaceFile")
    RENAME_OPERATIONS = ("MoveFileEx",)
    DELETE_OPERATION = "DeleteFile"
    WINDOWS["wine"] = wine
    WINDOWS["shipped"] = shipped


CHECKS = {"default": check_default, "hdiwrite": check_hdiwrite, "mutiname": check_mutiname}


def notable(mode, old, clean, after):
    """What a run that held still did differently from the clean run, worth a line in the
    summary."""
    if mode != "mutiname" or after.values is None:
        return None
    steps = shortcut_steps(after, [])
    following = following_values(old)
    for name in following:
        named = named_shortcut(value_text(old.values.get(name)))
        if (named is not None and steps[named[0]] is not None and named[1] < steps[named[0]] and
                after.values.get(name) == old.values.get(name)):
            return "left values naming a name the shortcut had left"
    return None


def beside_program(state):
    """The run state found beside the program."""
    return [name for name in BESIDE_PROGRAM if name in state.files]


def check_records(mode, old, after, problems):
    """The records a run that was not killed may leave: Tilewright.pending in the image's state
    folder only when it changed something and then failed; nothing beside the program."""
    # A run that did its work but could not delete its plan's record says so in its log and
    # leaves the record, which the next run finishes (changing nothing).
    record_failed = f"the record {windows_path(PENDING)} failed" in after.log
    if PENDING in after.files:
        if after.returncode == 0 and not record_failed:
            problems.append(f"{PENDING} left by a run that ended with exit code 0")
        elif not changed_something(old, after):
            problems.append(f"{PENDING} left by a run that changed nothing")
    for name in beside_program(after):
        problems.append(f"{name} left beside the program by a {MODE_NAMES[mode]} run")


def check_rerun(mode, old, clean, after, killed, rerun, problems):
    """A clean run on what a killed or failed run left ends as the clean run did and leaves the
    image as the clean run left it (the log apart)."""
    what = "the rerun after the kill" if killed else "the rerun after the failure"
    if rerun.returncode != clean.returncode:
        problems.append(f"{what} ended with exit code {rerun.returncode}, the clean run with "
                        f"{clean.returncode}; the log ends: " +
                        " | ".join(rerun.log.strip().splitlines()[-4:]))
    if rerun.registry_error:
        problems.append(f"the registry does not parse after {what}: {rerun.registry_error}")
    if PENDING in rerun.files:
        problems.append(f"{what} left {PENDING}")
    skip = []
    if (not killed and mode == "default" and after.answer != old.answer and
            BACKUP not in after.files and BACKUP not in old.files):
        # The answer file was replaced without a backup: its old content, which the backup
        # holds, is gone for good.
        skip.append(BACKUP)
    for difference in state_differences(clean.state, rerun.state, skip):
        problems.append(f"{what}: {difference}")
    if skip and BACKUP in rerun.files:
        problems.append(f"{what} made a backup of the answer file a run had replaced")


def check_metadata(old, after, what, problems):
    """Each marked file is in one place with all of its metadata; a backup of the answer file
    holds the answer file's security descriptor and attributes."""
    if not NTFS["metadata"]:
        return
    for mark, [(relative, before)] in old.metadata.items():
        places = after.metadata.get(mark, [])
        if len(places) != 1:
            problems.append(f"{what}: {relative} is found at {len(places)} places by its stream")
            continue
        now_at, now = places[0]
        for name in sorted(set(before) | set(now)):
            if before.get(name) != now.get(name):
                problems.append(f"{what}: {now_at} does not keep {name} of {relative}")
    if after.backup_metadata is not None and old.answer_metadata is not None:
        for name in (ntfs_metadata.SECURITY, ntfs_metadata.ATTRIBUTES):
            if after.backup_metadata.get(name) != old.answer_metadata.get(name):
                problems.append(f"{what}: the backup does not hold the answer file's {name}")


def deletion_logged(operation, after):
    """A copy may stay only when deleting it was the call that failed, and the log says so."""
    if operation != DELETE_OPERATION or len(after.stray_files()) != 1:
        return False
    name = after.stray_files()[0].replace("/", "\\")
    return f"Deleting C:\\{name} failed (" in after.log


# ---------------------------------------------------------------------------------------------
# The sweep

def check_clean(mode, old, clean, image, store, name, report):
    """What the clean run must leave besides its result, and a second run on that result."""
    problems = []
    if PENDING in clean.files:
        problems.append(f"the clean run left {PENDING}")
    for name in beside_program(clean):
        problems.append(f"the clean {MODE_NAMES[mode]} run left {name} beside the program")
    report.add(f"{name}: the clean run's records", problems)
    if mode == "mutiname":
        report.add(f"{name}: the clean run's renames", check_renames_done(old, clean))

    second = run_program(image, store, mode, shipped=True)
    problems = []
    if second.returncode != 0:
        problems.append(f"the second run ended with exit code {second.returncode}")
    for difference in state_differences(clean.state, second.state):
        problems.append(f"the second run: {difference}")
    report.add(f"{name}: a second run changes nothing", problems)


def sampled(calls, sample):
    """The calls a sweep fails or kills: every one, or every sample-th and the last."""
    return [call for call in range(1, calls + 1)
            if sample <= 1 or (call - 1) % sample == 0 or call == calls]


def sweep_mode(mode, store, program, work, hows, report, sample=1, other_sample=1):
    name = f"{mode} ({store})"
    template = os.path.join(work, mode + "-" + store, "template")
    image = os.path.join(work, mode + "-" + store, "image")
    if WINDOWS["wine"] is not None:
        image = WINDOWS["wine"].drive_c
    count_file = os.path.join(work, mode + "-" + store, "counts.txt")
    make_image(template, program, store, mode)

    copy_image(template, image)
    old = Outcome(image, store, None, None)
    clean = run_program(image, store, mode, count_file=count_file)
    problems = []
    if clean.returncode != 0:
        problems.append(f"the clean run ended with exit code {clean.returncode}")
    if clean.stray_files():
        problems.append("the clean run left " + ", ".join(clean.stray_files()))
    if mode == "default" and clean.answer == old.answer:
        problems.append("the clean run did not change the answer file")
    if mode != "default" and clean.values == old.values:
        problems.append("the clean run did not change the registry")
    check_metadata(old, clean, "the clean run", problems)
    if set(clean.counts) != set(OPERATIONS):
        problems.append("the clean run wrote no call counts; is PATH the program with failure "
                        "points?")
    report.add(f"{name}: clean run", problems)
    if problems:
        return
    check_clean(mode, old, clean, image, store, name, report)

    total = sum(clean.counts.values())
    print(f"{name}: {total} failure points: " +
          ", ".join(f"{op} {clean.counts[op]}" for op in OPERATIONS), flush=True)
    for how in hows:
        held = 0
        reruns = 0
        points = 0
        notes = {}
        started = time.monotonic()
        for operation in OPERATIONS:
            if how in REPLACEMENT_HOWS and operation != REPLACEMENT_OPERATION:
                continue
            for call in sampled(clean.counts[operation],
                                sample if how == "kill" else max(sample, other_sample)):
                points += 1
                fault = f"{operation}:{call}:{how}"
                copy_image(template, image)
                after = run_program(image, store, mode, fault=fault, count_file=count_file)
                killed = how == "kill"
                problems = []
                if killed:
                    if after.returncode != KILLED:
                        problems.append(f"the program was not killed (exit code "
                                        f"{after.returncode}); the log ends: " +
                                        " | ".join(after.log.strip().splitlines()[-4:]))
                    elif store == "wine" and (operation, call, how) not in after.fired:
                        problems.append("the program was not ended at that call")
                elif (operation, call, how) not in after.fired:
                    problems.append("the failure was never injected (the run took another road)")
                elif after.stray_files() and not deletion_logged(operation, after):
                    problems.append("left behind: " + ", ".join(after.stray_files()))
                if not killed:
                    check_records(mode, old, after, problems)
                    check_metadata(old, after, "the run", problems)
                    if operation == "XmlRead" and "not well-formed XML" in after.log:
                        # The parser failed; the answer file is well-formed all the same.
                        problems.append("the log calls the answer file not well-formed when "
                                        "the XML parser failed")
                CHECKS[mode](old, clean, after, killed, fault, problems)
                if not killed and after.stderr != expected_stderr(image, mode, after.returncode):
                    problems.append(f"standard error: {after.stderr!r}, expected "
                                    f"{expected_stderr(image, mode, after.returncode)!r}")
                note = notable(mode, old, clean, after)
                if note:
                    notes.setdefault(note, []).append(f"{operation}:{call}")
                # A run that failed and left the image as it was (the log apart) leaves the
                # clean run's start: a rerun would be the clean run again. So does, on the
                # Windows build, a run failed or cut off before it changed anything but its
                # lock file.
                if store == "wine":
                    changed = not unchanged_but_lock(old, after)
                else:
                    changed = killed or after.state != old.state
                if changed:
                    reruns += 1
                    rerun = run_program(image, store, mode, shipped=True)
                    check_rerun(mode, old, clean, after, killed, rerun, problems)
                    check_metadata(old, rerun, "the rerun", problems)
                if report.add(f"{name} {fault}", problems):
                    held += 1
        print(f"{name}: {how}: {held} of {points} held ({reruns} with a rerun), "
              f"{time.monotonic() - started:.0f} s", flush=True)
        for note, faults in sorted(notes.items()):
            print(f"{name}: {how}: {len(faults)} {note}: {' '.join(faults)}", flush=True)


def check_fault_settings(program, work, report):
    """A setting the failure points cannot understand stops the program before it does anything;
    names and kinds are taken in any letter case."""
    template = os.path.join(work, "settings", "template")
    image = os.path.join(work, "settings", "image")
    count_file = os.path.join(work, "settings", "counts.txt")
    store = "reg"
    settings = (("Open:1:fail", True), ("registrydelete:2:DiskFull", True),
                ("Open:1:fail,Write:3:kill", True), ("Open:0:fail", False),
                ("Opening:1:fail", False), ("Open:1", False), ("Open:x:fail", False),
                ("Open:1:crash", False))
    if WINDOWS["wine"] is not None:
        store = "wine"
        image = WINDOWS["wine"].drive_c
        settings = (("CreateFileRead:1:fail", True), ("regdeletevalue:2:DiskFull", True),
                    ("ReplaceFile:1:MoveReplacement2", True),
                    ("CreateFileRead:1:denied,WriteFile:3:kill", True),
                    ("CreateFileRead:0:fail", False), ("Open:1:fail", False),
                    ("CreateFileRead:1", False), ("CreateFileRead:x:fail", False),
                    ("CreateFileRead:1:crash", False), ("WriteFile:1:movereplacement2", False))
    make_image(template, program, store, "hdiwrite")
    for setting, understood in settings:
        copy_image(template, image)
        outcome = run_program(image, store, "hdiwrite", fault=setting, count_file=count_file,
                              echo_errors=understood)
        problems = []
        if understood and outcome.returncode == 2:
            problems.append("a setting that is right was refused")
        if not understood and (outcome.returncode != 2 or outcome.log):
            problems.append("a wrong setting did not stop the program before it started")
        report.add(f"setting {setting}", problems)


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def add(self, name, problems):
        if problems:
            self.failed += 1
            print(f"FAILED {name}:")
            for problem in problems:
                print(f"    {problem}")
            return False
        self.passed += 1
        return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="tilewright_faults (tilewright_faults.exe with --build windows)")
    parser.add_argument("--build", choices=("native", "windows"), default="native",
                        help="windows: the Windows build under Wine, its registry Wine's")
    parser.add_argument("--shipped", help="Tilewright.exe, the program of the reruns (windows)")
    parser.add_argument("--mode", action="append", choices=MODES, help="default: all three")
    parser.add_argument("--how", help="comma-separated: " + ", ".join(HOWS) + " (windows: " +
                        ", ".join(WINDOWS_HOWS) + "); default: all of the build's")
    parser.add_argument("--store", action="append", choices=STORES,
                        help="the registry store: HKLM.reg or the image's hive (default: both)")
    parser.add_argument("--sample", type=int, default=1,
                        help="fail or kill only every Nth call of each operation (and its last)")
    parser.add_argument("--other-sample", type=int, default=1,
                        help="fail the other ways than kill only every Nth call of each "
                             "operation (and its first and last)")
    parser.add_argument("--kill-every-call", action="append", choices=MODES, default=[],
                        help="kill every call of this mode's run, whatever --sample says")
    parser.add_argument("--ntfs-metadata", action="store_true",
                        help="the work folder lies on an ntfs-3g volume: check what it keeps")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    started = time.monotonic()
    NTFS["metadata"] = args.ntfs_metadata
    program = os.path.abspath(args.program)
    work = tempfile.mkdtemp(prefix="tilewright-faults-")
    wine = None
    if args.build == "windows":
        problem = wine_image.wine_prefix.check_wine()
        if problem or not args.shipped:
            parser.error(problem or "--build windows needs --shipped Tilewright.exe")
        wine = wine_image.WineImage(work, LANGUAGE)
        use_windows_build(wine, os.path.abspath(args.shipped))
        print(f"Wine prefix made and its server started: {time.monotonic() - started:.0f} s",
              flush=True)
    hows = [h for h in (args.how or ",".join(HOWS)).split(",") if h]
    if any(h not in HOWS for h in hows):
        parser.error("--how takes " + ", ".join(HOWS))

    report = Report()
    try:
        check_fault_settings(program, work, report)
        for store in args.store or STORES:
            for mode in args.mode or MODES:
                mode_started = time.monotonic()
                sample = 1 if mode in args.kill_every_call else args.sample
                sweep_mode(mode, store, program, work, hows, report, sample, args.other_sample)
                print(f"{mode} ({store}): {time.monotonic() - mode_started:.0f} s", flush=True)
    finally:
        if wine is not None:
            wine.close()
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{report.passed} passed, {report.failed} failed")
    seconds = time.monotonic() - started
    print(f"the sweep took {seconds // 60:.0f} min {seconds % 60:.0f} s")
    return 0 if report.failed == 0 and report.passed > 0 else 1

if __name__ == "__main__":
    sys.exit(main())
