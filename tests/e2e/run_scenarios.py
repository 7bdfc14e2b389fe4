#!/usr/bin/env python3
"""Plays the end-to-end scenarios (tests/e2e/scenarios/*) against one build of the program.

    run_scenarios.py --build native|windows --program PATH [--scenario NAME ...] [--keep]

Each scenario folder is one whole run: its image becomes drive C:, its registry.reg the registry,
the program is run with its args and env, and what the run leaves (exit code, standard output
and error, log, registry values below SVDEn, files) is compared with the folder's expected/.
README.md describes the format. Prints a unified diff for every mismatch and ends with the line "N passed, M failed".
"""

import argparse
import difflib
import fnmatch
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import answer_oracle  # noqa: E402
import hive_file  # noqa: E402
import ntfs_metadata  # noqa: E402
import registry_file  # noqa: E402
import report_oracle  # noqa: E402
import wine_prefix  # noqa: E402

SCENARIOS = os.path.join(HERE, "scenarios")
DEFAULT_PROGRAM_FOLDER = "C:\\Tools\\"
DEFAULT_LOG_PATH = "C:\\Logs\\Tilewright.log"
TIMESTAMP = re.compile(r"^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]\t")
# Where an XML parser stops in a file that is not well-formed, and the words it uses, are the
# parser's own (expat natively, XmlLite on Windows): the log compares without them.
XML_FAULT = re.compile(r"XML \(line \d+, column \d+: .*\); ")
RUN_TIMEOUT = 120
# In expected/stdout and expected/stderr: the host folder that stands for drive C:.
IMAGE_PLACEHOLDER = "[IMAGE]"
# In expected/stdout: the project's version, as project(... VERSION) in CMakeLists.txt sets it,
# so that a new version is written in that one place.
VERSION_PLACEHOLDER = "[VERSION]"
GENERATE_TIMEOUT = 300
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES")


def project_version():
    """The version that project(Tilewright VERSION ...) in the top CMakeLists.txt sets."""
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*Tilewright\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise ScenarioError("CMakeLists.txt: no project(Tilewright VERSION ...)")
    return found.group(1)


class ScenarioError(Exception):
    """A scenario folder that cannot be played as it stands."""


# ---------------------------------------------------------------------------------------------
# Scenario folders

class Scenario:
    def __init__(self, folder):
        self.folder = folder
        self.name = os.path.basename(folder)
        # One run per line of args, each from the same start and with the same expectations.
        arg_lines = [line.strip() for line in (read_text(self.path("args")) or "").splitlines()]
        arg_lines = [line for line in arg_lines if line] or [""]
        try:
            self.runs = [shlex.split(line) for line in arg_lines]
        except ValueError as error:
            raise ScenarioError(f"args: {error}") from None
        self.env = {}
        for line in (read_text(self.path("env")) or "").splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, sep, value = line.partition("=")
            if not sep or not name:
                raise ScenarioError(f"env: not NAME=value: {line!r}")
            self.env[name.strip()] = value
        program = (read_text(self.path("program")) or DEFAULT_PROGRAM_FOLDER).strip()
        self.program_parts = drive_c_parts(program, "program")
        self.program_windows_path = "C:\\" + "".join(p + "\\" for p in self.program_parts)
        builds = read_text(self.path("builds"))
        self.builds = set(builds.split()) if builds is not None else {"native", "windows"}
        if not self.builds <= {"native", "windows"}:
            raise ScenarioError(f"builds: unknown build in {sorted(self.builds)}")
        code = read_text(self.path("expected", "exit_code"))
        if code is None:
            raise ScenarioError("expected/exit_code is missing")
        try:
            self.exit_code = int(code.strip())
        except ValueError:
            raise ScenarioError(f"expected/exit_code: not a number: {code.strip()!r}") from None
        self.log_path = (read_text(self.path("expected", "log_path")) or DEFAULT_LOG_PATH).strip()
        self.log_parts = drive_c_parts(self.log_path, "expected/log_path")
        self.readonly = path_lines(read_text(self.path("readonly")))
        self.unchanged = path_lines(read_text(self.path("expected", "unchanged")))
        self.sha256 = []
        for line in (read_text(self.path("expected", "sha256")) or "").splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            digest, _, name = line.partition(" ")
            name = name.strip().lstrip("*")
            if not re.fullmatch(r"[0-9a-fA-F]{64}", digest) or not name:
                raise ScenarioError(f"expected/sha256: not '<sha256>  <path>': {line!r}")
            self.sha256.append((digest.lower(), name))
        self.registry_unchanged = self.has("expected", "registry_unchanged")
        place = (read_text(self.path("registry_place")) or "file").strip()
        if place not in ("file", "image"):
            raise ScenarioError(f"registry_place: {place!r} is neither file nor image")
        self.registry_in_image = place == "image"
        repeat = (read_text(self.path("repeat")) or "1").strip()
        if repeat not in ("1", "2"):
            raise ScenarioError(f"repeat: 1 or 2, not {repeat!r}")
        self.repeat = int(repeat)
        self.answer_check = self.has("expected", "answer_check")
        self.rerun_check = self.has("expected", "rerun_check")
        if self.rerun_check and self.repeat != 2:
            raise ScenarioError("expected/rerun_check needs repeat 2")
        self.second_run_unchanged = self.has("expected", "second_run_unchanged")
        if self.second_run_unchanged and self.repeat != 2:
            raise ScenarioError("expected/second_run_unchanged needs repeat 2")
        self.log_contains = [line for line in
                             (read_text(self.path("expected", "log_contains")) or "").splitlines()
                             if line.strip()]
        report = (read_text(self.path("expected", "report")) or "").strip()
        self.report_parts = drive_c_parts(report, "expected/report") if report else None
        self.registry_readonly = self.has("registry_readonly")
        if self.registry_readonly and self.builds != {"native"}:
            raise ScenarioError("registry_readonly: only the native build has a registry file; "
                                "the builds file must say native")

    def expected_output(self, stream, build):
        """The expected text of stream ("stdout" or "stderr") for build: expected/<stream>.<build>,
        else expected/<stream>; the empty text when there is neither. [VERSION] stands for the
        project's version."""
        for name in (f"{stream}.{build}", stream):
            text = read_text(self.path("expected", name))
            if text is not None:
                if VERSION_PLACEHOLDER in text:
                    text = text.replace(VERSION_PLACEHOLDER, project_version())
                return text
        return ""

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def has(self, *parts):
        return os.path.exists(self.path(*parts))


def read_text(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return data.decode("utf-8")


def path_lines(text):
    """The paths below C: listed one per line (either separator), without blanks and comments."""
    paths = []
    for line in (text or "").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            paths.append(line)
    return paths


def relative_parts(path):
    return [p for p in path.replace("\\", "/").split("/") if p]


def shown_path(path):
    return "C:\\" + "\\".join(relative_parts(path))


def drive_c_parts(windows_path, what):
    """The components below C: of a path such as C:\\Tools\\ (either separator)."""
    path = windows_path.replace("/", "\\")
    if not (len(path) >= 3 and path[0] in "cC" and path[1:3] == ":\\"):
        raise ScenarioError(f"{what}: {windows_path!r} is not a path on drive C:")
    return [p for p in path[3:].split("\\") if p]


# ---------------------------------------------------------------------------------------------
# Host paths below the folder that is drive C:, resolved ignoring case as Windows does

def find_host_path(root, parts):
    """The existing host path of parts below root, each matched exactly or else ignoring case;
    None when something along the way does not exist."""
    current = root
    for part in parts:
        exact = os.path.join(current, part)
        if os.path.lexists(exact):
            current = exact
            continue
        if not os.path.isdir(current):
            return None
        folded = registry_file.fold(part)
        matches = sorted(n for n in os.listdir(current) if registry_file.fold(n) == folded)
        if not matches:
            return None
        current = os.path.join(current, matches[0])
    return current


def place_host_path(root, parts):
    """The host path at which to create parts below root: existing folders are reused whatever
    their case (Wine's C:\\windows receives an image's Windows folder), missing ones are made."""
    current = root
    for index, part in enumerate(parts):
        found = find_host_path(current, [part])
        last = index == len(parts) - 1
        if found is None:
            found = os.path.join(current, part)
            if not last:
                os.mkdir(found)
        current = found
    return current


def copy_image(source, root):
    for folder, subfolders, files in os.walk(source):
        subfolders.sort()
        relative = os.path.relpath(folder, source)
        parts = [] if relative == "." else relative.split(os.sep)
        for name in subfolders:
            target = place_host_path(root, parts + [name])
            os.makedirs(target, exist_ok=True)
        for name in sorted(files):
            target = place_host_path(root, parts + [name])
            # Never write through an existing file: in a Wine prefix it may be shared with the
            # template.
            if os.path.lexists(target):
                os.unlink(target)
            shutil.copy2(os.path.join(folder, name), target)


def generate_files(scenario, root, work):
    """Runs the scenario's generate.py, if any, and places what it wrote on drive C: like image/.
    It is run with an empty folder as its argument and the scenario folder as current folder, so
    that big inputs are made at run time and never kept in the repository."""
    if not scenario.has("generate.py"):
        return
    generated = os.path.join(work, "generated")
    os.mkdir(generated)
    with open(os.path.join(work, "generate.txt"), "wb") as output:
        code = subprocess.run([sys.executable, scenario.path("generate.py"), generated],
                              cwd=scenario.folder, stdin=subprocess.DEVNULL, stdout=output,
                              stderr=subprocess.STDOUT, timeout=GENERATE_TIMEOUT).returncode
    if code != 0:
        with open(os.path.join(work, "generate.txt"), "rb") as f:
            text = f.read().decode("utf-8", "replace").strip()
        raise ScenarioError(f"generate.py ended with exit code {code}:\n{text}")
    copy_image(generated, root)
    shutil.rmtree(generated)


def make_read_only(scenario, root):
    """Takes the write bits off the files listed in readonly; Wine shows such a file with the
    read-only attribute. On an NTFS volume the file takes the read-only attribute itself."""
    for path in scenario.readonly:
        host = find_host_path(root, relative_parts(path))
        if host is None or not os.path.isfile(host):
            raise ScenarioError(f"readonly: {shown_path(path)} is not a file of the image")
        ntfs_metadata.make_read_only(host)


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def record_unchanged(scenario, root):
    """The size and hash, just before the run, of every file in expected/unchanged."""
    before = {}
    for path in scenario.unchanged:
        host = find_host_path(root, relative_parts(path))
        if host is None or not os.path.isfile(host):
            raise ScenarioError(f"expected/unchanged: {shown_path(path)} is not a file of the "
                                "image")
        before[path] = (os.path.getsize(host), file_digest(host))
    return before


def make_program_folder_afresh(scenario, root, program, name):
    """Between the two runs of a scenario: the program's folder taken away and copied afresh from
    the scenario's image/ with the program (as a line's script copies its tools again before a
    retry), so that nothing a run might have left beside the program is there for the second run.
    The log stays where it is."""
    folder = place_host_path(root, scenario.program_parts)
    log = find_host_path(root, scenario.log_parts)
    kept = None
    if log is not None and os.path.commonpath([folder, log]) == folder:
        with open(log, "rb") as f:
            kept = f.read()
    shutil.rmtree(folder)
    os.makedirs(folder)
    source = os.path.join(scenario.path("image"), *scenario.program_parts)
    if os.path.isdir(source):
        copy_image(source, folder)
    shutil.copy2(program, os.path.join(folder, name))
    if kept is not None:
        os.makedirs(os.path.dirname(log), exist_ok=True)
        with open(log, "wb") as f:
            f.write(kept)


def prepare_drive_c(scenario, root, work):
    """Fills drive C: before the program is placed: image/, then what generate.py makes."""
    if os.path.isdir(scenario.path("image")):
        copy_image(scenario.path("image"), root)
    generate_files(scenario, root, work)


# ---------------------------------------------------------------------------------------------
# Comparisons; each gives a list of problems, every one a printable text

def shown(lines):
    """Lines for a diff, their ends marked so that trailing blanks show."""
    return [line.replace("\r", "\\r") + "$" for line in lines]


def diff(expected, actual, expected_name, actual_name):
    return "\n".join(difflib.unified_diff(shown(expected), shown(actual), expected_name,
                                          actual_name, lineterm=""))


def split_expected_lines(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def check_exit_code(scenario, code):
    if code != scenario.exit_code:
        return [f"exit code: expected {scenario.exit_code}, got {code}"]
    return []


def check_log(scenario, root):
    host = find_host_path(root, scenario.log_parts)
    expected = read_text(scenario.path("expected", "log.txt"))
    if expected is None and scenario.log_contains:
        if host is None or not os.path.isfile(host):
            return [f"log {scenario.log_path}: missing"]
        with open(host, "rb") as f:
            lines = [TIMESTAMP.sub("", line) for line in
                     f.read().decode("utf-8", "replace").split("\r\n")]
        return [f"log {scenario.log_path}: no line {wanted!r}"
                for wanted in scenario.log_contains if wanted not in lines]
    if expected is None:
        if host is not None:
            return [f"log {scenario.log_path}: exists, but no log may be written"]
        return []
    if host is None or not os.path.isfile(host):
        return [f"log {scenario.log_path}: missing"]
    with open(host, "rb") as f:
        data = f.read()
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append(f"log {scenario.log_path}: begins with a byte-order mark")
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append(f"log {scenario.log_path}: not UTF-8 ({error})")
        text = data.decode("utf-8", "replace")
    lines = text.split("\r\n")
    if lines[-1] == "":
        lines.pop()
    elif data:
        problems.append(f"log {scenario.log_path}: the last line does not end with CR LF")
    if any("\n" in line or "\r" in line for line in lines):
        problems.append(f"log {scenario.log_path}: a line ends otherwise than with CR LF")
    masked = [XML_FAULT.sub("XML (line *, column *: *); ", TIMESTAMP.sub("[TIME]\t", line))
              for line in lines]
    expected_lines = split_expected_lines(expected)
    if masked != expected_lines:
        problems.append(f"log {scenario.log_path} differs:\n" +
                        diff(expected_lines, masked, "expected/log.txt", scenario.log_path))
    return problems


def check_files(scenario, root):
    problems = []
    base = scenario.path("expected", "files")
    for folder, subfolders, files in os.walk(base):
        subfolders.sort()
        for name in sorted(files):
            expected_path = os.path.join(folder, name)
            relative = os.path.relpath(expected_path, base)
            host = find_host_path(root, relative.split(os.sep))
            shown_name = "C:\\" + relative.replace(os.sep, "\\")
            if host is None or not os.path.isfile(host):
                problems.append(f"file {shown_name}: missing")
                continue
            with open(expected_path, "rb") as f:
                expected = f.read()
            with open(host, "rb") as f:
                actual = f.read()
            if expected == actual:
                continue
            try:
                expected_lines = expected.decode("utf-8").split("\n")
                actual_lines = actual.decode("utf-8").split("\n")
                detail = diff(expected_lines, actual_lines, "expected/files/" + relative,
                              shown_name)
            except UnicodeDecodeError:
                offset = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
                              min(len(expected), len(actual)))
                detail = (f"  {len(expected)} bytes expected, {len(actual)} found; first "
                          f"difference at byte {offset}")
            problems.append(f"file {shown_name} differs:\n{detail}")
    return problems


def check_absent(scenario, root):
    problems = []
    for line in (read_text(scenario.path("expected", "absent")) or "").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = [p for p in line.replace("\\", "/").split("/") if p]
        if find_host_path(root, parts) is not None:
            problems.append(f"C:\\{line.replace('/', chr(92))}: exists, but must not")
    return problems


def check_unchanged(root, before):
    problems = []
    for path, (size, digest) in before.items():
        host = find_host_path(root, relative_parts(path))
        if host is None or not os.path.isfile(host):
            problems.append(f"file {shown_path(path)}: missing, but must be unchanged")
            continue
        if os.path.getsize(host) != size or file_digest(host) != digest:
            problems.append(f"file {shown_path(path)}: changed ({size} bytes before the run, "
                            f"{os.path.getsize(host)} after)")
    return problems


def check_sha256(scenario, root):
    problems = []
    for digest, path in scenario.sha256:
        host = find_host_path(root, relative_parts(path))
        if host is None or not os.path.isfile(host):
            problems.append(f"file {shown_path(path)}: missing")
            continue
        actual = file_digest(host)
        if actual != digest:
            problems.append(f"file {shown_path(path)}: sha256 {actual} ({os.path.getsize(host)} "
                            f"bytes), expected {digest}")
    return problems


def check_registry_unchanged(scenario, registry_path):
    """The native registry file against registry.reg, byte for byte."""
    expected = None
    if scenario.has("registry.reg"):
        with open(scenario.path("registry.reg"), "rb") as f:
            expected = f.read()
    actual = None
    if os.path.exists(registry_path):
        with open(registry_path, "rb") as f:
            actual = f.read()
    if actual == expected:
        return []
    if actual is None:
        return ["registry file: missing after the run, but must be unchanged"]
    if expected is None:
        return ["registry file: created by the run, but there was none"]
    return [f"registry file: changed ({len(expected)} bytes before the run, {len(actual)} after)"]


def check_registry(scenario, actual_lines):
    expected = read_text(scenario.path("expected", "registry.txt"))
    if expected is None:
        return []
    expected_lines = split_expected_lines(expected)
    if actual_lines != expected_lines:
        return ["registry below SVDEn differs:\n" +
                diff(expected_lines, actual_lines, "expected/registry.txt", "registry")]
    return []


ANSWER_PARTS = ["Windows", "Panther", "unattend.xml"]


def answer_bytes(root):
    host = find_host_path(root, ANSWER_PARTS)
    if host is None or not os.path.isfile(host):
        return None
    with open(host, "rb") as f:
        return f.read()


def check_answer(scenario, root, answers):
    """answers: the answer file before the run and after each run."""
    problems = []
    if scenario.answer_check:
        if None in answers:
            return ["the answer file is missing"]
        problems += [f"answer file: {p}"
                     for p in answer_oracle.check_answer_file(answers[0], answers[-1])]
    if scenario.rerun_check and None not in answers:
        tiles = find_host_path(root, ["Tools", "Tiles"]) or ""
        problems += [f"rerun: {p}" for p in answer_oracle.check_rerun(answers[1], answers[2], tiles)]
    return problems


def check_report(scenario, root):
    """The layout report named by expected/report, judged against the answer file after the run
    by report_oracle (html.parser and xml.etree)."""
    if scenario.report_parts is None:
        return []
    shown_name = "C:\\" + "\\".join(scenario.report_parts)
    host = find_host_path(root, scenario.report_parts)
    if host is None or not os.path.isfile(host):
        return [f"report {shown_name}: missing"]
    answer = answer_bytes(root)
    if answer is None:
        return ["report: the answer file is missing"]
    with open(host, "rb") as f:
        page = f.read()
    return report_oracle.check_report(page, answer)


def check_report_matches_cli(scenario, program, image, env, work):
    """Natively: the report the run wrote equals the one --report writes from the answer file the
    run left, apart from the run's notes."""
    if scenario.report_parts is None:
        return []
    host = find_host_path(image, scenario.report_parts)
    if host is None or not os.path.isfile(host):
        return []  # check_report says so
    cli = os.path.join(work, "cli_report.html")
    completed = subprocess.run([program, "--report", cli, "--image", image], cwd=image, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    if completed.returncode != 0 or not os.path.isfile(cli):
        return [f"--report after the run: exit code {completed.returncode}, "
                f"{completed.stderr.decode('utf-8', 'replace').strip()}"]
    with open(host, "rb") as f:
        run_events = report_oracle.without_notes(f.read())
    with open(cli, "rb") as f:
        cli_events = report_oracle.without_notes(f.read())
    if run_events != cli_events:
        shown_run = [repr(e) for e in run_events]
        shown_cli = [repr(e) for e in cli_events]
        return ["the run's report differs from --report's beyond the notes:\n" +
                diff(shown_cli, shown_run, "--report", "run")]
    return []


def check_all(scenario, build, work, root, code, registry_lines, before, answers=()):
    problems = check_exit_code(scenario, code)
    problems += check_output(scenario, build, work, root)
    problems += check_answer(scenario, root, list(answers)) if answers else []
    problems += check_log(scenario, root)
    problems += check_registry(scenario, registry_lines)
    problems += check_files(scenario, root)
    problems += check_absent(scenario, root)
    problems += check_unchanged(root, before)
    problems += check_sha256(scenario, root)
    problems += check_report(scenario, root)
    return problems


def read_output(work, stream):
    path = os.path.join(work, f"{stream}.txt")
    if not os.path.isfile(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def check_output(scenario, build, work, root):
    """Standard output and error against expected/stdout and expected/stderr (or their variant for
    the build); the host folder of drive C: is shown as [IMAGE]. The Windows build ends its lines
    with CR LF, the native one with LF."""
    problems = []
    roots = sorted({root, os.path.realpath(root)}, key=len, reverse=True)
    for stream in ("stdout", "stderr"):
        data = read_output(work, stream)
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            problems.append(f"{stream}: not UTF-8 ({error})")
            text = data.decode("utf-8", "replace")
        if build == "windows":
            if text.replace("\r\n", "").count("\n") or text.replace("\r\n", "").count("\r"):
                problems.append(f"{stream}: a line ends otherwise than with CR LF")
            text = text.replace("\r\n", "\n")
        for folder in roots:
            text = text.replace(folder, IMAGE_PLACEHOLDER)
        expected = scenario.expected_output(stream, build)
        if text != expected:
            shown_diff = diff(split_expected_lines(expected), split_expected_lines(text),
                              f"expected/{stream}", stream)
            problems.append(f"{stream} differs:\n" +
                            (shown_diff or f"  expected {expected!r}, got {text!r}"))
    return problems


# ---------------------------------------------------------------------------------------------
# A second run on the image the first run finished (expected/second_run_unchanged): a dry run
# between the two runs names no change, and the second run leaves every file below C: (the log
# aside) and the registry as the first run left them.

DRY_RUN_HEADING = "Dry run: nothing was changed."
# The lines by which a dry run names a change: the answer file's diff, a registry value, a rename.
DRY_RUN_CHANGES = ("--- ", "Registry value to set:", "Registry value to delete:",
                   "Shortcut to rename:")
# Files up to this size are kept whole in a snapshot, so that a change can be shown as a diff.
SNAPSHOT_KEPT_BYTES = 1 << 20


def dry_run_arguments(args, build):
    return (["--dry-run"] if build == "native" else ["/DryRun"]) + args


def wine_own_path(relative):
    """Wine's own files on drive C: (its Windows folder but for Panther, the profiles of users
    other than Public), which Wine itself may touch while the program runs."""
    folded = relative.lower()
    if folded == "windows" or folded.startswith("windows/"):
        return not (folded == "windows/panther" or folded.startswith("windows/panther/"))
    return folded.startswith("users/") and not folded.startswith("users/public")


def file_entry(path):
    """A file as a snapshot holds it: its size and hash, and its bytes when it is small."""
    size = os.path.getsize(path)
    data = None
    if size <= SNAPSHOT_KEPT_BYTES:
        with open(path, "rb") as f:
            data = f.read()
    return ("file", size, file_digest(path), data)


def tree_snapshot(root, log_parts, skip=lambda relative: False):
    """Every folder, file and link below root (relative path with "/" -> entry), the log file
    aside."""
    log = "/".join(log_parts).lower()
    found = {}
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in folders + sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative.lower() == log or skip(relative):
                continue
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = ("dir",)
            else:
                found[relative] = file_entry(path)
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(folder, f))]
    return found


def entry_change(relative, before, after):
    """How one path of a snapshot changed, as a printable text."""
    shown_name = "C:\\" + relative.replace("/", "\\")
    if before is None:
        return f"{shown_name}: made ({after[0]})"
    if after is None:
        return f"{shown_name}: gone ({before[0]})"
    if before[0] != after[0]:
        return f"{shown_name}: was a {before[0]}, is a {after[0]}"
    if before[0] == "link":
        return f"{shown_name}: a link to {before[1]} before, to {after[1]} after"
    text = f"{shown_name}: changed ({before[1]} bytes before, {after[1]} after)"
    if before[3] is not None and after[3] is not None:
        try:
            detail = diff(before[3].decode("utf-8").split("\n"),
                          after[3].decode("utf-8").split("\n"), "before", "after")
        except UnicodeDecodeError:
            offset = next((i for i, (a, b) in enumerate(zip(before[3], after[3])) if a != b),
                          min(before[1], after[1]))
            detail = f"  first difference at byte {offset}"
        text += "\n" + detail
    return text


def compare_states(before, after, when):
    """The differences between two states of the image (files, and the registry: its normal
    form, and natively the store file's bytes) as printable problems, each naming when."""
    problems = []
    files_before, files_after = before["files"], after["files"]
    for relative in sorted(set(files_before) | set(files_after)):
        old, new = files_before.get(relative), files_after.get(relative)
        if old != new:
            problems.append(f"{when}: " + entry_change(relative, old, new))
    if before["registry"] != after["registry"]:
        problems.append(f"{when}: the registry below SVDEn changed:\n" +
                        diff(before["registry"], after["registry"], "before", "after"))
    if before.get("store") != after.get("store"):
        old, new = before.get("store"), after.get("store")
        if old is None or new is None:
            problems.append(f"{when}: the registry store file was "
                            f"{'made' if old is None else 'removed'}")
        else:
            offset = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b),
                          min(len(old), len(new)))
            problems.append(f"{when}: the registry store file changed ({len(old)} bytes before, "
                            f"{len(new)} after; first difference at byte {offset})")
    return problems


def check_dry_run_names_no_change(text, build):
    """The standard output of a dry run on a finished image: its heading, then no change."""
    if build == "windows":
        text = text.replace("\r\n", "\n")
    lines = text.split("\n")
    while len(lines) > 1 and lines[-1] == "":
        lines.pop()
    if lines[0] != DRY_RUN_HEADING:
        return [f"the dry run between the runs did not print {DRY_RUN_HEADING!r} first; its "
                f"output begins {lines[:3]!r}"]
    changes = [number for number, line in enumerate(lines) if line.startswith(DRY_RUN_CHANGES)]
    if not changes:
        return []
    shown_lines = lines[changes[0]:changes[0] + 40]
    return ["the dry run between the runs names changes on the image the first run finished:\n" +
            "\n".join("  " + line for line in shown_lines) +
            ("\n  ..." if len(lines) > changes[0] + 40 else "")]


def check_codes_of_both_runs(codes, dry_code):
    """The first run, the dry run and the second run end with the same exit code (the second
    one's is checked against expected/exit_code)."""
    problems = []
    if codes[0] != codes[1]:
        problems.append(f"the first run exits with {codes[0]}, the second with {codes[1]}")
    if dry_code != codes[1]:
        problems.append(f"the dry run between the runs exits with {dry_code}, the second run "
                        f"with {codes[1]}")
    return problems


def native_state(scenario, image, registry_path, store):
    """The image and the registry as the native build left them."""
    state = {"files": tree_snapshot(image, scenario.log_parts), "store": None, "registry": []}
    if os.path.exists(registry_path):
        with open(registry_path, "rb") as f:
            state["store"] = f.read()
        try:
            registry = (read_hive_registry(registry_path) if store == "hive"
                        else registry_file.parse_reg_file(registry_path))
            state["registry"] = registry_file.normal_form(registry)
        except registry_file.RegFileError as error:
            state["registry"] = [f"(unreadable: {error})"]
    return state


def windows_state(scenario, drive_c, registry_lines):
    return {"files": tree_snapshot(drive_c, scenario.log_parts, wine_own_path),
            "registry": registry_lines}


def read_output_text(work, name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read().decode("utf-8", "replace")


# ---------------------------------------------------------------------------------------------
# The two builds

def clean_environment(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in LOCALE_VARIABLES and not k.startswith("TILEWRIGHT_")}
    env["LANG"] = "C.UTF-8"
    env.update(extra)
    return env


IMAGE_HIVE = ["Windows", "System32", "config", "SOFTWARE"]


def native_stores(scenario):
    """The registry stores a scenario is played on natively: the .reg file, and a hive made from
    it. A registry.reg meant to be unreadable has no hive of the same content."""
    if scenario.registry_unchanged or (scenario.registry_in_image and
                                       not scenario.has("registry.reg")):
        return ["reg"]
    return ["reg", "hive"]


def read_hive_registry(path):
    """The hive read back with hivexregedit --export, independently of the program."""
    try:
        return registry_file.parse_reg_text(hive_file.export_reg(path), path)
    except subprocess.CalledProcessError as error:
        raise registry_file.RegFileError(
            f"hivexregedit cannot read the hive: {error.stderr.decode('utf-8', 'replace')}")


def run_native(scenario, args, program, work, store="reg"):
    """Plays the scenario with the registry as a .reg file (store "reg") or as a hive made from
    registry.reg (store "hive"); named by TILEWRIGHT_REGISTRY, or placed in the image where the
    program looks when none is named (registry_place: image)."""
    image = os.path.join(work, "image")
    os.mkdir(image)
    prepare_drive_c(scenario, image, work)
    program_copy = place_host_path(image, scenario.program_parts + ["tilewright"])
    os.makedirs(os.path.dirname(program_copy), exist_ok=True)
    shutil.copy2(program, program_copy)
    make_read_only(scenario, image)
    before = record_unchanged(scenario, image)
    if scenario.registry_in_image:
        parts = IMAGE_HIVE if store == "hive" else ["HKLM.reg"]
        registry_path = place_host_path(image, parts)
        os.makedirs(os.path.dirname(registry_path), exist_ok=True)
    else:
        registry_path = os.path.join(work, "SOFTWARE" if store == "hive" else "HKLM.reg")
    if scenario.has("registry.reg"):
        if store == "hive":
            hive_file.make_hive(registry_path, scenario.path("registry.reg"))
        else:
            shutil.copyfile(scenario.path("registry.reg"), registry_path)
        if scenario.registry_readonly:
            ntfs_metadata.make_read_only(registry_path)
    elif store == "hive":
        hive_file.make_hive(registry_path)

    # The scenario's env comes last, so that it may also set (or empty) the TILEWRIGHT_ variables.
    env = clean_environment({})
    env["TILEWRIGHT_IMAGE"] = image
    if not scenario.registry_in_image:
        env["TILEWRIGHT_REGISTRY"] = registry_path
    env.update(scenario.env)
    answers = [answer_bytes(image)]
    problems = []
    first_state = dry_code = None
    codes = []
    with open(os.path.join(work, "stdout.txt"), "wb") as stdout, \
            open(os.path.join(work, "stderr.txt"), "wb") as stderr:
        started = time.monotonic()
        for index in range(scenario.repeat):
            if index == 1 and scenario.second_run_unchanged:
                make_program_folder_afresh(scenario, image, program, "tilewright")
                first_state = native_state(scenario, image, registry_path, store)
                with open(os.path.join(work, "dry_stdout.txt"), "wb") as dry_stdout, \
                        open(os.path.join(work, "dry_stderr.txt"), "wb") as dry_stderr:
                    dry_code = subprocess.run([program_copy] + dry_run_arguments(args, "native"),
                                              cwd=image, env=env, stdin=subprocess.DEVNULL,
                                              stdout=dry_stdout, stderr=dry_stderr,
                                              timeout=RUN_TIMEOUT).returncode
                problems += check_dry_run_names_no_change(
                    read_output_text(work, "dry_stdout.txt"), "native")
                problems += compare_states(first_state,
                                           native_state(scenario, image, registry_path, store),
                                           "after the dry run")
            code = subprocess.run([program_copy] + args, cwd=image, env=env,
                                  stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                  timeout=RUN_TIMEOUT).returncode
            codes.append(code)
            answers.append(answer_bytes(image))
        seconds = time.monotonic() - started
    if first_state is not None:
        problems += check_codes_of_both_runs(codes, dry_code)
        problems += compare_states(first_state,
                                   native_state(scenario, image, registry_path, store),
                                   "after the second run")

    registry = registry_file.Registry()
    if scenario.registry_unchanged:
        # A registry file that is meant to be unreadable is compared, not read.
        problems += check_registry_unchanged(scenario, registry_path)
    elif os.path.exists(registry_path):
        try:
            if store == "hive":
                registry = read_hive_registry(registry_path)
            else:
                registry = registry_file.parse_reg_file(registry_path)
        except registry_file.RegFileError as error:
            problems.append(f"registry file after the run: {error}")
    problems += check_all(scenario, "native", work, image, code,
                          registry_file.normal_form(registry), before, answers)
    problems += check_report_matches_cli(scenario, program_copy, image, env, work)
    return problems, seconds


def exported_registry_lines(env, work, file_name, output):
    if not wine_prefix.regedit_export(env, work, file_name, registry_file.SVDEN_KEY, output):
        return []
    return registry_file.normal_form(registry_file.parse_reg_file(os.path.join(work, file_name)))


def wine_registry_lines(env, work, file_name, output):
    """The registry below SVDEn in normal form, exported by Wine's regedit. Under load regedit
    now and then exports nothing at all, as if the key were gone: an empty read-back is tried
    again before it is believed."""
    for _ in range(3):
        lines = exported_registry_lines(env, work, file_name, output)
        if lines:
            break
    return lines


def seed_wine_registry(scenario, env, work, output, problems):
    """Imports the scenario's registry.reg (if any) into Wine's registry with regedit. The seed is
    read back, so that a quirk of regedit shows as such and not as a fault of the program. Under
    load Wine's regedit now and then imports nothing: the import is tried again before the
    scenario is given up."""
    if not scenario.has("registry.reg"):
        return
    with open(scenario.path("registry.reg"), "rb") as f:
        text = registry_file.decode_reg_bytes(f.read())
    with open(os.path.join(work, "seed.reg"), "wb") as f:
        f.write(registry_file.seed_bytes(text))
    wanted = registry_file.normal_form(registry_file.parse_reg_text(text))
    for _ in range(3):
        wine_prefix.regedit_import(env, work, "seed.reg", output)
        seeded = exported_registry_lines(env, work, "seeded.reg", output)
        if seeded == wanted:
            break
    if seeded != wanted:
        problems.append("Wine's regedit seeded another registry than registry.reg:\n" +
                        diff(wanted, seeded, "registry.reg", "seeded"))


def run_windows(scenario, args, program, work, template):
    prefix = os.path.join(work, "prefix")
    wine_prefix.clone_prefix(template, prefix)
    env = wine_prefix.wine_environment(prefix, scenario.env)
    problems = []
    with open(os.path.join(work, "wine.txt"), "wb") as wine_output:
        wine_prefix.start_server(env, wine_output)
        try:
            seed_wine_registry(scenario, env, work, wine_output, problems)
            drive_c = os.path.join(prefix, "drive_c")
            prepare_drive_c(scenario, drive_c, work)
            program_copy = place_host_path(drive_c, scenario.program_parts + ["Tilewright.exe"])
            os.makedirs(os.path.dirname(program_copy), exist_ok=True)
            shutil.copy2(program, program_copy)
            make_read_only(scenario, drive_c)
            before = record_unchanged(scenario, drive_c)

            command = [wine_prefix.WINE, scenario.program_windows_path + "Tilewright.exe"]
            answers = [answer_bytes(drive_c)]
            first_state = dry_code = None
            codes = []
            with open(os.path.join(work, "stdout.txt"), "wb") as stdout, \
                    open(os.path.join(work, "stderr.txt"), "wb") as stderr:
                started = time.monotonic()
                for index in range(scenario.repeat):
                    if index == 1 and scenario.second_run_unchanged:
                        make_program_folder_afresh(scenario, drive_c, program, "Tilewright.exe")
                        first_state = windows_state(scenario, drive_c, wine_registry_lines(
                            env, work, "first.reg", wine_output))
                        with open(os.path.join(work, "dry_stdout.txt"), "wb") as dry_stdout, \
                                open(os.path.join(work, "dry_stderr.txt"), "wb") as dry_stderr:
                            dry_code = wine_prefix.run_separated(
                                command + dry_run_arguments(args, "windows"), env, dry_stdout,
                                dry_stderr, cwd=drive_c, timeout=RUN_TIMEOUT)
                        problems += check_dry_run_names_no_change(
                            read_output_text(work, "dry_stdout.txt"), "windows")
                        problems += compare_states(first_state, windows_state(
                            scenario, drive_c, wine_registry_lines(env, work, "dry.reg",
                                                                   wine_output)),
                            "after the dry run")
                    code = wine_prefix.run_separated(command + args, env, stdout, stderr,
                                                     cwd=drive_c, timeout=RUN_TIMEOUT)
                    codes.append(code)
                    answers.append(answer_bytes(drive_c))
                seconds = time.monotonic() - started
            registry_lines = wine_registry_lines(env, work, "after.reg", wine_output)
            if first_state is not None:
                problems += check_codes_of_both_runs(codes, dry_code)
                problems += compare_states(first_state,
                                           windows_state(scenario, drive_c, registry_lines),
                                           "after the second run")
        finally:
            wine_prefix.stop_server(env, wine_output)
    problems += check_all(scenario, "windows", work, drive_c, code, registry_lines, before,
                          answers)
    return problems, seconds


# ---------------------------------------------------------------------------------------------

def play(scenario, build, program, work, template, store="reg"):
    """Plays every run of the scenario (one per line of args), each in a folder of its own; the
    problems of all runs, each named by its arguments when there are several, and the program's
    time."""
    problems = []
    program_seconds = 0.0
    for index, args in enumerate(scenario.runs):
        run_work = work
        if len(scenario.runs) > 1:
            run_work = os.path.join(work, f"run{index + 1}")
            os.mkdir(run_work)
        try:
            if build == "native":
                found, seconds = run_native(scenario, args, program, run_work, store)
            else:
                found, seconds = run_windows(scenario, args, program, run_work, template)
            program_seconds += seconds
        except subprocess.TimeoutExpired as error:
            found = [f"timed out: {' '.join(map(str, error.cmd))}"]
        if len(scenario.runs) > 1:
            shown_args = " ".join(shlex.quote(a) for a in args)
            found = [f"with args {shown_args}: {problem}" for problem in found]
        problems += found
    return problems, program_seconds


def select_scenarios(root, patterns):
    if not os.path.isdir(root):
        return []
    names = sorted(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n)))
    if not patterns:
        return names
    chosen = [n for n in names if any(fnmatch.fnmatchcase(n, p) for p in patterns)]
    unknown = [p for p in patterns if not any(fnmatch.fnmatchcase(n, p) for n in names)]
    if unknown:
        raise SystemExit(f"no scenario named {', '.join(unknown)}")
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", choices=("native", "windows"), required=True)
    parser.add_argument("--program", required=True,
                        help="the built program (tilewright or Tilewright.exe)")
    parser.add_argument("--scenario", action="append", default=[],
                        help="play only this scenario (a name or a pattern); repeatable")
    parser.add_argument("--scenarios", default=SCENARIOS,
                        help="the folder of scenario folders (default: %(default)s)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the folders of the runs (and the Wine prefixes)")
    options = parser.parse_args()

    program = os.path.abspath(options.program)
    if not os.path.isfile(program):
        print(f"no program at {program}")
        print("0 passed, 1 failed")
        return 1
    root = os.path.abspath(options.scenarios)
    names = select_scenarios(root, options.scenario)
    base = tempfile.mkdtemp(prefix=f"tilewright-e2e-{options.build}-")
    template = None
    passed = failed = skipped = 0
    try:
        if options.build == "windows" and names:
            problem = wine_prefix.check_wine()
            if problem:
                print(problem)
                print(f"0 passed, {len(names)} failed")
                return 1
            template = os.path.join(base, "template")
            with open(os.path.join(base, "wineboot.txt"), "wb") as output:
                seconds = wine_prefix.make_template(template, output)
            print(f"Wine prefix template made in {seconds:.1f} s", flush=True)

        plays = []
        for name in names:
            try:
                stores = native_stores(Scenario(os.path.join(root, name)))
            except ScenarioError:
                stores = ["reg"]
            if options.build == "windows":
                stores = ["reg"]
            plays += [(name, store) for store in stores]
        for name, store in plays:
            started = time.monotonic()
            program_seconds = None
            label = name if store == "reg" else f"{name} [hive]"
            work = os.path.join(base, name if store == "reg" else name + ".hive")
            os.mkdir(work)
            try:
                scenario = Scenario(os.path.join(root, name))
                if options.build not in scenario.builds:
                    print(f"SKIP {label} (only for {', '.join(sorted(scenario.builds))})")
                    skipped += 1
                    continue
                problems, program_seconds = play(scenario, options.build, program, work,
                                                 template, store)
            except (ScenarioError, registry_file.RegFileError, RuntimeError) as error:
                problems = [f"cannot play the scenario: {error}"]
            seconds = time.monotonic() - started
            timing = f"{seconds:.1f} s"
            if program_seconds is not None:
                timing += f", program {program_seconds:.1f} s"
            if problems:
                failed += 1
                print(f"FAIL {label} ({timing})")
                for problem in problems:
                    print("  " + problem.replace("\n", "\n  "))
                if options.keep:
                    print(f"  kept in {work}")
            else:
                passed += 1
                print(f"PASS {label} ({timing})")
            sys.stdout.flush()
            if not options.keep:
                shutil.rmtree(work, ignore_errors=True)
    finally:
        if options.keep:
            print(f"run folders kept in {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)
    if skipped:
        print(f"{skipped} skipped")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
