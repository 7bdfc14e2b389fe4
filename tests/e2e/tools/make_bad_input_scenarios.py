#!/usr/bin/env python3
"""Writes the scenario folders tests/e2e/scenarios/bad_*: inputs that a factory produces by
mistake (files in UTF-16, binary garbage, lines of a megabyte, sections named twice, a 50 MB
answer file, a broken registry file, paths naming the wrong kind of entry, read-only files).

    make_bad_input_scenarios.py                   (re)writes every bad_* folder
    make_bad_input_scenarios.py --generate NAME FOLDER
                                                  writes the big inputs of scenario NAME below
                                                  FOLDER (drive C:); what each scenario's
                                                  generate.py runs

Inputs above a few kilobytes are never written into the folders: their generate.py makes them
at run time, and expected/sha256 holds the hash of what the run must leave, computed here from
the same functions. Every expectation is written out from the inputs below, so that a changed
input changes its expectation with it.
"""

import functools
import hashlib
import os
import random
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(os.path.dirname(HERE), "scenarios")
sys.path.insert(0, os.path.dirname(HERE))

import registry_file  # noqa: E402

SV = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\SVDEn"
MEGABYTE = 1 << 20

# ---------------------------------------------------------------------------------------------
# Slots, layouts and their dump

KINDS = (("WideTile", "WideTiles", 6, "AppId"), ("SquareTile", "SquareTiles", 12, "AppId"),
         ("SquareOrDesktopTile", "SquareTiles", 12, "AppIdOrPath"))
SLOTS = [(kind, n) for kind, _, count, _ in KINDS for n in range(1, count + 1)]


def dump(layout):
    """The 30 dump lines of a layout given as {(kind, n): text}."""
    return ["%s%d = %s" % (kind, n, layout.get((kind, n), "")) for kind, n in SLOTS]


def reg(values):
    """A .reg text with the 30 slot keys and the given values {(kind, n): text}."""
    out = ["Windows Registry Editor Version 5.00", ""]
    for kind, parent, count, name in KINDS:
        for n in range(1, count + 1):
            out.append("[%s\\%s\\%s%d]" % (SV, parent, kind, n))
            value = values.get((kind, n))
            if value is not None:
                out.append('"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"')))
            out.append("")
    return "\n".join(out) + "\n"


def registry_txt(values):
    """The runner's normal form of the registry that reg(values) describes."""
    lines = registry_file.normal_form(registry_file.parse_reg_text(reg(values)))
    return "\n".join(lines) + "\n"


REGISTRY_VALUES = {("WideTile", 1): "Registry.WideOne_2!App",
                   ("SquareTile", 1): "Registry.SquareOne_2!App",
                   ("SquareTile", 2): "Registry.SquareTwo_2!App",
                   ("SquareOrDesktopTile", 1): r"C:\Users\Public\Desktop\Notes.lnk"}

# ---------------------------------------------------------------------------------------------
# Answer files

SHELL = ('        <component name="Microsoft-Windows-Shell-Setup" processorArchitecture="amd64" '
         'publicKeyToken="31bf3856ad364e35" language="neutral" versionScope="nonSxS" '
         'xmlns:wcm="http://schemas.microsoft.com/WMIConfig/2002/State" '
         'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">')


def answer_lines(section_lines, specialize_lines=()):
    """The lines of an answer file; section_lines go first into the oobeSystem Shell-Setup
    component, specialize_lines into the specialize pass."""
    return (['<?xml version="1.0" encoding="utf-8"?>',
             '<unattend xmlns="urn:schemas-microsoft-com:unattend">',
             '    <settings pass="specialize">', SHELL,
             '            <ComputerName>*</ComputerName>'] + list(specialize_lines) +
            ['        </component>', '    </settings>',
             '    <settings pass="oobeSystem">', SHELL] + list(section_lines) +
            ['            <OOBE>', '                <HideEULAPage>true</HideEULAPage>',
             '            </OOBE>', '        </component>', '    </settings>', '</unattend>'])


def crlf_text(lines):
    return "".join(line + "\r\n" for line in lines)


def old_section(layout):
    """A StartTiles section as a factory tool writes it, for a layout {(kind, n): text}."""
    return (["\t\t\t<StartTiles>"] + layout_block(layout, 0) + ["\t\t\t</StartTiles>"])


def layout_block(layout, d):
    tabs = lambda n: "\t" * (n + d)  # noqa: E731
    lines = [tabs(4) + "<WideTiles>"]
    for kind, n in SLOTS:
        if kind == "SquareTile" and n == 1:
            lines += [tabs(4) + "</WideTiles>", tabs(4) + "<SquareTiles>"]
        text = layout.get((kind, n))
        if text:
            value = "AppIdOrPath" if kind == "SquareOrDesktopTile" else "AppId"
            escaped = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            lines += [tabs(5) + "<%s%d>" % (kind, n),
                      tabs(6) + "<%s>%s</%s>" % (value, escaped, value),
                      tabs(5) + "</%s%d>" % (kind, n)]
    return lines + [tabs(4) + "</SquareTiles>"]


# The digest of the inputs a run makes its layouts from (the add-on tiles and the configuration),
# which the section's record names, for the inputs of these scenarios: taken from the program's
# runs, as they depend on how the catalogue reads each description file.
INPUTS_NO_TILES = "3ee2bf66b2b0d1ba82cd6c3bd25becfa2aa870b6c5163de0547dc73a92907df4"
INPUTS = {
    "bad_tile_garbage": "c2a470b8bf46a782ebb607f7a9e5ffb7cdf9d874db47d9b7eda2f738f3f9ea9e",
    "bad_tile_is_folder": "c2a470b8bf46a782ebb607f7a9e5ffb7cdf9d874db47d9b7eda2f738f3f9ea9e",
    "bad_tile_utf16_nobom": "c2a470b8bf46a782ebb607f7a9e5ffb7cdf9d874db47d9b7eda2f738f3f9ea9e",
    "bad_tile_section_twice": "660648610d05b62efda49795f808db40401bbfce354fae19f8ac86ac37d8e039",
    "bad_tile_utf16_bom": "f81a4dcfef6764816245b8d906320ed0aa9b4800e6820210ac19b6458c4815ce",
    "bad_tile_megabyte_line": "485f42c28196435f24b6c4ee9620e034a6145a98608be3dd53d29e1253669459",
}


def digest_part(text):
    """One text of a digest: its UTF-8 length in bytes, ":", its UTF-8 bytes."""
    data = text.encode("utf-8")
    return str(len(data)).encode() + b":" + data


def layouts_digest(base, overrides):
    """The digest the section's record names for the layouts of one section: its base layout's
    30 slots, then for each override "override", its Order as written, its regions and its 30
    slots."""
    parts = [digest_part("1")] + [digest_part(base.get(slot, "")) for slot in SLOTS]
    for order, region, layout in overrides:
        parts += [digest_part("override"), digest_part("%02d" % order), digest_part("1"),
                  digest_part(region)]
        parts += [digest_part(layout.get(slot, "")) for slot in SLOTS]
    return hashlib.sha256(b"".join(parts)).hexdigest()


def new_section(base, overrides=(), inputs=INPUTS_NO_TILES):
    """The section the writer inserts: its record, base layout, then one override per (order,
    region, layout). The record holds for a file that receives this one section."""
    lines = ["\t\t\t<StartTiles>",
             "\t\t\t\t<!-- Tilewright made this section from inputs %s, layouts %s -->"
             % (inputs, layouts_digest(base, overrides))] + layout_block(base, 0)
    if overrides:
        lines.append("\t\t\t\t<RegionalOverrides>")
        for order, region, layout in overrides:
            lines += ["\t" * 5 + "<RegionalOverride>", "\t" * 6 + "<Order>%02d</Order>" % order,
                      "\t" * 6 + "<Regions>", "\t" * 7 + "<Region>", "\t" * 8 + "<Key>1</Key>",
                      "\t" * 8 + "<CountryOrRegionID>%s</CountryOrRegionID>" % region,
                      "\t" * 7 + "</Region>", "\t" * 6 + "</Regions>"]
            lines += layout_block(layout, 2) + ["\t" * 5 + "</RegionalOverride>"]
        lines.append("\t\t\t\t</RegionalOverrides>")
    return lines + ["\t\t\t</StartTiles>"]


def without_section(lines):
    """The reader's copy: every line from the one holding <StartTiles> through the one holding
    </StartTiles> is dropped."""
    kept, outside = [], True
    for line in lines:
        if "<StartTiles>" in line:
            outside = False
        if "</StartTiles>" in line:
            outside = True
        elif outside:
            kept.append(line)
    return kept


def with_section(lines, section):
    """The writer's copy: the section after the first oobeSystem Shell-Setup component line."""
    out, pass_seen, placed = [], False, 0
    for line in lines:
        out.append(line)
        pass_seen = pass_seen or 'settings pass="oobeSystem"' in line
        if pass_seen and 'component name="Microsoft-Windows-Shell-Setup"' in line:
            out += section
            pass_seen = False
            placed += 1
    # The section's record names the layouts of one section (new_section).
    assert placed <= 1, "a file with more than one place for the section"
    return out


def rewritten(lines, section, encode=lambda text: text.encode("utf-8")):
    """The answer file and its backup after a successful default-mode run, as bytes, for an
    answer file made of lines (each ended by CR LF) and encoded by encode: the new content is the
    file without its section and with the new one, every line kept as it was, in the file's own
    encoding and with its own byte-order mark or none. The backup is the answer file as it stood
    before the run."""
    final = with_section(without_section(lines), section)
    return encode(crlf_text(final)), encode(crlf_text(lines))


# ---------------------------------------------------------------------------------------------
# Configuration files and logs

DEFAULT_CONFIG = "[Path]\r\nLogPath=C:\\Logs\r\nTilesDataPath=C:\\Tools\\Tiles\r\n"


def utf16(text, bom=True):
    return (b"\xff\xfe" if bom else b"") + text.encode("utf-16-le")


def garbage(size, seed):
    """Binary garbage that does not begin with a byte-order mark and holds no bracket, so that
    no line of it can name a section."""
    rng = random.Random(seed)
    data = bytearray(rng.randrange(256) for _ in range(size))
    for i, b in enumerate(data):
        if b in b"[]":
            data[i] = 0x00
    data[0:2] = b"\x00\x9d"
    return bytes(data)


def hdiwrite_log(layout, written=True, failures=()):
    """The log of HDIWRITE: the line of each slot not written, then the heading and the dump."""
    heading = "====== Dump Start Tiles Map ======" if written else \
        "====== Dump Start Tiles Map (WriteReturn FALSE) ======"
    return ["Program Start...", ""] + list(failures) + [heading] + dump(layout) + \
        ["", "Program end."]


def tile_lines(name, type_, app, size="", square=False, regions="<All Region>", score=0):
    return ["Found ini: C:\\Tools\\Tiles\\" + name, "  --- Type = " + type_,
            "  --- AppIdOrPath = " + app, "  --- DefaultSize = " + size,
            "  --- OnlySupportSquare = " + ("True" if square else "False"),
            "  --- SupportRegion = " + regions, "  --- SortScore = %d" % score]


SUCCEEDED = ("Backup unattend succeeded.", "Update unattend succeeded.")
# The catalogue's line for a TilesDataPath that names no folder: the answer-file scenarios name
# C:\Tools\Tiles without making it.
NO_TILES_FOLDER = ["Tiles data path not found: C:\\Tools\\Tiles"]
CLEARING_FAILED = "Clearing the registry layout failed; the old layout is still in the registry."


def default_log(merged, catalogue, end=SUCCEEDED):
    return (["Program Start...", "Backup unattend succeeded.", "Open unattend succeeded!.", "",
             "====== Dump Start Tiles list before over-write ======"] + dump(merged) +
            ["", "====== Collect Add-on Tiles Info ======"] + list(catalogue) + list(end))


# What the native build writes on standard error when a run fails.
DEFAULT_FAILED = "tilewright: default mode failed (exit %d); see [IMAGE]/Logs/Tilewright.log"
HDIWRITE_FAILED = "tilewright: HDIWRITE failed (exit 1); see [IMAGE]/Logs/Tilewright.log"

READ_ONLY_REFUSED = "Replacing the answer file failed (access denied); the answer file is left " \
                    "unchanged."
NOT_UTF8 = "The answer file is not UTF-8 text; it is left unchanged."
# The runner compares this line without the parser's place and words.
NOT_WELL_FORMED = "The answer file is not well-formed XML (line *, column *: *); it is left unchanged."
NO_PLACE = "The answer file has no oobeSystem Microsoft-Windows-Shell-Setup component to hold " \
           "the Start layout; it is left unchanged."
# The log of a second default-mode run on the image the first one finished.
SECOND_RUN_NOTHING = ["Program Start...", "Open unattend succeeded!.",
                      "Nothing to change: the answer file holds the Start layout a run wrote from "
                      "these add-on tiles, and the registry holds no layout.",
                      "Update unattend succeeded."]
LEFTOVERS = "Tools/unattend.temp.xml\nTools/unattend.staged.xml\n"

# ---------------------------------------------------------------------------------------------
# Writing a scenario folder


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


def lf_text(lines):
    return "".join(line + "\n" for line in lines)


GENERATE_PY = '''#!/usr/bin/env python3
"""Makes the big inputs of this scenario at run time, below the folder given as argument
(drive C:), so that they are never kept in the repository. The runner runs it before the
program; tests/e2e/tools/make_bad_input_scenarios.py holds what it writes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_bad_input_scenarios  # noqa: E402

make_bad_input_scenarios.generate("%s", sys.argv[1])
'''


def scenario(name, about, image=None, registry=REGISTRY_VALUES, args="", exit_code=0, log=None,
             log_path=None, registry_after=None, files=None, absent="", unchanged=(),
             readonly=(), builds=None, generated=False, sha256=None, registry_unchanged=False,
             stderr_native=None, registry_readonly=False, registry_place=None, repeat=1,
             answer_check=False, second_run_unchanged=False):
    """Writes one scenario folder. image and files: {path below C:: bytes or text};
    registry: slot values for registry.reg, or the bytes of a registry.reg as it stands;
    stderr_native: the line the native build writes on standard error (a failed run);
    registry_place: "image" puts the native build's registry file in the image (C:\\HKLM.reg),
    where a log line that names it names the same path on every run; repeat 2 runs the program
    twice, and second_run_unchanged then says that the second run changes nothing;
    answer_check has the answer file judged by Python's XML parser."""
    base = os.path.join(ROOT, name)
    shutil.rmtree(base, ignore_errors=True)
    write(os.path.join(base, "about.txt"), about.strip() + "\n")
    for path, data in (image or {}).items():
        write(os.path.join(base, "image", *path.split("/")), data)
    if isinstance(registry, bytes):
        write(os.path.join(base, "registry.reg"), registry)
    elif registry is not None:
        write(os.path.join(base, "registry.reg"), reg(registry).replace("\n", "\r\n"))
    if args:
        write(os.path.join(base, "args"), args + "\n")
    if builds:
        write(os.path.join(base, "builds"), builds + "\n")
    if readonly:
        write(os.path.join(base, "readonly"), lf_text(readonly))
    if registry_readonly:
        write(os.path.join(base, "registry_readonly"), "")
    if registry_place:
        write(os.path.join(base, "registry_place"), registry_place + "\n")
    if generated:
        write(os.path.join(base, "generate.py"), GENERATE_PY % name)
    expected = os.path.join(base, "expected")
    write(os.path.join(expected, "exit_code"), "%d\n" % exit_code)
    if log is not None:
        write(os.path.join(expected, "log.txt"), lf_text("[TIME]\t" + line for line in log))
    if log_path:
        write(os.path.join(expected, "log_path"), log_path + "\n")
    if registry_after is not None:
        write(os.path.join(expected, "registry.txt"), registry_txt(registry_after))
    for path, data in (files or {}).items():
        write(os.path.join(expected, "files", *path.split("/")), data)
    if absent:
        write(os.path.join(expected, "absent"), absent)
    if unchanged:
        write(os.path.join(expected, "unchanged"), lf_text(unchanged))
    if sha256:
        write(os.path.join(expected, "sha256"),
              lf_text("%s  %s" % (hashlib.sha256(data).hexdigest(), path)
                      for path, data in sha256.items()))
    if registry_unchanged:
        write(os.path.join(expected, "registry_unchanged"), "")
    if stderr_native:
        write(os.path.join(expected, "stderr.native"), stderr_native + "\n")
    if repeat != 1:
        write(os.path.join(base, "repeat"), "%d\n" % repeat)
    if answer_check:
        write(os.path.join(expected, "answer_check"), "")
    if second_run_unchanged:
        write(os.path.join(expected, "second_run_unchanged"), "")


# ---------------------------------------------------------------------------------------------
# Configuration files, read in the HDIWRITE mode (the one that shows what was read)

HDI_DEFAULT = {("WideTile", 1): "Microsoft.BingNews_8wekyb3d8bbwe!AppexNews",
               ("SquareTile", 3): "Microsoft.WindowsStore_8wekyb3d8bbwe!App",
               ("SquareOrDesktopTile", 2): "C:\\Users\\Public\\Desktop\\Caf\u00e9 Men\u00fc.lnk"}
HDI_CONFIG = ("; saved by the image tool as Unicode\r\n[Path]\r\nLogPath=C:\\Logs\r\n\r\n"
              "[Default]\r\nWideTile1=Microsoft.BingNews_8wekyb3d8bbwe!AppexNews\r\n"
              "SquareTile3=Microsoft.WindowsStore_8wekyb3d8bbwe!App\r\n"
              "SquareOrDesktopTile2=C:\\Users\\Public\\Desktop\\Caf\u00e9 Men\u00fc.lnk\r\n")

# The big inputs are made only when asked for, so that a generate.py stays quick.
@functools.lru_cache(maxsize=None)
def long_value():
    return "Contoso.Long_" + "".join("%07d," % i for i in range(MEGABYTE // 8))


def megabyte_config():
    note = "History=" + "written by hand, " * (MEGABYTE // 17)
    return ("[Notes]\r\n" + note + "\r\n[Path]\r\nLogPath=C:\\Logs\r\n[Default]\r\n"
            "WideTile1=" + long_value() + "\r\nWideTile2=Microsoft.BingNews_8wekyb3d8bbwe!"
            "AppexNews\r\nSquareTile1=" + long_value() + "\r\n")


def config_scenarios():
    scenario("bad_config_utf16_bom", """
Tilewright.ini saved as UTF-16LE with a byte-order mark, with text beyond ASCII: read as UTF-16
by both builds, so HDIWRITE writes its Default values.
""", image={"Tools/Tilewright.ini": utf16(HDI_CONFIG)}, args="HDIWRITE",
             log=hdiwrite_log(HDI_DEFAULT), registry_after=HDI_DEFAULT,
             unchanged=["Tools/Tilewright.ini"], absent="Tools/Tilewright.log\n")

    scenario("bad_config_utf16be", """
Tilewright.ini saved as UTF-16 big-endian with its byte-order mark: read as UTF-16 by both
builds, so HDIWRITE writes its Default values.
""", image={"Tools/Tilewright.ini": b"\xfe\xff" + HDI_CONFIG.encode("utf-16-be")},
             args="HDIWRITE", log=hdiwrite_log(HDI_DEFAULT), registry_after=HDI_DEFAULT,
             unchanged=["Tools/Tilewright.ini"], absent="Tools/Tilewright.log\n")

    scenario("bad_config_utf16_nobom", """
Tilewright.ini saved as UTF-16LE without a byte-order mark: both builds read it as 8-bit text,
in which every character is followed by a zero, so no section name matches. [Path] reads empty:
the log goes to the program's folder; [Default] reads empty: HDIWRITE deletes every slot value
and dumps 30 empty slots.
""", image={"Tools/Tilewright.ini": utf16(HDI_CONFIG, bom=False)}, args="HDIWRITE",
             log=hdiwrite_log({}), log_path="C:\\Tools\\Tilewright.log", registry_after={},
             unchanged=["Tools/Tilewright.ini"], absent="Logs\n")

    garbage_config = (garbage(4096, 1) + b"\r\n[Path]\r\nLogPath=C:\\Logs\r\n" +
                      garbage(2048, 2) + b"\r\n[Default]\r\n"
                      b"WideTile1=Microsoft.BingNews_8wekyb3d8bbwe!AppexNews\r\n"
                      b"SquareTile3=Microsoft.WindowsStore_8wekyb3d8bbwe!App\r\n")
    ascii_default = {k: v for k, v in HDI_DEFAULT.items() if v.isascii()}
    scenario("bad_config_garbage", """
Tilewright.ini holding 4 KB of binary garbage (zero bytes, bytes that are not UTF-8, stray line
breaks and equals signs) before a valid [Path] section, and 2 KB more before [Default]: the
garbage is skipped, the sections after it read.
""", image={"Tools/Tilewright.ini": garbage_config}, args="HDIWRITE",
             log=hdiwrite_log(ascii_default), registry_after=ascii_default,
             unchanged=["Tools/Tilewright.ini"])

    cut = {("WideTile", 1): long_value()[:259],
           ("WideTile", 2): "Microsoft.BingNews_8wekyb3d8bbwe!AppexNews",
           ("SquareTile", 1): long_value()[:259]}
    scenario("bad_config_megabyte_line", """
Tilewright.ini with a line of a megabyte before [Path] and two values of a megabyte in [Default]
(made at run time by generate.py): the sections after the long line read, and each long value
is cut to its first 259 characters.
""", args="HDIWRITE", log=hdiwrite_log(cut), registry_after=cut, generated=True,
             sha256={"Tools/Tilewright.ini": megabyte_config().encode("utf-8")})

    twice = ("[Path]\r\nLogPath=C:\\Logs\r\n\r\n[Default]\r\nWideTile1=First.WideOne_1!App\r\n"
             "SquareTile1=First.SquareOne_1!App\r\nSquareTile1=Repeated.SquareOne_1!App\r\n\r\n"
             "[Path]\r\nLogPath=C:\\Elsewhere\r\n\r\n"
             "[default]\r\nWideTile1=Second.WideOne_2!App\r\n"
             "WideTile2=Second.WideTwo_2!App\r\n")
    first = {("WideTile", 1): "First.WideOne_1!App", ("SquareTile", 1): "First.SquareOne_1!App"}
    scenario("bad_config_section_twice", """
Tilewright.ini naming [Path] and [Default] twice (the second time in other letter case) and a
key twice within a section: the first section and the first key win, on both builds; a key that
only the second section holds is not read.
""", image={"Tools/Tilewright.ini": twice}, args="HDIWRITE", log=hdiwrite_log(first),
             registry_after=first, absent="Elsewhere\n")


# ---------------------------------------------------------------------------------------------
# Description files of add-on tiles, read in the default mode

BASE_ANSWER = answer_lines([])
MERGED = REGISTRY_VALUES  # the answer file holds no section: the registry layout is the merged one


def answer_image(extra):
    image = {"Tools/Tilewright.ini": DEFAULT_CONFIG,
             "Windows/Panther/unattend.xml": crlf_text(BASE_ANSWER)}
    image.update(extra)
    return image


def answer_files(section):
    final, backup = rewritten(BASE_ANSWER, section)
    return {"Windows/Panther/unattend.xml": final, "Windows/Panther/unattend.save.xml": backup}


def with_slots(layout, **changes):
    out = dict(layout)
    for key, text in changes.items():
        kind = key.rstrip("0123456789")
        out[(kind, int(key[len(kind):]))] = text
    return out


def tile_scenario(name, about, tiles, catalogue, base, overrides=(), extra_image=None,
                  generated=False, sha256=None):
    image = {"Tools/Tiles/" + n: data for n, data in tiles.items()}
    image.update(extra_image or {})
    files = answer_files(new_section(base, overrides, INPUTS.get(name, INPUTS_NO_TILES)))
    scenario(name, about, image=answer_image(image), log=default_log(MERGED, catalogue),
             registry_after={}, files=files if not generated else None,
             sha256=dict(files, **(sha256 or {})) if generated else None, absent=LEFTOVERS,
             unchanged=["Tools/Tiles/" + n for n in tiles], generated=generated)


CAFE = "C:\\Users\\Public\\Desktop\\Caf\u00e9 Men\u00fc.lnk"
CAFE_TILE = "[TileInfo]\r\nType=Desktop\r\nAppIdOrPath=" + CAFE + "\r\nSortScore=4\r\n"
WIDE_TILE = ("[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Contoso.Weather_7!App\r\n"
             "DefaultSize=Wide\r\nSortScore=6\r\n")


def long_tile():
    return ("; " + "exported from the catalogue database " * (MEGABYTE // 37) + "\r\n"
            "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=" + long_value() + "\r\n"
            "DefaultSize=Wide\r\nSortScore=3\r\n")


def tile_scenarios():
    # The desktop tile takes the first free square-or-desktop slot and, scoring 4, is sorted
    # ahead of Notes.lnk (score 0).
    cafe_layout = with_slots(MERGED, SquareOrDesktopTile1=CAFE,
                             SquareOrDesktopTile2=REGISTRY_VALUES[("SquareOrDesktopTile", 1)])
    tile_scenario("bad_tile_utf16_bom", """
A description file saved as UTF-16LE with a byte-order mark, with a path beyond ASCII: read as
UTF-16 by both builds; the tile is placed.
""", {"01-cafe.ini": utf16(CAFE_TILE)},
                  tile_lines("01-cafe.ini", "Desktop", CAFE, square=True, score=4), cafe_layout)

    tile_scenario("bad_tile_utf16_nobom", """
A description file saved as UTF-16LE without a byte-order mark: unreadable to both builds (no
section name matches), so its Type reads empty and the file is skipped after its "Found ini"
line; the next file is read as usual.
""", {"01-cafe.ini": utf16(CAFE_TILE, bom=False), "02-weather.ini": WIDE_TILE},
                  ["Found ini: C:\\Tools\\Tiles\\01-cafe.ini"] +
                  tile_lines("02-weather.ini", "Modern", "Contoso.Weather_7!App", "Wide", score=6),
                  with_slots(MERGED, WideTile1="Contoso.Weather_7!App",
                             WideTile2=REGISTRY_VALUES[("WideTile", 1)]))

    tile_scenario("bad_tile_garbage", """
Two description files of binary garbage: the first holds nothing else and is skipped after its
"Found ini" line; the second holds a valid [TileInfo] section after the garbage, which is read.
""", {"01-garbage.ini": garbage(3000, 3),
      "02-weather.ini": garbage(3000, 4) + b"\r\n" + WIDE_TILE.encode("ascii")},
                  ["Found ini: C:\\Tools\\Tiles\\01-garbage.ini"] +
                  tile_lines("02-weather.ini", "Modern", "Contoso.Weather_7!App", "Wide", score=6),
                  with_slots(MERGED, WideTile1="Contoso.Weather_7!App",
                             WideTile2=REGISTRY_VALUES[("WideTile", 1)]))

    twice = ("[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Contoso.Twice_1!App\r\nDefaultSize=Wide\r\n"
             "Type=Desktop\r\n\r\n[SupportRegion]\r\nRegion1=US\r\n\r\n"
             "[TileInfo]\r\nType=Desktop\r\nAppIdOrPath=C:\\Other.lnk\r\nSortScore=9\r\n"
             "OnlySupportSquare=True\r\n\r\n[SupportRegion]\r\nRegion1=DE\r\nRegion2=FR\r\n")
    tile_scenario("bad_tile_section_twice", """
A description file naming [TileInfo] and [SupportRegion] twice, and Type twice in the first
section: the first section and the first key win (Type Modern, region US); SortScore and
OnlySupportSquare, only in the second section, read empty. "ALL" gets no tile, US gets the tile
in the first free wide slot.
""", {"01-twice.ini": twice},
                  tile_lines("01-twice.ini", "Modern", "Contoso.Twice_1!App", "Wide",
                             regions="US  "),
                  MERGED,
                  overrides=[(1, "US", with_slots(MERGED, WideTile2="Contoso.Twice_1!App"))])

    tile_scenario("bad_tile_megabyte_line", """
A description file with a comment line of a megabyte before [TileInfo] and an AppIdOrPath of a
megabyte (made at run time by generate.py): the section is read, and the identifier is cut to its
first 259 characters. Scoring 3, the tile is sorted ahead of the registry's wide tile.
""", {}, tile_lines("01-long.ini", "Modern", long_value()[:259], "Wide", score=3),
                  with_slots(MERGED, WideTile1=long_value()[:259],
                             WideTile2=REGISTRY_VALUES[("WideTile", 1)]),
                  generated=True, sha256={"Tools/Tiles/01-long.ini": long_tile().encode("utf-8")})

    scenario("bad_tiles_path_is_file", """
TilesDataPath names a description file instead of the folder that holds it: the catalogue logs
that the path is not found, the listing of C:\\Tools\\Tiles\\01-weather.ini\\*.ini finds nothing,
no add-on tile is read, and the run goes on with the merged layout.
""", image=answer_image({"Tools/Tilewright.ini": DEFAULT_CONFIG.replace(
        "C:\\Tools\\Tiles", "C:\\Tools\\Tiles\\01-weather.ini"),
        "Tools/Tiles/01-weather.ini": WIDE_TILE}),
             log=default_log(MERGED, [
                 "Tiles data path not found: C:\\Tools\\Tiles\\01-weather.ini"]),
             registry_after={},
             files=answer_files(new_section(MERGED)), absent=LEFTOVERS,
             unchanged=["Tools/Tiles/01-weather.ini"])

    scenario("bad_tiles_path_typo", """
TilesDataPath misspells the tiles folder (C:\\Tools\\Tile for C:\\Tools\\Tiles): the catalogue logs
that the path is not found, right after its heading; no add-on tile is placed, and the run goes
on with the merged layout and succeeds as before.
""", image=answer_image({"Tools/Tilewright.ini": DEFAULT_CONFIG.replace(
        "C:\\Tools\\Tiles", "C:\\Tools\\Tile"),
        "Tools/Tiles/01-weather.ini": WIDE_TILE}),
             log=default_log(MERGED, ["Tiles data path not found: C:\\Tools\\Tile"]),
             registry_after={}, files=answer_files(new_section(MERGED)), absent=LEFTOVERS,
             unchanged=["Tools/Tiles/01-weather.ini"])

    tile_scenario("bad_tile_is_folder", """
A folder named like a description file (01-folder.ini, holding a file) in the tiles folder: it
is listed, logged as "Found ini" and skipped, as its Type reads empty; the folder and its file
stay; the next file is read as usual.
""", {"02-weather.ini": WIDE_TILE},
                  ["Found ini: C:\\Tools\\Tiles\\01-folder.ini"] +
                  tile_lines("02-weather.ini", "Modern", "Contoso.Weather_7!App", "Wide", score=6),
                  with_slots(MERGED, WideTile1="Contoso.Weather_7!App",
                             WideTile2=REGISTRY_VALUES[("WideTile", 1)]),
                  extra_image={"Tools/Tiles/01-folder.ini/readme.txt": "not a description\r\n"})


# ---------------------------------------------------------------------------------------------
# Answer files

ANSWER_LAYOUT = {("WideTile", 1): "Answer.WideOne_1!App",
                 ("SquareTile", 1): "Answer.SquareOne_1!App",
                 ("SquareTile", 2): "Answer.SquareTwo_1!App",
                 ("SquareOrDesktopTile", 1): "C:\\Program Files\\Tom & Jerry\\Cartoons.lnk"}
# The registry fills slots that the answer file leaves free, right after its tiles; the merged
# layout has an even count of square tiles and no gaps, so balancing moves nothing (the config
# names no BackupItem for the odd count of square-or-desktop tiles).
ANSWER_REGISTRY = {("WideTile", 2): "Registry.WideTwo_2!App",
                   ("SquareTile", 3): "Registry.SquareThree_2!App",
                   ("SquareTile", 4): "Registry.SquareFour_2!App",
                   ("SquareOrDesktopTile", 2): r"C:\Users\Public\Desktop\Notes.lnk"}
ANSWER_MERGED = {**ANSWER_LAYOUT, **ANSWER_REGISTRY}
ANSWER_CONFIG = "[Path]\r\nLogPath=C:\\Logs\r\nTilesDataPath=C:\\Tools\\Tiles\r\n"
WITH_SECTION = answer_lines(old_section(ANSWER_LAYOUT))



def huge_tile():
    return "Contoso.Huge_" + "abcdefghij" * (MEGABYTE // 10)


def megabyte_layout():
    return {**ANSWER_LAYOUT, ("WideTile", 1): huge_tile()}


def megabyte_answer():
    comment = "<!-- " + "The image was prepared on line 7. " * (MEGABYTE // 34) + "-->"
    return answer_lines(old_section(megabyte_layout()), ["            " + comment])


def big_answer():
    """About 50 MB: 640,000 comment lines in the specialize pass."""
    notes = ["            <!-- %07d: the image tool keeps a note of each step it took here -->" % i
             for i in range(640000)]
    return answer_lines(old_section(ANSWER_LAYOUT), notes)


WINE_XMLLITE = """
Native only: Wine's XmlLite, which judges the answer file in the Windows build under Wine, fails
on a file this size (a page fault on the megabyte-long tokens, a spurious fault in the 50 MB
file), while XmlLite on Windows reads such files. The native build's expat reads them.
"""


def answer_scenario(name, about, answer, registry=ANSWER_REGISTRY, **more):
    image = {"Tools/Tilewright.ini": ANSWER_CONFIG}
    if answer is not None:
        image["Windows/Panther/unattend.xml"] = answer
    image.update(more.pop("image", {}))
    if more.get("exit_code", 0) != 0:
        more["stderr_native"] = DEFAULT_FAILED % more["exit_code"]
    scenario(name, about, image=image, registry=registry, absent=more.pop("absent", LEFTOVERS),
             **more)


def failed_log(before, lines):
    return ["Program Start..."] + before + lines + ["Update unattend failed."]


def answer_scenarios():
    # Notepad's "Unicode" and "Unicode big endian": the declaration names UTF-16 too.
    utf16_lines = [line.replace('encoding="utf-8"', 'encoding="utf-16"') for line in WITH_SECTION]
    for name, order, mark, codec in (("bad_answer_utf16", "UTF-16LE", b"\xff\xfe", "utf-16-le"),
                                     ("bad_answer_utf16be", "UTF-16BE", b"\xfe\xff", "utf-16-be")):
        def encode(text, mark=mark, codec=codec):
            return mark + text.encode(codec)
        final, backup = rewritten(utf16_lines, new_section(ANSWER_MERGED), encode)
        answer_scenario(name, """
The answer file saved as %s with a byte-order mark, its declaration naming UTF-16: it is read,
checked and placed as text, and written back in %s with its mark, every line outside the
section as it was (judged byte for byte and by Python's XML parser); the backup is the file as
read. A second run changes nothing.
""" % (order, order), backup,
                        log=default_log(ANSWER_MERGED, NO_TILES_FOLDER) + SECOND_RUN_NOTHING,
                        registry_after={},
                        files={"Windows/Panther/unattend.xml": final,
                               "Windows/Panther/unattend.save.xml": backup},
                        repeat=2, answer_check=True, second_run_unchanged=True)

    ansi = crlf_text(answer_lines(old_section(ANSWER_LAYOUT), [
        "            <!-- Pr\u00e9par\u00e9 pour le caf\u00e9 -->"])).encode("cp1252")
    answer_scenario("bad_answer_ansi", """
The answer file saved in the ANSI code page (Windows-1252) with accented letters in a comment
before the section: not UTF-8 text. The read stops with a clear line and leaves the
answer file as it was; exit code 1, the registry untouched, no backup made.
""", ansi, exit_code=1,
                    log=failed_log(["Open unattend succeeded!."], [NOT_UTF8]),
                    registry_after=ANSWER_REGISTRY, unchanged=["Windows/Panther/unattend.xml"],
                    absent=LEFTOVERS + "Windows/Panther/unattend.save.xml\n")

    nobom = crlf_text(WITH_SECTION).encode("utf-16-le")
    answer_scenario("bad_answer_utf16_nobom", """
The answer file saved as UTF-16LE without a byte-order mark, ASCII only: valid UTF-8 in which
every character is followed by a zero, so neither the section nor the oobeSystem component is
found. The writer finds no place for the layout: exit code 1, the answer file as it was, the
registry untouched, no backup made.
""", nobom, exit_code=1,
                    log=["Program Start...", "Open unattend succeeded!.", "",
                         "====== Dump Start Tiles list before over-write ======"] +
                    dump(ANSWER_REGISTRY) + ["", "====== Collect Add-on Tiles Info ======"] +
                    NO_TILES_FOLDER + [NO_PLACE, "Update unattend failed."],
                    registry_after=ANSWER_REGISTRY, unchanged=["Windows/Panther/unattend.xml"],
                    absent=LEFTOVERS + "Windows/Panther/unattend.save.xml\n")

    merged = {**ANSWER_MERGED, **megabyte_layout()}
    final, backup = rewritten(megabyte_answer(), new_section(merged))
    log = default_log(merged, NO_TILES_FOLDER)
    log = [line[:511] for line in log]  # the dump line of the huge tile: the message buffer
    answer_scenario("bad_answer_megabyte_line", """
The answer file holds a comment line of a megabyte outside the StartTiles section, and a tile
whose value is a megabyte long inside it (made at run time by generate.py): the run succeeds,
the comment survives whole and the tile is carried whole into the new section (the answer file
and its backup are compared by their hashes); only its dump line in the log is cut, to the 511
characters of the message buffer.
""" + WINE_XMLLITE, None, log=log, registry_after={}, generated=True, builds="native",
                    sha256={"Windows/Panther/unattend.xml": final,
                            "Windows/Panther/unattend.save.xml": backup})

    final, backup = rewritten(big_answer(), new_section(ANSWER_MERGED))
    answer_scenario("bad_answer_50mb", """
An answer file of 50 MB (640,000 comment lines before the oobeSystem pass, made at run time by
generate.py) with a StartTiles section: the run succeeds, every line survives, and the answer
file and its backup are what the run must make of it (compared by their hashes).
""" + WINE_XMLLITE, None, log=default_log(ANSWER_MERGED, NO_TILES_FOLDER), registry_after={},
                    generated=True, builds="native",
                    sha256={"Windows/Panther/unattend.xml": final,
                            "Windows/Panther/unattend.save.xml": backup})

    # "<StartTiles>" a second time inside the section: the file is not well-formed XML (the inner
    # section is never closed), so it is refused before anything changes.
    section = old_section(ANSWER_LAYOUT)
    opened_twice = (section[:5] + ["\t\t\t<StartTiles>", "\t\t\t\t<WideTiles>",
                                   "\t\t\t\t\t<WideTile3>",
                                   "\t\t\t\t\t\t<AppId>Answer.WideThree_1!App</AppId>",
                                   "\t\t\t\t\t</WideTile3>"] + section[5:])
    lines = answer_lines(opened_twice)
    answer_scenario("bad_answer_section_opened_twice", """
The StartTiles section opened twice before its one closing line: the file is not well-formed XML.
It is refused before anything changes (no backup, no rewrite), with a line that names where the
parser stopped and why; exit code 1, the registry untouched.
""", crlf_text(lines), exit_code=1,
                    log=failed_log([], [NOT_WELL_FORMED]),
                    registry_after=ANSWER_REGISTRY, unchanged=["Windows/Panther/unattend.xml"],
                    absent=LEFTOVERS + "Windows/Panther/unattend.save.xml\n")

    final, backup = rewritten(WITH_SECTION, new_section(ANSWER_MERGED))
    answer = crlf_text(WITH_SECTION)
    answer_scenario("bad_answer_readonly", """
The answer file is read-only (no write bit: the native build counts it read-only even for root,
and Wine shows it with the read-only attribute). The run reads it and backs it up; the
write makes no second backup (its line reports the one backup of the untouched file); replacing
the answer file is refused with a clear line: exit code 1, the answer file and the registry untouched.
""", answer, exit_code=1, readonly=["Windows/Panther/unattend.xml"],
                    log=default_log(ANSWER_MERGED, NO_TILES_FOLDER,
                                    end=["Backup unattend succeeded.", READ_ONLY_REFUSED,
                                         "Update unattend failed."]),
                    registry_after=ANSWER_REGISTRY, unchanged=["Windows/Panther/unattend.xml"],
                    files={"Windows/Panther/unattend.save.xml": answer},
                    absent=LEFTOVERS + "Windows/Panther/.unattend.xml.tilewright-new\n")

    old_backup = "<!-- the backup of an earlier run -->\r\n"
    answer_scenario("bad_backup_readonly", """
The backup unattend.save.xml is read-only: the one backup fails ("Backup unattend failed.", said
again by the write, which makes no backup of its own), which is not fatal; the run succeeds, the backup stays as it was.
""", answer, readonly=["Windows/Panther/unattend.save.xml"],
                    image={"Windows/Panther/unattend.save.xml": old_backup},
                    log=["Program Start...", "Backup unattend failed.",
                         "Open unattend succeeded!.", "",
                         "====== Dump Start Tiles list before over-write ======"] +
                    dump(ANSWER_MERGED) + ["", "====== Collect Add-on Tiles Info ======"] +
                    NO_TILES_FOLDER + ["Backup unattend failed.", "Update unattend succeeded."],
                    registry_after={}, unchanged=["Windows/Panther/unattend.save.xml"],
                    files={"Windows/Panther/unattend.xml": final})


# ---------------------------------------------------------------------------------------------
# Registry files of the native build

NATIVE_ONLY = """
Native only: under Wine the registry is Wine's own and regedit imports the seed, so a registry
file that cannot be read exists only for the native build's stand-in registry.
"""
READ_ONLY_NATIVE_ONLY = """
Native only: the native build's registry file loses its write bits; under Wine the registry is
Wine's own, which a test cannot make read-only for the program.
"""


# The line of a .reg file that does not parse, placed in the image as C:\HKLM.reg.
UNREADABLE_REG = ("The registry file C:\\HKLM.reg cannot be read (it is not a registry export this "
                  "tool reads): it is left as it is and nothing is changed; restore it from a good "
                  "copy or export it again.")


def registry_scenarios():
    whole = reg(REGISTRY_VALUES).replace("\n", "\r\n")
    cut = whole.index("Registry.SquareOne") + len("Registry.Squ")
    truncated = utf16(whole[:cut])
    scenario("bad_registry_truncated", """
The registry file (UTF-16LE, as reg export writes it) is cut off in the middle of a value: it
cannot be read. HDIWRITE reads the registry store before it writes anything: the log says why
it cannot be used, then "Program end."; nothing is written, the run ends with exit code 1 and
the file is left byte for byte as it was.
""" + NATIVE_ONLY, image={"Tools/Tilewright.ini": utf16(HDI_CONFIG)}, registry=truncated,
             args="HDIWRITE", log=["Program Start...", "", UNREADABLE_REG, "Program end."],
             builds="native", registry_unchanged=True, registry_place="image", exit_code=1,
             stderr_native=HDIWRITE_FAILED)

    not_reg = ("Tiles for the Contoso image, version 3\r\n"
               "WideTile1 = Registry.WideOne_2!App\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
               "SVDEn\\WideTiles\\WideTile1]\r\n\"AppId\"=\"Registry.WideOne_2!App\"\r\n")
    scenario("bad_registry_not_reg", """
The registry file is a text file that is not a registry export (no header line): it cannot be
read. The default mode reads the registry store before anything changes: the log says why it
cannot be used, then "Update unattend failed."; the run ends with exit code 1 before the backup,
and the answer file and the registry file are left byte for byte as they were.
""" + NATIVE_ONLY, image={"Tools/Tilewright.ini": ANSWER_CONFIG,
                          "Windows/Panther/unattend.xml": crlf_text(WITH_SECTION)},
             registry=not_reg.encode("utf-8"),
             log=["Program Start...", UNREADABLE_REG, "Update unattend failed."],
             exit_code=1, stderr_native=DEFAULT_FAILED % 1,
             builds="native", registry_unchanged=True, registry_place="image",
             absent=LEFTOVERS + "Windows/Panther/unattend.save.xml\n",
             unchanged=["Windows/Panther/unattend.xml"])

    final, backup = rewritten(WITH_SECTION, new_section(ANSWER_MERGED))
    scenario("bad_registry_readonly", """
The registry file is read-only (no write bit; the stand-in counts it read-only even for root):
the registry layout is read and merged, the answer file gets the new layout, but clearing the
registry layout fails. The log says so before "Update unattend succeeded.", the run ends with
exit code 4, and the registry file stays as it was, old layout included.
""" + READ_ONLY_NATIVE_ONLY, image={"Tools/Tilewright.ini": ANSWER_CONFIG,
                                    "Windows/Panther/unattend.xml": crlf_text(WITH_SECTION)},
             registry=ANSWER_REGISTRY, registry_readonly=True,
             log=default_log(ANSWER_MERGED, NO_TILES_FOLDER,
                             end=["Backup unattend succeeded.", CLEARING_FAILED,
                                  "Update unattend succeeded."]),
             exit_code=4, stderr_native=DEFAULT_FAILED % 4, builds="native",
             registry_unchanged=True, absent=LEFTOVERS,
             files={"Windows/Panther/unattend.xml": final,
                    "Windows/Panther/unattend.save.xml": backup})

    # The registry holds the Default layout already, and one more value: setting the Default
    # values changes nothing, so only deleting the stale value meets the read-only file.
    stale = dict(HDI_DEFAULT)
    stale[("SquareTile", 7)] = "Stale.Tile_9!App"
    scenario("bad_registry_readonly_hdiwrite", """
HDIWRITE with a read-only registry file that already holds the Default values and one stale value
in another slot: the stale value cannot be deleted, so the layout is not written in full. The
log names the key and value that could not be deleted and why, the heading says "(WriteReturn
FALSE)", the run ends with exit code 1, and the registry file stays as it was.
""" + READ_ONLY_NATIVE_ONLY, image={"Tools/Tilewright.ini": utf16(HDI_CONFIG)}, registry=stale,
             registry_readonly=True, args="HDIWRITE",
             log=hdiwrite_log(HDI_DEFAULT, written=False, failures=[
                 "RegDeleteValue failed; key = [HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                 "CurrentVersion\\Explorer\\SVDEn\\SquareTiles\\SquareTile7], value = AppId: "
                 "access denied"]), exit_code=1,
             stderr_native=HDIWRITE_FAILED, builds="native", registry_unchanged=True)


# ---------------------------------------------------------------------------------------------
# Inputs made at run time

def generate(name, folder):
    big = {
        "bad_config_megabyte_line": ("Tools/Tilewright.ini", megabyte_config),
        "bad_tile_megabyte_line": ("Tools/Tiles/01-long.ini", long_tile),
        "bad_answer_megabyte_line": ("Windows/Panther/unattend.xml",
                                     lambda: crlf_text(megabyte_answer())),
        "bad_answer_50mb": ("Windows/Panther/unattend.xml", lambda: crlf_text(big_answer())),
    }
    path, make = big[name]
    write(os.path.join(folder, *path.split("/")), make())


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--generate":
        generate(sys.argv[2], sys.argv[3])
        return
    config_scenarios()
    tile_scenarios()
    answer_scenarios()
    registry_scenarios()


if __name__ == "__main__":
    main()
