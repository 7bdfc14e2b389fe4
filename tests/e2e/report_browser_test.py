#!/usr/bin/env python3
"""The layout report of the demo image as a browser shows it:

    report_browser_test.py --program PATH

Runs the default mode on a copy of examples/image, writes the report of the answer file it left
with --report, judges the page with report_oracle (html.parser and xml.etree), then has headless
Chromium (Debian's chromium) render it to a PNG of 1280 x 2000 and checks that the picture has
that size and is not blank; no pixel is compared with a reference. Exit code 0 when all holds,
1 when not, and 77 (reported by ctest as skipped) only when Chromium cannot be started at all.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)

import report_oracle  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 1280, 2000


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def png_pixels(data):
    """Width, height and the rows of an 8-bit RGB or RGBA PNG, unfiltered."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    idat = b""
    width = height = depth = colour = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if depth != 8 or colour not in (2, 6):
        raise ValueError(f"PNG of bit depth {depth}, colour type {colour}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no chromium on PATH (scripts/test installs Debian's chromium)")
        return SKIP
    work = tempfile.mkdtemp(prefix="tilewright-browser-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("TILEWRIGHT_")}
    env.update({"LANG": "C.UTF-8", "HOME": work})
    try:
        try:
            started = subprocess.run([chromium, "--headless", "--no-sandbox", "--version"],
                                     env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=60)
        except (OSError, subprocess.TimeoutExpired) as error:
            print(f"SKIP: chromium cannot be started ({error})")
            return SKIP
        if started.returncode != 0:
            print(f"SKIP: chromium cannot be started: {started.stderr.decode(errors='replace')}")
            return SKIP

        image = os.path.join(work, "image")
        shutil.copytree(os.path.join(ROOT, "examples", "image"), image)
        program = os.path.join(image, "Tools", "tilewright")
        shutil.copy2(args.program, program)
        run = subprocess.run([program], cwd=image, env=dict(env, TILEWRIGHT_IMAGE=image),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if run.returncode != 0:
            print(f"FAIL the demo's default mode ended with exit code {run.returncode}")
            return 1
        report = os.path.join(work, "report.html")
        run = subprocess.run([program, "--report", report, "--image", image], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if run.returncode != 0:
            print(f"FAIL --report ended with exit code {run.returncode}: {run.stderr!r}")
            return 1
        problems = []
        with open(report, "rb") as f:
            page = f.read()
        with open(os.path.join(image, "Windows", "Panther", "unattend.xml"), "rb") as f:
            answer = f.read()
        problems += report_oracle.check_report(page, answer)
        if len(report_oracle.records_of_answer(answer)) < 2:
            problems.append("the demo's answer file holds no regional override")

        picture = os.path.join(work, "report.png")
        shot = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                               f"--user-data-dir={os.path.join(work, 'profile')}",
                               f"--screenshot={picture}", f"--window-size={WIDTH},{HEIGHT}",
                               "file://" + report], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=180)
        if not os.path.isfile(picture):
            problems.append(f"chromium wrote no picture (exit code {shot.returncode}): "
                            f"{shot.stderr.decode(errors='replace')[-500:]}")
        else:
            with open(picture, "rb") as f:
                width, height, channels, rows = png_pixels(f.read())
            if (width, height) != (WIDTH, HEIGHT):
                problems.append(f"the picture is {width} x {height}, not {WIDTH} x {HEIGHT}")
            background = rows[0][:3]
            colours = set()
            drawn = 0
            for row in rows:
                for x in range(0, len(row), channels):
                    pixel = row[x:x + 3]
                    colours.add(pixel)
                    drawn += pixel != background
            share = drawn / (width * height)
            # The page draws dark layout panels and coloured tiles over most of its height.
            if len(colours) < 16 or share < 0.2:
                problems.append(f"the picture looks blank: {len(colours)} colours, "
                                f"{share:.1%} of it differs from the background")
        for problem in problems:
            print("FAIL " + problem)
        if not problems:
            print("PASS the demo's layout report is well-formed, complete and rendered "
                  f"({WIDTH} x {HEIGHT})")
        return 1 if problems else 0
    finally:
        if args.keep:
            print(f"kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
