"""Judges an answer file after a default-mode run with Python's own XML parser, independently of
the program: the result is well-formed, each Microsoft-Windows-Shell-Setup component of the
oobeSystem pass holds exactly one StartTiles section as its first child element, and apart from
the sections every element, attribute, text, comment and processing instruction is as it was.

It also reads the layouts a section holds, for the checks of a rerun: the base layout and the
tiles of each region's override.
"""

import configparser
import glob
import os
import re
import xml.etree.ElementTree as ET

SLOT_NAME = re.compile(r"^(WideTile[1-6]|SquareTile([1-9]|1[0-2])|SquareOrDesktopTile([1-9]|1[0-2]))$")


def parse(data):
    """The element tree of the bytes, comments and processing instructions included; raises
    ET.ParseError when they are not well-formed."""
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
    parser.feed(data)
    return parser.close()


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def attribute(element, name):
    for key, value in element.attrib.items():
        if local(key).lower() == name.lower():
            return value
    return None


def is_element(node):
    return isinstance(node.tag, str)


def places(root):
    """The Shell-Setup components that are children of an oobeSystem settings element."""
    found = []
    for settings in root.iter():
        if not is_element(settings) or local(settings.tag).lower() != "settings":
            continue
        if (attribute(settings, "pass") or "").lower() != "oobesystem":
            continue
        for child in settings:
            if (is_element(child) and local(child.tag).lower() == "component" and
                    (attribute(child, "name") or "").lower() == "microsoft-windows-shell-setup"):
                found.append(child)
    return found


def remove_sections(root):
    """Takes every StartTiles element out, its tail joining the text before it."""
    for parent in list(root.iter()):
        for index, child in reversed(list(enumerate(list(parent)))):
            if is_element(child) and local(child.tag) == "StartTiles":
                tail = child.tail or ""
                if index > 0:
                    previous = parent[index - 1]
                    previous.tail = (previous.tail or "") + tail
                else:
                    parent.text = (parent.text or "") + tail
                parent.remove(child)


def text_of(value):
    # Blanks and line breaks around a removed or inserted section change by design.
    return (value or "").strip()


def differences(before, after, path="", out=None):
    out = [] if out is None else out
    here = path + "/" + (local(before.tag) if is_element(before) else "#node")
    if before.tag != after.tag:
        out.append(f"{here}: {before.tag!r} became {after.tag!r}")
        return out
    if before.attrib != after.attrib:
        out.append(f"{here}: attributes {before.attrib} became {after.attrib}")
    if text_of(before.text) != text_of(after.text):
        out.append(f"{here}: text {before.text!r} became {after.text!r}")
    if text_of(before.tail) != text_of(after.tail):
        out.append(f"{here}: text after it {before.tail!r} became {after.tail!r}")
    if len(before) != len(after):
        out.append(f"{here}: {len(before)} children became {len(after)}")
        return out
    for b, a in zip(before, after):
        differences(b, a, here, out)
    return out


def check_answer_file(before_bytes, after_bytes):
    """The problems found in after_bytes, the answer file that a run made of before_bytes."""
    try:
        after = parse(after_bytes)
    except ET.ParseError as error:
        return [f"the answer file is not well-formed XML: {error}"]
    problems = []
    components = places(after)
    if not components:
        problems.append("no oobeSystem Shell-Setup component")
    for component in components:
        children = [c for c in component if is_element(c)]
        sections = [c for c in children if local(c.tag) == "StartTiles"]
        if len(sections) != 1 or local(children[0].tag) != "StartTiles":
            problems.append(f"a Shell-Setup component holds {len(sections)} StartTiles sections "
                            f"and begins with {local(children[0].tag) if children else 'nothing'}")
    in_place = sum(1 for c in components for s in c if is_element(s) and local(s.tag) == "StartTiles")
    everywhere = sum(1 for e in after.iter() if is_element(e) and local(e.tag) == "StartTiles")
    if everywhere != in_place:
        problems.append(f"{everywhere - in_place} StartTiles sections outside their place")
    before = parse(before_bytes)
    remove_sections(before)
    remove_sections(after)
    problems += differences(before, after)
    return problems


def layout_of(container):
    """Slot name -> value of the WideTiles and SquareTiles directly below container."""
    layout = {}
    for group in container:
        if not is_element(group) or local(group.tag) not in ("WideTiles", "SquareTiles"):
            continue
        for tile in group:
            if is_element(tile) and SLOT_NAME.match(local(tile.tag)):
                values = [c for c in tile if is_element(c)]
                if values:
                    layout[local(tile.tag)] = "".join(values[0].itertext())
    return layout


def sections_of(data):
    """For each section: (base layout, {region: layout of its override})."""
    found = []
    for section in parse(data).iter():
        if not is_element(section) or local(section.tag) != "StartTiles":
            continue
        overrides = {}
        for element in section.iter():
            if is_element(element) and local(element.tag) == "RegionalOverride":
                layout = layout_of(element)
                for region in element.iter():
                    if is_element(region) and local(region.tag) == "CountryOrRegionID":
                        overrides[(region.text or "").strip()] = layout
        found.append((layout_of(section), overrides))
    return found


def limited_tiles(tiles_folder):
    """AppIdOrPath -> the set of regions (upper case) of every add-on tile limited to regions."""
    limited = {}
    for path in glob.glob(os.path.join(tiles_folder, "*.ini")):
        config = configparser.ConfigParser(interpolation=None, strict=False)
        config.optionxform = str
        try:
            with open(path, encoding="utf-8-sig") as f:
                config.read_file(f)
        except (configparser.Error, UnicodeDecodeError):
            continue
        if not config.has_section("TileInfo") or not config.has_section("SupportRegion"):
            continue
        value = config.get("TileInfo", "AppIdOrPath", fallback="")
        regions = {v.strip().upper() for v in config["SupportRegion"].values()}
        if value and regions and "<ALL REGION>" not in regions:
            limited[value] = regions
    return limited


def check_rerun(first_bytes, second_bytes, tiles_folder):
    """The problems of a second run over the first run's answer file."""
    first, second = sections_of(first_bytes), sections_of(second_bytes)
    if len(first) != len(second) or not first:
        return [f"{len(first)} sections after the first run, {len(second)} after the second"]
    problems = []
    limited = limited_tiles(tiles_folder)
    for number, ((base1, over1), (base2, over2)) in enumerate(zip(first, second), 1):
        if base1 != base2:
            problems.append(f"section {number}: the base layout changed: {base1} -> {base2}")
        if set(over1) != set(over2):
            problems.append(f"section {number}: regions {sorted(over1)} -> {sorted(over2)}")
        for run, base, overrides in (("first", base1, over1), ("second", base2, over2)):
            layouts = [("base", base)] + sorted(overrides.items())
            for region, layout in layouts:
                values = list(layout.values())
                twice = sorted({v for v in values if values.count(v) > 1})
                if twice:
                    problems.append(f"{run} run, {region}: tiles twice: {twice}")
                for value in values:
                    allowed = limited.get(value)
                    if allowed is not None and region.upper() not in allowed:
                        problems.append(f"{run} run, {region}: {value} belongs to {sorted(allowed)}")
        for region in set(over1) & set(over2):
            if sorted(over1[region].values()) != sorted(over2[region].values()):
                problems.append(f"section {number}, {region}: tiles "
                                f"{sorted(over1[region].values())} -> "
                                f"{sorted(over2[region].values())}")
    return problems
