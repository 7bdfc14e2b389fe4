#!/usr/bin/env python3
"""The folders of src/ are layers: a file includes only from its own folder and the folders below
it, and a unit test of a folder only from that folder and the ones below. The portable part of
the platform layer includes neither of its two implementations, and neither implementation the
other. Inside src/platform/posix the files form layers of their own: no file includes one that,
through its header or its source, includes it back. A header that declares functions has a
source file of its own name beside it that defines them (platform.h aside: each implementation
defines it; a header of records alone needs none). Prints every include that points the wrong
way and every header without its source; exit 1 when there is one.

Before the tree is judged, each check is shown a small tree of its own with one fault planted
and must find it."""

import pathlib
import re
import sys
import tempfile

BELOW = {
    "platform": {"platform"},
    "base": {"platform", "base"},
    "answer": {"platform", "base", "answer"},
    "slots": {"platform", "base", "slots"},
    "addons": {"platform", "base", "addons"},
    "shortcuts": {"platform", "base", "shortcuts"},
    "report": {"platform", "base", "answer", "addons", "report"},
    "app": {"platform", "base", "answer", "slots", "addons", "shortcuts", "report", "app"},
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


# The folder whose files must form layers among themselves, and the headers that other files
# define.
LAYERED_FOLDER = "src/platform/posix"
DEFINED_ELSEWHERE = {"src/platform/platform.h"}


TOKEN = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)


def code_of(text):
    """The text without comments, and with every string and character literal emptied."""
    return TOKEN.sub(lambda m: " " if m.group(0)[0] == "/" else m.group(0)[0] * 2, text)


def declared_functions(header_text):
    """The names of the functions a header declares at its top level: statements ending in a
    parameter list, outside every brace (records, enumerations, inline bodies)."""
    code = code_of(header_text)
    code = re.sub(r"^\s*#.*$", " ", code, flags=re.M)
    top, depth = [], 0
    for c in code:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 0:
            top.append(c)
    names = []
    for statement in "".join(top).split(";"):
        statement = " ".join(statement.split())
        if re.match(r"(struct|class|enum|using|namespace|typedef|static_assert|template)\b",
                    statement):
            continue
        found = re.search(r"([A-Za-z_]\w*)\s*\(.*\)\s*(const)?$", statement)
        if found and not re.match(r"(constexpr|inline)\b", statement):
            names.append(found.group(1))
    return names


def headers_without_source(root: pathlib.Path):
    """Headers of src/ that declare a function their own source does not define. The own source
    of x.h is x.cpp beside it, or x_*.cpp beside it or below (one header, sources chosen by the
    build)."""
    for header in sorted((root / "src").rglob("*.h")):
        if header.relative_to(root).as_posix() in DEFINED_ELSEWHERE:
            continue
        names = declared_functions(header.read_text(encoding="utf-8"))
        if not names:
            continue
        stem = header.stem
        sources = [path for path in header.parent.rglob("*.cpp")
                   if path.stem == stem or path.stem.startswith(stem + "_")]
        if not sources:
            yield header, f"declares {names[0]}() but has no {stem}.cpp"
            continue
        code = "".join(code_of(path.read_text(encoding="utf-8")) for path in sources)
        for name in dict.fromkeys(names):
            if not re.search(r"\b" + name + r"\s*\([^;{}]*\)\s*(const\s*)?\{", code):
                yield header, f"declares {name}() but {stem}.cpp does not define it"


def include_cycles(root: pathlib.Path):
    """Circles in the includes among the files of LAYERED_FOLDER, a header and its source taken
    as one: x depends on y when x.h or x.cpp includes y.h."""
    folder = root / LAYERED_FOLDER
    prefix = LAYERED_FOLDER[len("src/"):] + "/"
    depends = {}
    for path in sorted(folder.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        targets = depends.setdefault(path.stem, set())
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if included.startswith(prefix) and included.endswith(".h"):
                target = included[len(prefix):-2].split("/")[-1]
                if target != path.stem:
                    targets.add(target)
    state, trail = {}, []

    def visit(node):
        state[node] = "open"
        trail.append(node)
        for target in sorted(depends.get(node, ())):
            if state.get(target) == "open":
                yield trail[trail.index(target):] + [target]
            elif target not in state:
                yield from visit(target)
        trail.pop()
        state[node] = "done"

    for node in sorted(depends):
        if node not in state:
            for cycle in visit(node):
                yield folder, "includes go round: " + " -> ".join(cycle)


def planted_faults_are_found() -> bool:
    """Each check finds a fault planted in a small tree: a header without its source, a function
    its source does not define, and a circle of includes in the layered folder."""
    plants = [
        (headers_without_source, {"src/base/lonely.h": "#pragma once\nint Lonely(int x);\n"}),
        (headers_without_source, {"src/base/half.h": "#pragma once\nstruct R { int F(); };\n"
                                                     "void Kept();\nvoid Gone(const R& r);\n",
                                  "src/base/half.cpp": '#include "base/half.h"\nvoid Kept() {}\n'}),
        (include_cycles, {LAYERED_FOLDER + "/a.h": '#include "platform/posix/b.h"\n',
                          LAYERED_FOLDER + "/b.h": "#pragma once\n",
                          LAYERED_FOLDER + "/b.cpp": '#include "platform/posix/c.h"\n',
                          LAYERED_FOLDER + "/c.cpp": '#include "platform/posix/a.h"\n'}),
    ]
    found_all = True
    for check, files in plants:
        with tempfile.TemporaryDirectory() as folder:
            planted = pathlib.Path(folder)
            for name, text in files.items():
                (planted / name).parent.mkdir(parents=True, exist_ok=True)
                (planted / name).write_text(text, encoding="utf-8")
            if not list(check(planted)):
                print(f"{check.__name__} misses the fault planted in {', '.join(files)}")
                found_all = False
    return found_all


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    if not planted_faults_are_found():
        return 1
    wrong = list(wrong_includes(root))
    for path, problem in wrong:
        print(f"{path.relative_to(root)}: {problem}")
    print(f"{len(wrong)} include(s) pointing the wrong way" if wrong else "every include points down")
    unsourced = list(headers_without_source(root))
    for path, problem in unsourced:
        print(f"{path.relative_to(root)}: {problem}")
    print(f"{len(unsourced)} header(s) without their source" if unsourced
          else "every header that declares functions has its source")
    cycles = list(include_cycles(root))
    for path, problem in cycles:
        print(f"{path.relative_to(root)}: {problem}")
    print(f"{len(cycles)} circle(s) of includes in {LAYERED_FOLDER}" if cycles
          else f"the files of {LAYERED_FOLDER} form layers")
    return 1 if wrong or unsourced or cycles else 0


if __name__ == "__main__":
    sys.exit(main())
