#!/usr/bin/env python3
"""One run per image at a time, on either build (the Windows build under Wine):

    image_lock_test.py --build native|windows --program PATH

Each case prepares an image from a scenario folder (scenarios/, placed as run_scenarios.py places
it) and makes two runs meet on it without relying on timing: the first holds the image's lock,
C:\\ProgramData\\Tilewright\\Tilewright.lock, for as long as the test wants, and the second is
started meanwhile.

- held by another run, each mode (default_merge_regions, hdiwrite_partial_default, muti_rename):
  the test itself holds the lock exactly as a run holds it (natively flock() on the file; under
  Wine a lock on the byte that LockFileEx() locks, which Wine's own lock honours), with a
  run's record in the file. The program then refuses: exit code 6, the one line "Another run is
  servicing this image (process N since HH:MM:SS); nothing was changed." on standard error and
  as the log's one new line, naming the holder the file names; no other file, the lock file
  included, and no registry value changed. Once the lock is let go the program does the work:
  the scenario's exit code, files, registry values and log (the refusal's line aside).
- a real run holds it, then is killed: a dry run of the default mode writes its output into a
  pipe of one page that the test does not read, and so stops on its last write while it holds the
  lock. A run of each mode started then refuses, naming that process (natively its very process
  id) and the time its lock file names; the dry run is then killed (SIGKILL), and the next real
  run does the whole work of the scenario: a killed run's lock blocks nobody.
- the lock file cannot be made (a folder stands at its name): a real run does nothing, logs why
  and ends with exit code 1; a dry run goes on without the lock, says so on standard error and
  ends with the real run's exit code.
- two images served by one program kept outside both (natively one folder outside the images;
  under Wine one host folder reached as Z: from two prefixes, two machines): a dry run holds the
  first image's lock, stopped on its full pipe, and a stopped run's record lies in that image's
  state folder; a run on the first image meanwhile refuses (exit code 6), a run of the same
  program on the second does the scenario's whole work. Each image's lock lies in its own
  C:\\ProgramData\\Tilewright\\, and nothing but the program and its configuration in the
  program's folder.

Ends with "N passed, M failed".
"""

import argparse
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import registry_file  # noqa: E402
import run_scenarios  # noqa: E402
import wine_prefix  # noqa: E402

EXIT_IMAGE_BUSY = 6
EXIT_FAILURE = 1
LOCK_NAME = "Tilewright.lock"
# The image's state folder, below C:.
STATE_PARTS = ["ProgramData", "Tilewright"]
# What a MUTINAME run stopped half-way leaves in the state folder, as far as another mode reads it.
STOPPED_RECORD = b"Tilewright record\tpending MUTINAME\n"
# The byte the Windows build locks with LockFileEx: far beyond the holder's text, which a second
# run must be able to read.
WINDOWS_LOCKED_BYTE = 1 << 32
BUSY_LINE = re.compile(r"Another run is servicing this image \(process (\d+) since "
                       r"(\d\d:\d\d:\d\d)\); nothing was changed\.")
RECORD = re.compile(rb"process (\d+) since \d{4}-\d\d-\d\d (\d\d:\d\d:\d\d)\r\n")
# Each mode with the scenario whose image it runs on.
MODES = (
    ("default mode", [], "default_merge_regions"),
    ("HDIWRITE", ["HDIWRITE"], "hdiwrite_partial_default"),
    ("MUTINAME", ["MUTINAME"], "muti_rename"),
)
HOLDER_SCENARIO = "default_merge_regions"
# A pipe of one page: the dry run's output, several pages, cannot pass it unread.
PIPE_BYTES = 4096


def busy_line(process, since):
    return (f"Another run is servicing this image (process {process} since {since}); nothing "
            "was changed.")


def text_lines(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()


class Place:
    """An image prepared from a scenario for one build, with the program placed in it."""

    def __init__(self, build, scenario, program, work, template, shared_folder=None):
        """shared_folder: a host folder outside the image where the program and its configuration
        are kept instead of the image's program folder (made when missing)."""
        self.build = build
        self.scenario = scenario
        self.work = work
        os.makedirs(work)
        self.output = open(os.path.join(work, "wine.txt"), "wb")
        self.runs = 0
        if build == "native":
            self.root = os.path.join(work, "image")
            os.mkdir(self.root)
            self.registry_path = os.path.join(work, "HKLM.reg")
            shutil.copyfile(scenario.path("registry.reg"), self.registry_path)
            self.env = run_scenarios.clean_environment({"TILEWRIGHT_IMAGE": self.root,
                                                        "TILEWRIGHT_REGISTRY": self.registry_path})
            self.env.update(scenario.env)
            name = "tilewright"
        else:
            prefix = os.path.join(work, "prefix")
            wine_prefix.clone_prefix(template, prefix)
            self.env = wine_prefix.wine_environment(prefix, scenario.env)
            wine_prefix.start_server(self.env, self.output)
            problems = []
            run_scenarios.seed_wine_registry(scenario, self.env, work, self.output, problems)
            if problems:
                raise RuntimeError("; ".join(problems))
            self.root = os.path.join(prefix, "drive_c")
            name = "Tilewright.exe"
        run_scenarios.prepare_drive_c(scenario, self.root, work)
        program_copy = run_scenarios.place_host_path(self.root, scenario.program_parts + [name])
        os.makedirs(os.path.dirname(program_copy), exist_ok=True)
        if shared_folder is not None:
            os.makedirs(shared_folder, exist_ok=True)
            configuration = os.path.join(os.path.dirname(program_copy), "Tilewright.ini")
            shutil.copyfile(configuration, os.path.join(shared_folder, "Tilewright.ini"))
            program_copy = os.path.join(shared_folder, name)
        shutil.copy2(program, program_copy)
        if build == "native":
            self.command = [program_copy]
        elif shared_folder is not None:
            self.command = [wine_prefix.WINE, "Z:" + program_copy.replace("/", "\\")]
        else:
            self.command = [wine_prefix.WINE, scenario.program_windows_path + name]
        self.lock_path = os.path.join(self.root, *STATE_PARTS, LOCK_NAME)

    def close(self):
        if self.build == "windows":
            wine_prefix.stop_server(self.env, self.output)
        self.output.close()

    def dry_flag(self):
        return "--dry-run" if self.build == "native" else "/DryRun"

    def start(self, args, stdout):
        return subprocess.Popen(self.command + args, cwd=self.root, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.DEVNULL)

    def run(self, args):
        """(exit code, standard output, standard error) of a run to its end."""
        self.runs += 1
        names = [os.path.join(self.work, f"run{self.runs}.{s}") for s in ("out", "err")]
        with open(names[0], "wb") as stdout, open(names[1], "wb") as stderr:
            code = subprocess.run(self.command + args, cwd=self.root, env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                  timeout=run_scenarios.RUN_TIMEOUT).returncode
        outputs = []
        for name in names:
            with open(name, "rb") as f:
                outputs.append(f.read())
        return code, outputs[0], outputs[1]

    def registry_lines(self):
        if self.build == "native":
            return registry_file.normal_form(registry_file.parse_reg_file(self.registry_path))
        return run_scenarios.wine_registry_lines(self.env, self.work, "registry.reg", self.output)

    def state(self):
        """Every file of the image (the log, its folder and the lock file aside) and the
        registry."""
        skip = run_scenarios.wine_own_path if self.build == "windows" else (lambda r: False)
        own = {"/".join(STATE_PARTS[:1]).lower(), "/".join(STATE_PARTS).lower(),
               "/".join(STATE_PARTS + [LOCK_NAME]).lower(),
               "/".join(self.scenario.log_parts[:-1]).lower()}
        files = run_scenarios.tree_snapshot(self.root, self.scenario.log_parts,
                                            lambda r: r.lower() in own or skip(r))
        return {"files": files, "registry": self.registry_lines()}

    def log(self):
        host = run_scenarios.find_host_path(self.root, self.scenario.log_parts)
        if host is None:
            return b""
        with open(host, "rb") as f:
            return f.read()

    def lock_bytes(self):
        with open(self.lock_path, "rb") as f:
            return f.read()


class TestHolder:
    """The lock held by the test as a run holds it, with a run's record in the file."""

    def __init__(self, place):
        os.makedirs(os.path.dirname(place.lock_path), exist_ok=True)
        self.fd = os.open(place.lock_path, os.O_RDWR | os.O_CREAT, 0o644)
        if place.build == "native":
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        else:
            # Wine's LockFileEx sets a POSIX lock on the byte as well and honours one it finds.
            # The test's is an open-file-description lock, which (unlike fcntl.lockf) the test
            # does not lose when it opens and closes the file to read it.
            fcntl.fcntl(self.fd, fcntl.F_OFD_SETLK,
                        struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, WINDOWS_LOCKED_BYTE, 1,
                                    0))
        self.since = time.strftime("%H:%M:%S")
        os.ftruncate(self.fd, 0)
        os.write(self.fd, f"process {os.getpid()} since {time.strftime('%Y-%m-%d')} "
                          f"{self.since}\r\n".encode("ascii"))

    def release(self):
        os.close(self.fd)


def check_refused(place, args, line, before):
    """A run started while the lock is held: exit code 6, line on standard error and as the log's
    one new line, nothing else changed."""
    log = place.log()
    lock = place.lock_bytes()
    code, stdout, stderr = place.run(args)
    problems = []
    if code != EXIT_IMAGE_BUSY:
        problems.append(f"exit code {code}, not {EXIT_IMAGE_BUSY}")
    if text_lines(stderr) != [line]:
        problems.append(f"standard error is {text_lines(stderr)!r}, not [{line!r}]")
    shown = text_lines(stdout)
    dry = place.dry_flag() in args
    wanted = ["Dry run: nothing was changed.", line] if dry else []
    if shown != wanted:
        problems.append(f"standard output is {shown!r}, not {wanted!r}")
    after_log = place.log()
    added = after_log[len(log):] if after_log.startswith(log) else None
    lines = None if added is None else added.decode("utf-8", "replace").split("\r\n")
    if dry:
        if added != b"":
            problems.append("the dry run wrote to the log")
    elif (lines is None or len(lines) != 2 or lines[1] != "" or
            run_scenarios.TIMESTAMP.sub("", lines[0]) != line or
            not run_scenarios.TIMESTAMP.match(lines[0])):
        problems.append(f"the log's new lines are {lines!r}, not one timestamped {line!r}")
    if place.lock_bytes() != lock:
        problems.append("the lock file's holder record changed")
    problems += run_scenarios.compare_states(before, place.state(), "the refused run")
    return [f"{' '.join(args) or 'default mode'} while the lock is held: {p}" for p in problems]


def check_work_done(place, code, refusal):
    """The scenario's own expectations after the run that did the work; its log is the
    scenario's with the refusal lines taken out."""
    scenario = place.scenario
    problems = run_scenarios.check_exit_code(scenario, code)
    problems += run_scenarios.check_files(scenario, place.root)
    problems += run_scenarios.check_absent(scenario, place.root)
    problems += run_scenarios.check_registry(scenario, place.registry_lines())
    expected = run_scenarios.read_text(scenario.path("expected", "log.txt"))
    if expected is not None:
        lines = [run_scenarios.TIMESTAMP.sub("[TIME]\t", line)
                 for line in place.log().decode("utf-8", "replace").split("\r\n")[:-1]]
        lines = [line for line in lines if not BUSY_LINE.fullmatch(line.split("\t", 1)[-1])]
        wanted = run_scenarios.split_expected_lines(expected)
        if lines != wanted:
            problems.append("the log, refusals aside, differs:\n" +
                            run_scenarios.diff(wanted, lines, "expected/log.txt", "log"))
    if place.lock_bytes() != b"":
        problems.append(f"the lock file is not emptied at the end: {place.lock_bytes()!r}")
    return [f"the run after {refusal}: {p}" for p in problems]


def case_held_by_test(place, args):
    before = place.state()
    holder = TestHolder(place)
    try:
        line = busy_line(os.getpid(), holder.since)
        problems = check_refused(place, args, line, before)
        problems += check_refused(place, [place.dry_flag()] + args, line, before)
    finally:
        holder.release()
    code, _, _ = place.run(args)
    return problems + check_work_done(place, code, "the lock was let go")


def start_stalled_dry_run(place):
    """A dry run of the default mode that holds the image's lock, stopped on its last write into
    a full pipe: (process, read end of the pipe), or (None, problem) when it did not get there."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PIPE_BYTES)
    holder = place.start([place.dry_flag()], write_end)
    os.close(write_end)
    # Its first byte comes with its last write, which the full pipe holds up: from here on the
    # dry run holds the lock until it is killed.
    first = os.read(read_end, 1)
    if holder.poll() is not None or first != b"D":
        problem = (f"the dry run that should hold the lock ended ({holder.poll()}) or wrote "
                   f"{first!r} first")
        stop_stalled_dry_run(holder, read_end)
        return None, problem
    return holder, read_end


def stop_stalled_dry_run(holder, read_end):
    holder.send_signal(signal.SIGKILL)
    holder.wait()
    os.close(read_end)


def case_held_by_killed_run(place):
    before = place.state()
    holder, read_end = start_stalled_dry_run(place)
    if holder is None:
        return [read_end]
    problems = []
    try:
        record = RECORD.fullmatch(place.lock_bytes())
        if record is None:
            return [f"the lock file does not name its holder: {place.lock_bytes()!r}"]
        process, since = record.group(1).decode(), record.group(2).decode()
        if place.build == "native" and int(process) != holder.pid:
            problems.append(f"the lock file names process {process}, the dry run is {holder.pid}")
        line = busy_line(process, since)
        for _, args, _ in MODES:
            problems += check_refused(place, args, line, before)
    finally:
        stop_stalled_dry_run(holder, read_end)
    code, _, _ = place.run([])
    return problems + check_work_done(place, code, "the holder was killed")


def case_two_images_one_program(first, second, shared_folder):
    """first and second: two images served by the one program in shared_folder."""
    second_before = second.state()
    holder, read_end = start_stalled_dry_run(first)
    if holder is None:
        return [read_end]
    problems = []
    try:
        record = RECORD.fullmatch(first.lock_bytes())
        if record is None:
            return [f"the first image's lock file does not name its holder: "
                    f"{first.lock_bytes()!r}"]
        # A run stopped on the first image: its record speaks for that image alone.
        with open(os.path.join(os.path.dirname(first.lock_path), "Tilewright.pending"), "wb") as f:
            f.write(STOPPED_RECORD)
        line = busy_line(record.group(1).decode(), record.group(2).decode())
        problems += check_refused(first, [], line, first.state())
        if second.state() != second_before:
            problems.append("the run held on the first image changed the second")
        code, _, stderr = second.run([])
        if stderr:
            problems.append(f"the run on the second image said {text_lines(stderr)!r}")
        problems += check_work_done(second, code, "a run held on the other image")
        if not os.path.isfile(second.lock_path):
            problems.append("the second image has no lock file in its state folder")
    finally:
        stop_stalled_dry_run(holder, read_end)
    kept = sorted(os.listdir(shared_folder))
    wanted = sorted([os.path.basename(second.command[-1].replace("\\", "/")), "Tilewright.ini"])
    if kept != wanted:
        problems.append(f"the program's folder holds {kept}, not {wanted}")
    return problems


def case_no_lock_file(place):
    """After a run that did the work, a folder where the lock file is: no lock can be taken."""
    code, _, _ = place.run([])
    if code != 0:
        return [f"the first run ended with exit code {code}"]
    os.unlink(place.lock_path)
    os.mkdir(place.lock_path)
    before = place.state()
    log = place.log()
    problems = []
    code, _, _ = place.run([])
    if code != EXIT_FAILURE:
        problems.append(f"a real run without its lock file: exit code {code}, not {EXIT_FAILURE}")
    added = place.log()[len(log):].decode("utf-8", "replace").split("\r\n")
    wanted = re.compile(r"The lock file C:\\.*Tilewright\.lock could not be made or opened "
                        r"\(.+\); nothing was changed: without it another run could undo this "
                        r"run's work\.")
    if len(added) != 2 or not wanted.fullmatch(run_scenarios.TIMESTAMP.sub("", added[0])):
        problems.append(f"a real run without its lock file logged {added!r}")
    problems += run_scenarios.compare_states(before, place.state(), "a real run without lock")
    code, stdout, stderr = place.run([place.dry_flag()])
    if code != 0 or not text_lines(stdout)[:1] == ["Dry run: nothing was changed."]:
        problems.append(f"a dry run without its lock file: exit code {code}, output "
                        f"{text_lines(stdout)[:1]!r}")
    if not any("the dry run goes on without it" in line for line in text_lines(stderr)):
        problems.append(f"a dry run without its lock file said {text_lines(stderr)!r}")
    problems += run_scenarios.compare_states(before, place.state(), "a dry run without lock")
    return problems


def play_cases(build, cases, program, work, template):
    """Plays each (title, scenario, case, program folder or None) in a place of its own and
    prints how it went; the numbers of cases that held and that did not."""
    passed = failed = 0
    for index, (title, scenario, case, program_folder) in enumerate(cases):
        place = Place(build, scenario, program, os.path.join(work, f"case{index}"), template,
                      program_folder)
        try:
            problems = case(place)
        except subprocess.TimeoutExpired as error:
            problems = [f"timed out: {error.cmd}"]
        finally:
            place.close()
        if problems:
            failed += 1
            print(f"FAIL {title}")
            for problem in problems:
                print("    " + problem.replace("\n", "\n    "))
        else:
            passed += 1
            print(f"PASS {title}")
    return passed, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", choices=("native", "windows"), required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    work = tempfile.mkdtemp(prefix="tilewright-lock-")
    template = None
    if options.build == "windows":
        problem = wine_prefix.check_wine()
        if problem:
            print(problem)
            return 1
        template = os.path.join(work, "template")
        with open(os.path.join(work, "template.txt"), "wb") as output:
            wine_prefix.make_template(template, output)

    def scenario(name):
        return run_scenarios.Scenario(os.path.join(run_scenarios.SCENARIOS, name))

    cases = [(f"{mode}: held by another run", name,
              lambda place, args=args: case_held_by_test(place, args))
             for mode, args, name in MODES]
    cases.append(("a run holds the lock and is killed", HOLDER_SCENARIO, case_held_by_killed_run))
    cases.append(("no lock file can be made", HOLDER_SCENARIO, case_no_lock_file))
    shared = os.path.join(work, "shared program")

    def two_images(place):
        other = Place(options.build, scenario(HOLDER_SCENARIO), program,
                      os.path.join(work, "second image"), template, shared)
        try:
            return case_two_images_one_program(place, other, shared)
        finally:
            other.close()

    cases.append(("two images served by one program kept outside both", HOLDER_SCENARIO,
                  two_images))
    cases = [(title, scenario(name), case, shared if case is two_images else None)
             for title, name, case in cases]
    passed, failed = play_cases(options.build, cases, program, work, template)
    print(f"{passed} passed, {failed} failed")
    if options.keep or failed:
        print(f"work folder: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
