#!/usr/bin/env python3
"""The folders of src/ are layers: a file includes only from its own folder and the folders below
it, and a unit test of a folder only from that folder and the ones below. The portable part of
the platform layer includes neither of its two implementations, and neither implementation the
other. Prints every include that points the wrong way; exit 1 when there is one."""

import pathlib
import re
import sys

BELOW = {
    "platform": {"platform"},
    "base": {"platform", "base"},
    "layout": {"platform", "base", "layout"},
    "addons": {"platform", "base", "layout", "addons"},
    "shortcuts": {"platform", "base", "layout", "shortcuts"},
    "app": {"platform", "base", "layout", "addons", "shortcuts", "app"},
}
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def wrong_includes(root: pathlib.Path):
    for base in ("src", "tests/unit"):
        for path in sorted((root / base).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            parts = path.relative_to(root / base).parts
            if len(parts) < 2:
                continue  # test support beside the folders
            layer = parts[0]
            if layer not in BELOW:
                yield path, f"folder {layer} is not a known layer"
                continue
            for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
                pieces = included.split("/")
                if len(pieces) == 1:
                    continue  # a file of the same folder, or test support
                if pieces[0] not in BELOW[layer]:
                    yield path, f'includes "{included}" from a layer above {layer}'
                elif pieces[0] == "platform" and len(pieces) > 2:
                    implementation = pieces[1]
                    inside = parts[1] if base == "src" and layer == "platform" else None
                    if base == "src" and layer == "platform" and inside not in ("posix", "win32"):
                        yield path, f'the portable platform layer includes "{included}"'
                    elif inside in ("posix", "win32") and implementation != inside:
                        yield path, f'one platform implementation includes "{included}"'


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    wrong = list(wrong_includes(root))
    for path, problem in wrong:
        print(f"{path.relative_to(root)}: {problem}")
    print(f"{len(wrong)} include(s) pointing the wrong way" if wrong else "every include points down")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
