"""Registry hives (the binary "regf" files of a Windows installation) for the tests.

The tests make their hives themselves: empty_hive() gives the bytes of an empty hive (a base
block with its checksum and one hive bin holding the root key and its security cell), which
merge_reg() fills from a .reg file with hivexregedit --merge. export_reg() reads a hive back with
hivexregedit --export, independently of the program under test.

    python3 tests/e2e/hive_file.py HIVE REGFILE    # makes HIVE from REGFILE
"""

import os
import struct
import subprocess
import sys

BLOCK = 4096
ROOT_NAME = b"ROOT"
SOFTWARE_PREFIX = "HKEY_LOCAL_MACHINE\\SOFTWARE"
NO_CELL = 0xFFFFFFFF
# hivexregedit reads and writes its text as UTF-8 only with Perl's Unicode switch on; without it
# the data of a non-ASCII string is stored byte by byte.
HIVEXREGEDIT_ENV = dict(os.environ, PERL_UNICODE="SDA")


def _cell(body):
    """A used cell: its size (negative, rounded up to 8 bytes) and body."""
    size = (4 + len(body) + 7) // 8 * 8
    return struct.pack("<i", -size) + body + b"\0" * (size - 4 - len(body))


def empty_hive():
    """The bytes of a hive that holds only its root key."""
    root_at = 0x20  # cell offsets count from the first hive bin
    # Self-relative security descriptor without owner, group or lists.
    descriptor = struct.pack("<BBHIIII", 1, 0, 0x8000, 0, 0, 0, 0)
    root_size = (4 + 76 + len(ROOT_NAME) + 7) // 8 * 8
    security_at = root_at + root_size
    root = _cell(b"nk" + struct.pack("<HQIIIIIIIIIIIIIIIHH", 0x2C, 0, 0, NO_CELL, 0, 0, NO_CELL,
                                     NO_CELL, 0, NO_CELL, security_at, NO_CELL, 0, 0, 0, 0, 0,
                                     len(ROOT_NAME), 0) + ROOT_NAME)
    security = _cell(b"sk" + struct.pack("<HIIII", 0, security_at, security_at, 1,
                                         len(descriptor)) + descriptor)
    cells = root + security
    free = BLOCK - 0x20 - len(cells)
    hbin = (b"hbin" + struct.pack("<III", 0, BLOCK, 0) + b"\0" * 16 + cells +
            struct.pack("<i", free) + b"\0" * (free - 4))
    base = bytearray(BLOCK)
    struct.pack_into("<4sIIQIIIIII", base, 0, b"regf", 1, 1, 0, 1, 3, 0, 1, root_at, BLOCK)
    struct.pack_into("<I", base, 0x2C, 1)
    checksum = 0
    for (word,) in struct.iter_unpack("<I", bytes(base[:0x1FC])):
        checksum ^= word
    struct.pack_into("<I", base, 0x1FC, checksum)
    return bytes(base) + hbin


def with_parents(text):
    """The .reg text with a key line for every parent that it does not list before its
    children (hivexregedit makes a key only below one that exists) and a blank line before every
    key line."""
    lines = text.replace("\r\n", "\n").split("\n")
    listed = {SOFTWARE_PREFIX.upper()}
    out = []
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]") and not stripped.startswith("[-"):
            parts = stripped[1:-1].rstrip("\\").split("\\")
            for depth in range(1, len(parts) + 1):
                path = "\\".join(parts[:depth])
                if path.upper() not in listed and (depth == len(parts) or
                                                   path.upper().startswith(SOFTWARE_PREFIX.upper())):
                    listed.add(path.upper())
                    if depth < len(parts):
                        out += ["", "[" + path + "]"]
            out.append("")  # hivexregedit wants a blank line before each key
        out.append(line)
    return "\r\n".join(out)


def merge_reg(hive_path, reg_path):
    """Adds the keys and values of a .reg file (keys below HKEY_LOCAL_MACHINE\\SOFTWARE, UTF-8 or
    UTF-16LE) to the hive; text values are stored as UTF-16LE, as Windows stores them."""
    with open(reg_path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    else:
        text = data.decode("utf-8-sig")
    merged = hive_path + ".merge.reg"
    with open(merged, "wb") as f:
        f.write(with_parents(text).encode("utf-8"))
    try:
        completed = subprocess.run(["hivexregedit", "--merge", "--prefix", SOFTWARE_PREFIX,
                                    "--encoding", "UTF-16LE", hive_path, merged],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=HIVEXREGEDIT_ENV)
    finally:
        os.unlink(merged)
    if completed.returncode != 0:
        raise RuntimeError("hivexregedit --merge failed: " +
                           completed.stderr.decode("utf-8", "replace").strip())


def make_hive(hive_path, reg_path=None):
    with open(hive_path, "wb") as f:
        f.write(empty_hive())
    if reg_path is not None:
        merge_reg(hive_path, reg_path)


def export_reg(hive_path, key="\\"):
    """The hive's key (a path below its root; by default all of it) and the keys below as .reg
    text, named below HKEY_LOCAL_MACHINE\\SOFTWARE, read by hivexregedit."""
    command = ["hivexregedit", "--export", "--prefix", SOFTWARE_PREFIX, hive_path, key]
    completed = subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=HIVEXREGEDIT_ENV)
    return completed.stdout.decode("utf-8")


def is_hive(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"regf"
    except OSError:
        return False


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    make_hive(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
