"""Writes a hive with the 30 slot keys, cut off in its second hive bin, as the image's own
SOFTWARE hive."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import hive_file  # noqa: E402

SVDEN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn"


def main():
    folder = os.path.join(sys.argv[1], "Windows", "System32", "config")
    os.makedirs(folder)
    hive = os.path.join(folder, "SOFTWARE")
    lines = ["Windows Registry Editor Version 5.00", ""]
    for kind, count in (("WideTiles\\WideTile", 6), ("SquareTiles\\SquareTile", 12),
                        ("SquareTiles\\SquareOrDesktopTile", 12)):
        for number in range(1, count + 1):
            lines += [f"[{SVDEN}\\{kind}{number}]", '"AppId"="Registry.App_1!App"', ""]
    source = hive + ".reg"
    with open(source, "w", encoding="utf-8") as f:
        f.write("\r\n".join(lines))
    hive_file.make_hive(hive, source)
    os.unlink(source)
    with open(hive, "rb") as f:
        data = f.read()
    if len(data) <= 4096 * 2 + 512:
        sys.exit("the hive holds a single bin; nothing to cut")
    with open(hive, "wb") as f:
        f.write(data[:4096 * 2 + 512])


if __name__ == "__main__":
    main()
