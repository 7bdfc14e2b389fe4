#!/usr/bin/env python3
"""A dry run changes nothing and tells exactly what the real run then does:

    dry_run_test.py --build native|windows --program PATH [--scenario NAME ...]

Each scenario of the table below (folders of scenarios/, inputs as run_scenarios.py places them)
is prepared afresh, natively once with the registry as a .reg file and once as a hive, under Wine
once in a new prefix. The program runs first with --dry-run (natively) or /dryrun (on Windows),
in mixed letter case, then for real on the same image with the scenario's own arguments:

- after the dry run every file of the image and the registry store (natively its file, under
  Wine the values below SVDEn as regedit exports them) is byte for byte as before, and no file
  was made;
- both runs give the same exit code;
- the dry run's output is "Dry run: nothing was changed.", then exactly the lines the real run
  appended to its log (timestamps taken off), then warnings, the answer file's unified diff and
  the changes;
- the answer file after the real run is the old one with the printed diff applied by patch(1);
- the registry values the real run changed (read with hivexregedit for a hive, regedit under
  Wine) are exactly the printed ones, with the printed old and new data;
- each printed rename happened (the old shortcut gone, the new there), and every other file of
  the image that changed is one the run is meant to write (answer file, backup, log, store).

A refused input (an answer file that is not XML, a damaged hive) is among the scenarios: its
refusal line is then among the printed log lines and the exit codes agree. Ends with
"N passed, M failed".
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hive_file  # noqa: E402
import report_oracle  # noqa: E402
import registry_file  # noqa: E402
import run_scenarios  # noqa: E402
import wine_prefix  # noqa: E402

# Every mode, its successes and its refusals, and the ways a run ends.
SCENARIOS = (
    "default_merge_regions",        # a good run: diff, registry values cleared
    "default_no_addons",
    "default_no_answer_file",       # exit 1, nothing to diff
    "default_no_shell_setup",       # exit 1: no place for the section
    "default_unclosed_section",
    "answer_refused_mismatched_tag",  # an answer file that is not XML
    "answer_two_architectures",
    "answer_minified",              # the last line without a line end
    "answer_template_lines",
    "bad_answer_utf16",             # UTF-16LE: the diff shows its text, in UTF-8
    "bad_answer_utf16be",
    "report_regions",               # ReportPath on C:: logged, not written by the dry run
    "bad_tiles_path_typo",
    "hive_truncated",               # a damaged hive (native)
    "bad_registry_not_reg",         # a .reg file that does not parse (native)
    "hdiwrite_missing_key",         # exit 1: a slot key is missing
    "hdiwrite_partial_default",
    "muti_rename",
    "muti_rename_image_store",
    "muti_target_exists",           # the rename is not made, the registry follows
    "muti_two_shortcuts_one_name",  # the second rename finds the first one's file
    "muti_refused_name",
    "muti_registry_missing",
    "muti_language_fallback",
    "config_missing",               # exit 3
)

HEADING = "Dry run: nothing was changed."
TIMESTAMP = re.compile(r"^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]\t")
SLOT_OR_PATH = re.compile(r"^(?P<key>.+) \[(?P<name>[^\]]*)\]$")


def tree_digest(root, skip=lambda relative: False):
    """Path below root -> SHA-256 of every file (folders as "dir"), links as their target."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if skip(relative):
                continue
            if os.path.islink(path):
                found[relative] = "link " + os.readlink(path)
            elif os.path.isdir(path):
                found[relative] = "dir"
            else:
                found[relative] = run_scenarios.file_digest(path)
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(folder, f))]
    return found


def wine_skip(relative):
    """Wine's own files on drive C:, which Wine itself may touch while the program runs."""
    folded = relative.lower()
    if folded == "windows" or folded.startswith("windows/"):
        return not (folded == "windows/panther" or folded.startswith("windows/panther/"))
    return folded.startswith("users/") and not folded.startswith("users/public")


def registry_values(registry):
    """(folded key, folded name) -> (key, name, type, data) of every value below SVDEn."""
    values = {}
    prefix = registry_file.fold(registry_file.SVDEN_KEY)
    for folded, (path, key_values) in registry.keys.items():
        if folded != prefix and not folded.startswith(prefix + "\\"):
            continue
        for folded_name, (name, value_type, data) in key_values.items():
            values[(folded, folded_name)] = (path, name, value_type, data)
    return values


def value_text(value_type, data):
    if value_type in (registry_file.REG_SZ, registry_file.REG_EXPAND_SZ):
        return data.decode("utf-16-le", "replace").rstrip("\0")
    return f"(a value of type {value_type}, {len(data)} bytes)"


def parse_output(text, log_lines):
    """The dry run's output taken apart: (problems, diff text, changes, warnings)."""
    problems = []
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0] != HEADING:
        return [f"the first line is not {HEADING!r}: {lines[:1]}"], "", [], []
    shown = lines[1:1 + len(log_lines)]
    if shown != log_lines:
        problems.append("the printed log lines are not the real run's:\n" +
                        run_scenarios.diff(log_lines, shown, "real log", "dry run"))
        return problems, "", [], []
    rest = lines[1 + len(log_lines):]
    at = 0
    warnings = []
    while at < len(rest) and rest[at].startswith("Warning:"):
        warnings.append(rest[at])
        at += 1
    diff_lines = []
    if at < len(rest) and rest[at].startswith("--- "):
        while at < len(rest) and (rest[at][:1] in (" ", "+", "-", "\\") or
                                  rest[at].startswith("@@")):
            diff_lines.append(rest[at])
            at += 1
    if at < len(rest) and rest[at] == "The answer file would be written with the bytes it holds now.":
        at += 1
    changes = []
    while at < len(rest):
        line = rest[at]
        head, _, subject = line.partition(": ")
        details = {}
        at += 1
        while at < len(rest) and rest[at].startswith("    "):
            name, _, value = rest[at][4:].partition(": ")
            details[name] = value
            at += 1
        if head.startswith("Layout report"):
            continue
        changes.append((head, subject, details))
    diff = "".join(line + "\n" for line in diff_lines)
    return problems, diff, changes, warnings


def check_registry(changes, before, after):
    problems = []
    printed = {}
    for head, subject, details in changes:
        if not head.startswith("Registry value to"):
            continue
        match = SLOT_OR_PATH.match(subject)
        if not match:
            problems.append(f"a registry change without key and name: {subject!r}")
            continue
        folded = (registry_file.fold(match["key"]), registry_file.fold(match["name"]))
        printed[folded] = (head, details)
    changed = {k for k in set(before) | set(after) if before.get(k) != after.get(k)}
    for key in sorted(changed - set(printed)):
        problems.append(f"the real run changed {key} and the dry run did not say so")
    for key in sorted(set(printed) - changed):
        problems.append(f"the dry run names {key}, which the real run left as it was")
    for key, (head, details) in printed.items():
        if key not in changed:
            continue
        if "old" in details and details["old"] != "(no value)":
            old = before.get(key)
            if old is None or value_text(old[2], old[3]) != details["old"]:
                problems.append(f"{key}: printed old data {details['old']!r}, was {old!r}")
        if head == "Registry value to set":
            new = after.get(key)
            if new is None or value_text(new[2], new[3]) != details.get("new"):
                problems.append(f"{key}: printed new data {details.get('new')!r}, is {new!r}")
        elif key in after:
            problems.append(f"{key}: printed as deleted, still there")
    return problems


def host_of(root, windows_path):
    return run_scenarios.find_host_path(root, run_scenarios.drive_c_parts(windows_path, "path"))


def check_files(root, before, after, changes, allowed, skip):
    """Renames happened as printed; every other change is one of the allowed paths."""
    problems = []
    explained = set()
    for head, subject, details in changes:
        if head == "Shortcut to rename":
            old = host_of(root, subject)
            new = host_of(root, details.get("new", ""))
            if old is not None or new is None:
                problems.append(f"printed rename {subject} -> {details.get('new')} did not happen")
            for path in (subject, details.get("new", "")):
                explained.add("/".join(run_scenarios.drive_c_parts(path, "path")).lower())
        elif head.startswith("Shortcut kept"):
            if host_of(root, subject) is None or host_of(root, details.get("new", "")) is None:
                problems.append(f"printed kept shortcut {subject}: a file is gone")
    for path in sorted(set(before) | set(after)):
        if before.get(path) == after.get(path) or skip(path):
            continue
        folded = path.lower()
        if folded in explained or any(folded == a or folded.startswith(a + "/") for a in allowed):
            continue
        problems.append(f"the real run changed {path}, which no printed change explains")
    return problems


def log_lines(root, scenario, old_log):
    host = run_scenarios.find_host_path(root, scenario.log_parts)
    if host is None:
        return []
    with open(host, "rb") as f:
        data = f.read()
    data = data[len(old_log):] if old_log and data.startswith(old_log) else data
    return [TIMESTAMP.sub("", line) for line in data.decode("utf-8").split("\r\n")[:-1]]


def read_log(root, scenario):
    host = run_scenarios.find_host_path(root, scenario.log_parts)
    if host is None:
        return b""
    with open(host, "rb") as f:
        return f.read()


def utf16_codec(data):
    """The codec of an answer file that begins with a UTF-16 byte-order mark (the mark kept as the
    text's first character), or None."""
    if data and data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return "utf-16-le" if data[:2] == b"\xff\xfe" else "utf-16-be"
    return None


def judge(scenario, root, dry, real, answers, registries, trees, old_log, allowed, skip):
    """Everything a dry run must agree with its real run on. dry and real: (code, stdout)."""
    problems = []
    if dry[0] != real[0]:
        problems.append(f"exit codes differ: dry run {dry[0]}, real run {real[0]}")
    found, diff, changes, _ = parse_output(dry[1], log_lines(root, scenario, old_log))
    problems += found
    if found:
        return problems
    old_answer, new_answer = answers
    # A UTF-16 answer file's diff is of its text in UTF-8: patched as such, then encoded again.
    codec = utf16_codec(old_answer)
    if codec:
        old_answer = old_answer.decode(codec).encode("utf-8")
    if diff:
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "unattend.xml")
            with open(target, "wb") as f:
                f.write(old_answer or b"")
            applied = subprocess.run(["patch", "--binary", "-s", "-f", target],
                                     input=diff.encode("utf-8"), capture_output=True)
            if applied.returncode != 0:
                problems.append("patch refused the printed diff: " +
                                applied.stdout.decode() + applied.stderr.decode())
            else:
                with open(target, "rb") as f:
                    patched = f.read()
                if codec:
                    patched = patched.decode("utf-8").encode(codec)
                if patched != new_answer:
                    problems.append("the old answer file with the printed diff applied is not "
                                    "the file the real run wrote")
    elif old_answer != new_answer:
        problems.append("the real run changed the answer file; the dry run printed no diff")
    problems += check_registry(changes, *registries)
    problems += check_files(root, trees[0], trees[1], changes, allowed, skip)
    return problems


EMPTY_DIGEST = hashlib.sha256(b"").hexdigest()


# The image's state folder and the lock file in it, as paths of tree_digest.
STATE_FOLDERS = ("programdata", "programdata/tilewright")
LOCK_FILE = "programdata/tilewright/tilewright.lock"


def lock_file_path(scenario):
    """The image's lock file, in its state folder, as a path of tree_digest."""
    return LOCK_FILE


def dry_run_changes(scenario, before, after):
    """The files a dry run changed. The lock file in the image's state folder is the run's own: a
    dry run takes the lock too, and may make the file (and its folder), which it leaves empty."""
    lock = lock_file_path(scenario).lower()
    problems = []
    for path in sorted(set(before) | set(after)):
        if before.get(path) == after.get(path):
            continue
        if path.lower() == lock and after.get(path) == EMPTY_DIGEST:
            continue
        if path.lower() in STATE_FOLDERS and before.get(path) is None and after[path] == "dir":
            continue
        problems.append(f"the dry run changed {path}")
    return problems


def allowed_paths(scenario, registry_parts):
    # The answer file, its backup, the log, and the lock file that the run keeps in the image's
    # state folder (its own bookkeeping, not a change the dry run names).
    allowed = {"windows/panther/unattend.xml", "windows/panther/unattend.save.xml",
               "/".join(scenario.log_parts).lower(), "/".join(scenario.log_parts[:-1]).lower(),
               lock_file_path(scenario).lower()} | set(STATE_FOLDERS)
    if scenario.report_parts:
        allowed.add("/".join(scenario.report_parts).lower())
        allowed.add("/".join(scenario.report_parts[:-1]).lower())
    if registry_parts:
        allowed.add("/".join(registry_parts).lower())
    return allowed


def dry_arguments(args, build):
    return (["--Dry-Run"] if build == "native" else ["/DryRun"]) + args


def play_native(scenario, program, work, store):
    image = os.path.join(work, "image")
    os.mkdir(image)
    run_scenarios.prepare_drive_c(scenario, image, work)
    program_copy = run_scenarios.place_host_path(image, scenario.program_parts + ["tilewright"])
    os.makedirs(os.path.dirname(program_copy), exist_ok=True)
    shutil.copy2(program, program_copy)
    run_scenarios.make_read_only(scenario, image)
    registry_parts = None
    if scenario.registry_in_image:
        registry_parts = run_scenarios.IMAGE_HIVE if store == "hive" else ["HKLM.reg"]
        registry_path = run_scenarios.place_host_path(image, registry_parts)
        os.makedirs(os.path.dirname(registry_path), exist_ok=True)
    else:
        registry_path = os.path.join(work, "SOFTWARE" if store == "hive" else "HKLM.reg")
    if scenario.has("registry.reg"):
        if store == "hive":
            hive_file.make_hive(registry_path, scenario.path("registry.reg"))
        else:
            shutil.copyfile(scenario.path("registry.reg"), registry_path)
    elif store == "hive":
        hive_file.make_hive(registry_path)
    env = run_scenarios.clean_environment({})
    env["TILEWRIGHT_IMAGE"] = image
    if not scenario.registry_in_image:
        env["TILEWRIGHT_REGISTRY"] = registry_path
    env.update(scenario.env)

    def run(args):
        done = subprocess.run([program_copy] + args, cwd=image, env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=run_scenarios.RUN_TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8")

    def store_digest():
        return (run_scenarios.file_digest(registry_path) if os.path.exists(registry_path)
                else None)

    def read_registry():
        if not os.path.exists(registry_path):
            return {}
        try:
            if store == "hive":
                return registry_values(run_scenarios.read_hive_registry(registry_path))
            return registry_values(registry_file.parse_reg_file(registry_path))
        except registry_file.RegFileError:
            return {}

    args = scenario.runs[0]
    tree = tree_digest(image)
    stored = store_digest()
    old_log = read_log(image, scenario)
    answer = run_scenarios.answer_bytes(image)
    # The default mode's dry run draws its plan, outside the image.
    plan = os.path.join(work, "plan.html")
    dry = run(dry_arguments(args, "native") + ([] if args else ["--report", plan]))
    problems = []
    after = tree_digest(image)
    problems += dry_run_changes(scenario, tree, after)
    if store_digest() != stored:
        problems.append("the dry run changed the registry store")
    if problems:
        return problems
    registry = read_registry()
    real = run(args)
    problems += judge(scenario, image, dry, real, (answer, run_scenarios.answer_bytes(image)),
                      (registry, read_registry()), (tree, tree_digest(image)), old_log,
                      allowed_paths(scenario, registry_parts), lambda path: False)
    problems += check_plan_report(scenario, image, plan, real[0])
    return problems


def check_plan_report(scenario, image, plan, code):
    """The plan's report is the report of the answer file the real run wrote (report_oracle
    judges it), and the very page the real run writes to its ReportPath."""
    new_answer = run_scenarios.answer_bytes(image)
    if code not in (0, 4, 5) or new_answer is None:
        return []
    if not os.path.isfile(plan):
        return [f"the dry run wrote no report of its plan to {plan}"]
    with open(plan, "rb") as f:
        page = f.read()
    problems = report_oracle.check_report(page, new_answer)
    if scenario.report_parts:
        host = run_scenarios.find_host_path(image, scenario.report_parts)
        with open(host, "rb") as f:
            if f.read() != page:
                problems.append("the plan's report is not the page the real run wrote")
    return problems


def play_windows(scenario, program, work, template):
    prefix = os.path.join(work, "prefix")
    wine_prefix.clone_prefix(template, prefix)
    env = wine_prefix.wine_environment(prefix, scenario.env)
    drive_c = os.path.join(prefix, "drive_c")
    problems = []
    with open(os.path.join(work, "wine.txt"), "wb") as output:
        wine_prefix.start_server(env, output)
        try:
            run_scenarios.seed_wine_registry(scenario, env, work, output, problems)
            if problems:
                return problems
            run_scenarios.prepare_drive_c(scenario, drive_c, work)
            program_copy = run_scenarios.place_host_path(
                drive_c, scenario.program_parts + ["Tilewright.exe"])
            os.makedirs(os.path.dirname(program_copy), exist_ok=True)
            shutil.copy2(program, program_copy)
            run_scenarios.make_read_only(scenario, drive_c)
            command = [wine_prefix.WINE, scenario.program_windows_path + "Tilewright.exe"]

            def run(args, name):
                with open(os.path.join(work, name + ".out"), "wb") as stdout, \
                        open(os.path.join(work, name + ".err"), "wb") as stderr:
                    code = wine_prefix.run_separated(command + args, env, stdout, stderr,
                                                     cwd=drive_c,
                                                     timeout=run_scenarios.RUN_TIMEOUT)
                with open(os.path.join(work, name + ".out"), "rb") as f:
                    return code, f.read().decode("utf-8").replace("\r\n", "\n")

            def read_registry(name):
                if not wine_prefix.regedit_export(env, work, name, registry_file.SVDEN_KEY,
                                                  output):
                    return {}
                return registry_values(registry_file.parse_reg_file(os.path.join(work, name)))

            args = scenario.runs[0]
            registry = read_registry("before.reg")
            tree = tree_digest(drive_c, wine_skip)
            old_log = read_log(drive_c, scenario)
            answer = run_scenarios.answer_bytes(drive_c)
            dry = run(dry_arguments(args, "windows"), "dry")
            after = tree_digest(drive_c, wine_skip)
            problems += dry_run_changes(scenario, tree, after)
            if read_registry("dry.reg") != registry:
                problems.append("the dry run changed the registry")
            if problems:
                return problems
            real = run(args, "real")
            problems += judge(scenario, drive_c, dry, real,
                              (answer, run_scenarios.answer_bytes(drive_c)),
                              (registry, read_registry("after.reg")),
                              (tree, tree_digest(drive_c, wine_skip)), old_log,
                              allowed_paths(scenario, None), wine_skip)
        finally:
            wine_prefix.stop_server(env, output)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", choices=("native", "windows"), required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--scenario", action="append", default=[])
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    names = [n for n in SCENARIOS if not options.scenario or n in options.scenario]
    base = tempfile.mkdtemp(prefix=f"tilewright-dry-{options.build}-")
    passed = failed = 0
    try:
        template = None
        if options.build == "windows":
            problem = wine_prefix.check_wine()
            if problem:
                print(problem)
                print("0 passed, 1 failed")
                return 1
            template = os.path.join(base, "template")
            with open(os.path.join(base, "wineboot.txt"), "wb") as output:
                wine_prefix.make_template(template, output)
        for name in names:
            scenario = run_scenarios.Scenario(os.path.join(run_scenarios.SCENARIOS, name))
            if options.build not in scenario.builds:
                continue
            stores = run_scenarios.native_stores(scenario) if options.build == "native" else [""]
            for store in stores:
                label = f"{name} [{store}]" if store else name
                work = os.path.join(base, name + (("." + store) if store else ""))
                os.mkdir(work)
                try:
                    if options.build == "native":
                        problems = play_native(scenario, program, work, store)
                    else:
                        problems = play_windows(scenario, program, work, template)
                except subprocess.TimeoutExpired as error:
                    problems = [f"timed out: {error.cmd}"]
                if problems:
                    failed += 1
                    print(f"FAIL {label}")
                    for problem in problems:
                        print("    " + problem.replace("\n", "\n    "))
                else:
                    passed += 1
                    print(f"PASS {label}")
                sys.stdout.flush()
    finally:
        if options.keep:
            print(f"kept {base}")
        else:
            shutil.rmtree(base, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
