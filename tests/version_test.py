#!/usr/bin/env python3
"""The version is set once, by project(... VERSION) in CMakeLists.txt; every place that shows it
must show that one. Given the project's version and any of the places of one build, checks each:

    version_test.py --project-version X.Y.Z [--program tilewright]
                    [--cpack CPACK --cpack-config CPackConfig.cmake]
                    [--resource-of Tilewright.exe [--project-description TEXT]]

--program: the line `--version` prints; --cpack-config: the Version of the .deb that cpack makes
with it (in a temporary folder), which must also hold the program and its manual page; --resource-of: the version resource of a Windows
executable (VS_VERSION_INFO: the fixed file and product versions, and the FileVersion,
ProductVersion, ProductName and OriginalFilename strings, and FileDescription against the project's
description when given), read from the PE file by this script. Prints one line per place; exit 1 when any disagrees."""

import argparse
import re
import glob
import struct
import subprocess
import sys
import tempfile

RT_VERSION = 16


class PeError(Exception):
    pass


def resource_data(image, rva_to_offset, root, wanted_type):
    """The bytes of the first resource of the given type (any name, any language)."""

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, root + directory + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", image, root + directory + 16 + 8 * i)
            yield ident, target

    def first_leaf(target):
        while target & 0x80000000:
            subdirectory = target & 0x7FFFFFFF
            leaves = list(entries(subdirectory))
            if not leaves:
                raise PeError("an empty resource directory")
            target = leaves[0][1]
        rva, size = struct.unpack_from("<II", image, root + target)
        offset = rva_to_offset(rva)
        return image[offset:offset + size]

    for ident, target in entries(0):
        if not ident & 0x80000000 and ident == wanted_type:
            return first_leaf(target)
    raise PeError("no version resource")


def version_resource(path):
    """The VS_VERSION_INFO block of a PE file."""
    with open(path, "rb") as f:
        image = f.read()
    if image[:2] != b"MZ":
        raise PeError("not an executable")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva, resource_size = struct.unpack_from("<II", image, directories + 8 * 2)
    if resource_size == 0:
        raise PeError("no resources")
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", image, table + 40 * i + 8)
        spans.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def rva_to_offset(rva):
        for address, size, offset in spans:
            if address <= rva < address + size:
                return rva - address + offset
        raise PeError(f"address {rva:#x} lies in no section")

    return resource_data(image, rva_to_offset, rva_to_offset(resource_rva), RT_VERSION)


def parse_block(data, start):
    """One block of a version resource: (key, value bytes, is text, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, start)
    end = start + length
    key_end = start + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[start + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < end:
        child = parse_block(data, position)
        children.append(child)
        position = (child[4] + 3) & ~3
    return key, value, kind == 1, children, end


def resource_facts(path):
    """The fixed versions ("1.1.0.0") and the strings of a version resource."""
    key, value, _, children, _ = parse_block(version_resource(path), 0)
    if key != "VS_VERSION_INFO":
        raise PeError(f"the version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
    if signature != 0xFEEF04BD:
        raise PeError("no fixed file information")

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    facts = {"fixed FILEVERSION": dotted(file_ms, file_ls),
             "fixed PRODUCTVERSION": dotted(product_ms, product_ls)}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for name, text, _, _, _ in table[3]:
                    facts[name] = text.decode("utf-16-le").rstrip("\0")
    return facts


def deb_facts(cpack, config):
    """The Version field and the file list of the .deb that cpack makes with the config."""
    with tempfile.TemporaryDirectory(prefix="tilewright-deb-") as work:
        made = subprocess.run([cpack, "-G", "DEB", "--config", config, "-B", work],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        debs = glob.glob(f"{work}/*.deb")
        if made.returncode != 0 or len(debs) != 1:
            return f"cpack failed: {made.stdout.decode(errors='replace')[-2000:]}", []
        version = subprocess.run(["dpkg-deb", "-f", debs[0], "Version"], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().strip()
        listing = subprocess.run(["dpkg-deb", "-c", debs[0]], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().split("\n")
        return version, [line.split()[-1] for line in listing if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--project-version", required=True)
    parser.add_argument("--program")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--cpack-config")
    parser.add_argument("--resource-of")
    parser.add_argument("--project-description", default="")
    args = parser.parse_args()
    version = args.project_version
    shown = []  # (place, what it shows, what it must show)
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version):
        shown.append(("project(... VERSION)", version, "three numbers"))
    if args.program:
        completed = subprocess.run([args.program, "--version"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        shown.append(("tilewright --version", completed.stdout.decode(errors="replace"),
                      f"Tilewright {version}\n"))
    if args.cpack_config:
        version_field, files = deb_facts(args.cpack, args.cpack_config)
        shown.append(("the .deb's Version", version_field, version))
        for path in ("./usr/bin/tilewright", "./usr/share/man/man1/tilewright.1"):
            shown.append((f"the .deb holds {path}", path in files, True))
    if args.resource_of:
        try:
            facts = resource_facts(args.resource_of)
        except (PeError, struct.error, UnicodeDecodeError, ValueError) as error:
            facts = {}
            shown.append(("version resource", str(error), "a version resource"))
        wanted = {"fixed FILEVERSION": version + ".0", "fixed PRODUCTVERSION": version + ".0",
                  "FileVersion": version, "ProductVersion": version, "ProductName": "Tilewright",
                  "OriginalFilename": "Tilewright.exe"}
        for name, value in wanted.items():
            shown.append((f"resource {name}", facts.get(name) if facts else None, value))
        if args.project_description:
            shown.append(("resource FileDescription", facts.get("FileDescription"),
                          args.project_description))
    failed = 0
    for place, found, wanted in shown:
        ok = found == wanted
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {place}: {found!r}" + ("" if ok else f", expected {wanted!r}"))
    if not shown:
        print("FAIL nothing to check: name --program, --cpack-config or --resource-of")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
