"""Judges a layout report (the HTML page written by --report or after a run with ReportPath)
against the answer file it shows, with parsers of Python's own: the answer file read by
xml.etree, the page by html.parser. The program's code is never used to judge its output.

    check_report(page_bytes, answer_bytes) -> list of problems (empty when the page is right)
    without_notes(page_bytes) -> the page's parse events without the run's notes, to compare two
                                 pages apart from their annotations
"""

import html.parser
import re
import xml.etree.ElementTree as ElementTree

SLOTS = ([f"WideTile{n}" for n in range(1, 7)] + [f"SquareTile{n}" for n in range(1, 13)] +
         [f"SquareOrDesktopTile{n}" for n in range(1, 13)])
GROUPS = (("wide", 0, 6), ("square", 6, 18), ("square-or-desktop", 18, 30))
VOID = {"meta", "br", "hr", "img", "input", "link", "col", "area", "base", "wbr", "source"}
FORBIDDEN = {"script", "img", "link", "iframe", "object", "embed", "audio", "video", "source"}


def local(tag):
    return tag.rsplit("}", 1)[-1]


def fold(text):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in text)


def tiles_of(element, skip_overrides):
    """Slot name -> value of the tile elements below element (the value is the text of a tile's
    first child element), leaving RegionalOverrides out when skip_overrides."""
    slots = {}

    def walk(node):
        for child in node:
            name = local(child.tag)
            if skip_overrides and name == "RegionalOverrides":
                continue
            if name in SLOTS and len(child):
                slots[name] = "".join(child[0].itertext())
                continue
            walk(child)

    walk(element)
    return [slots.get(name, "") for name in SLOTS]


def records_of_answer(answer_bytes):
    """The records the page must show: per StartTiles element its base layout, then each
    RegionalOverride with its Order and regions."""
    root = ElementTree.fromstring(answer_bytes)
    records = []
    for section in root.iter():
        if local(section.tag) != "StartTiles":
            continue
        records.append({"order": "", "regions": [], "slots": tiles_of(section, True)})
        for override in section.iter():
            if local(override.tag) != "RegionalOverride":
                continue
            order = ""
            regions = []
            for node in override.iter():
                if local(node.tag) == "Order":
                    order = "".join(node.itertext()).strip(" \t\r\n")
                elif local(node.tag) == "CountryOrRegionID":
                    region = "".join(node.itertext()).strip(" \t\r\n")
                    if region:
                        regions.append(region)
            records.append({"order": order, "regions": regions,
                            "slots": tiles_of(override, False)})
    return records


def label_of(value):
    for separator in ("\\", "/"):
        if separator in value:
            name = re.split(r"[\\/]", value)[-1]
            return name or value
    bang = value.find("!")
    return value[:bang] if bang > 0 else value


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []  # Nodes and strings

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def find_all(self, predicate):
        found = []
        for child in self.children:
            if isinstance(child, Node):
                if predicate(child):
                    found.append(child)
                found += child.find_all(predicate)
        return found


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.current = self.root
        self.problems = []
        self.events = []  # (kind, data, inside a note)
        self.note_depth = 0

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        is_note = "note" in node.classes()
        if self.note_depth or is_note:
            self.note_depth += 0 if tag in VOID else 1
        else:
            self.events.append(("start", tag, tuple(attrs)))
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if self.current.tag != tag:
            self.problems.append(f"end tag </{tag}> closes <{self.current.tag}>")
            return
        if self.note_depth:
            self.note_depth -= 1
        else:
            self.events.append(("end", tag))
        self.current = self.current.parent

    def handle_data(self, data):
        self.current.children.append(data)
        if not self.note_depth:
            self.events.append(("text", data))

    def handle_decl(self, decl):
        self.events.append(("decl", decl))

    def close(self):
        super().close()
        if self.current is not self.root:
            self.problems.append(f"<{self.current.tag}> is never closed")


def parse_page(page_bytes):
    parser = PageParser()
    parser.feed(page_bytes.decode("utf-8"))
    parser.close()
    return parser


def without_notes(page_bytes):
    """The parse events of the page with every element of class "note" left out, and the
    line breaks between elements (text of blanks alone) with them."""
    return [e for e in parse_page(page_bytes).events if e[0] != "text" or e[1].strip()]


def check_report(page_bytes, answer_bytes):
    problems = []
    try:
        text = page_bytes.decode("utf-8")
    except UnicodeDecodeError as error:
        return [f"report: not UTF-8 ({error})"]
    if not text.startswith("<!DOCTYPE html>"):
        problems.append("report: does not start with <!DOCTYPE html>")
    parser = parse_page(page_bytes)
    problems += [f"report: {p}" for p in parser.problems]
    root = parser.root
    for node in root.find_all(lambda n: n.tag in FORBIDDEN or "src" in n.attrs):
        problems.append(f"report: <{node.tag}> refers to something outside the page")
    for node in root.find_all(lambda n: n.tag == "a"):
        if not (node.attrs.get("href") or "").startswith("#"):
            problems.append(f"report: a link leaves the page: {node.attrs.get('href')!r}")
    for node in root.find_all(lambda n: n.tag == "style"):
        if re.search(r"url\(|@import", node.text()):
            problems.append("report: the style fetches something")
    metas = root.find_all(lambda n: n.tag == "meta")
    if not any((m.attrs.get("charset") or "").lower() == "utf-8" for m in metas):
        problems.append("report: no <meta charset=\"utf-8\">")

    records = records_of_answer(answer_bytes)
    sections = root.find_all(lambda n: n.tag == "section" and "record" in n.classes())
    if len(sections) != len(records):
        problems.append(f"report: {len(sections)} layouts drawn, the answer file holds "
                        f"{len(records)}")
    rows = root.find_all(lambda n: n.tag == "tr" and "row" in n.classes())
    if len(rows) != len(records):
        problems.append(f"report: {len(rows)} summary rows, the answer file holds {len(records)} "
                        "layouts")
    for index, (record, section) in enumerate(zip(records, sections)):
        name = f"layout {index + 1}" + (f" (Order {record['order']})" if record["order"] else "")
        heading = "".join(h.text() for h in section.find_all(lambda n: n.tag == "h2"))
        if record["order"] and f"Order {record['order']}" not in heading:
            problems.append(f"report: {name}: heading {heading!r} does not name its Order")
        if section.attrs.get("data-order") != record["order"]:
            problems.append(f"report: {name}: data-order {section.attrs.get('data-order')!r}")
        shown_regions = "".join(p.text() for p in section.find_all(
            lambda n: "regions" in n.classes()))
        for region in record["regions"]:
            if region not in shown_regions:
                problems.append(f"report: {name}: region {region!r} not shown")
        tiles = {n.attrs.get("data-slot"): n for n in section.find_all(
            lambda n: "tile" in n.classes())}
        for slot, value in zip(SLOTS, record["slots"]):
            tile = tiles.get(slot)
            if tile is None:
                problems.append(f"report: {name}: no {slot}")
                continue
            if not value:
                if "empty" not in tile.classes():
                    problems.append(f"report: {name}: {slot} is empty but not drawn empty")
                continue
            spans = {c: "".join(s.text() for s in tile.find_all(lambda n, c=c: c in n.classes()))
                     for c in ("label", "value")}
            if tile.attrs.get("title") != value or spans["value"] != value:
                problems.append(f"report: {name}: {slot} shows {spans['value']!r} (tooltip "
                                f"{tile.attrs.get('title')!r}), the answer file holds {value!r}")
            if spans["label"] != label_of(value):
                problems.append(f"report: {name}: {slot} is labelled {spans['label']!r}, not "
                                f"{label_of(value)!r}")
    bases = {}
    for index, record in enumerate(records):
        if not record["order"]:
            base = record
        bases[index] = base
    for index, (record, row) in enumerate(zip(records, rows)):
        cells = {c: "".join(n.text() for n in row.find_all(lambda n, c=c: "count" in n.classes()
                                                           and c in n.classes()))
                 for c in ("wide", "square", "square-or-desktop", "differ")}
        for group, first, last in GROUPS:
            wanted = str(sum(1 for v in record["slots"][first:last] if v))
            if cells[group] != wanted:
                problems.append(f"report: summary row {index + 1}: {group} {cells[group]!r}, "
                                f"the answer file holds {wanted}")
        mine = {fold(v) for v in record["slots"] if v}
        theirs = {fold(v) for v in bases[index]["slots"] if v}
        wanted = str(len(mine ^ theirs))
        if cells["differ"] != wanted:
            problems.append(f"report: summary row {index + 1}: {cells['differ']!r} tiles differ "
                            f"from the base layout, the answer file says {wanted}")
    return problems
