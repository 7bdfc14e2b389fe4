#!/usr/bin/env python3
"""Runs Tilewright on a real NTFS volume: a volume file made with mkntfs and mounted with ntfs-3g,
as a Linux servicing machine meets a Windows image.

    ntfs_volume_test.py --program PATH --faults PATH [--sample N] [--part NAME ...] [--keep]

PATH is the native tilewright; --faults the program with failure points. The parts:

- scenarios: every end-to-end scenario on both native stores (the .reg file and the hive), played
  inside the volume; a file a scenario makes read-only takes the NTFS read-only attribute there.
- metadata: for each mode and store, an image whose answer file, registry store and shortcuts
  carry a security descriptor that only SYSTEM and the administrators may open, attributes, a
  creation time and a named stream; a dry run changes none of it, a run keeps all of it on every
  file it replaces (and on each shortcut it renames), the backup of the answer file takes the
  answer file's security descriptor and attributes, and a second run changes nothing.
- refusal: an answer file with a named stream larger than ntfs-3g can give through an extended
  attribute (64 KiB): the run replaces nothing, says what could not be kept, ends with exit code 1.
- kills: the fault sweep's kills at a sample of its points, on the volume, each followed by a
  rerun; the marked files keep their metadata as one run does.
- wim: the factory's round trip: the sample image captured into a WIM, applied with wimlib onto
  an NTFS volume file, given private security descriptors and captured again; that WIM applied,
  serviced in each mode, captured again: every file the runs did not make keeps its security
  descriptor and attributes in the new WIM.

Where FUSE or the NTFS tools are missing the test prints "skipped: " and why, and exits with 77.
Ends with the line "N passed, M failed".
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
ROOT = os.path.dirname(TESTS)
sys.path.insert(0, os.path.join(TESTS, "e2e"))
sys.path.insert(0, os.path.join(TESTS, "faults"))

import fault_sweep  # noqa: E402
import hive_file  # noqa: E402
import ntfs_metadata  # noqa: E402

SKIPPED = 77
VOLUME_SIZE = 768 << 20
PARTS = ("scenarios", "metadata", "refusal", "kills", "wim")
ANSWER = fault_sweep.ANSWER
BACKUP = fault_sweep.BACKUP
LOG = fault_sweep.LOG
RUN_TIMEOUT = 120


def why_not_here():
    """Why an NTFS volume cannot be mounted on this machine, or None when it can."""
    for tool in ("mkntfs", "ntfs-3g"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}") and \
                not os.path.exists(f"/usr/bin/{tool}"):
            return f"{tool} is missing (Debian package ntfs-3g)"
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing: FUSE is not available on this machine"
    return None


def tool(name):
    return shutil.which(name) or f"/usr/sbin/{name}"


class Volume:
    """An NTFS volume in a file, made once, mounted and unmounted as the test needs."""

    def __init__(self, folder, name="volume"):
        self.file = os.path.join(folder, name + ".ntfs")
        self.mount_point = os.path.join(folder, name)
        os.makedirs(self.mount_point, exist_ok=True)
        self.mounted = False

    def make(self):
        with open(self.file, "wb") as f:
            f.truncate(VOLUME_SIZE)
        subprocess.run([tool("mkntfs"), "--force", "--quick", "--quiet", "--label", "Windows",
                        self.file], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def mount(self, *options):
        command = [tool("ntfs-3g")]
        if options:
            command += ["-o", ",".join(options)]
        completed = subprocess.run(command + [self.file, self.mount_point],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if completed.returncode != 0:
            raise OSError(f"ntfs-3g could not mount {self.file}: "
                          f"{completed.stdout.decode(errors='replace').strip()}")
        self.mounted = True

    def unmount(self):
        if self.mounted:
            subprocess.run(["umount", self.mount_point], check=True)
            self.mounted = False


def run(program, image, arguments=(), env_extra=None):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("TILEWRIGHT_", "LC_", "LANG"))}
    env["TILEWRIGHT_IMAGE"] = image
    env["LANG"] = fault_sweep.LANGUAGE
    env.update(env_extra or {})
    return subprocess.run([program] + list(arguments), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)


def image_state(image):
    """Every file of the image with its bytes and metadata, by path; the run's own log and lock
    left out."""
    state = {}
    for folder, _, names in os.walk(image):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, image).replace(os.sep, "/")
            if relative in (LOG, fault_sweep.LOCK):
                continue
            with open(path, "rb") as f:
                state[relative] = (f.read(), ntfs_metadata.metadata(path))
    return state


def marked_files(image):
    """The files that carry a mark stream, by their mark: (path, bytes, metadata)."""
    found = {}
    for relative, (data, metadata) in image_state(image).items():
        mark = metadata.get(fault_sweep.MARK)
        if mark is not None:
            found.setdefault(mark, []).append((relative, data, metadata))
    return found


# ---------------------------------------------------------------------------------------------
# The parts

def part_scenarios(volume, program, report):
    """Every end-to-end scenario natively on both stores, inside the volume."""
    work = os.path.join(volume.mount_point, "scenarios")
    os.makedirs(work)
    env = dict(os.environ, TMPDIR=work)
    completed = subprocess.run(
        [sys.executable, os.path.join(TESTS, "e2e", "run_scenarios.py"), "--build", "native",
         "--program", program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = completed.stdout.decode("utf-8", "replace")
    problems = []
    if completed.returncode != 0:
        problems.append("the scenarios failed on the NTFS volume:\n" + text[-6000:])
    else:
        print(text.strip().splitlines()[-1])
    report.add("every end-to-end scenario on the NTFS volume", problems)


def part_metadata(volume, program, report):
    """Each mode on each store: the dry run changes nothing, the run keeps every file's metadata,
    the backup is as private as the answer file, a second run changes nothing."""
    for store in fault_sweep.STORES:
        for mode in fault_sweep.MODES:
            name = f"{mode} ({store})"
            image = os.path.join(volume.mount_point, "metadata", f"{mode}-{store}")
            fault_sweep.NTFS["metadata"] = True
            try:
                fault_sweep.make_image(image, program, store, mode)
            finally:
                fault_sweep.NTFS["metadata"] = False
            executable = os.path.join(image, fault_sweep.PROGRAM)
            arguments = fault_sweep.ARGUMENTS[mode]
            before = image_state(image)
            marked = marked_files(image)
            problems = []

            dry = run(executable, image, arguments + ["--dry-run"])
            if dry.returncode != 0:
                problems.append(f"the dry run ended with exit code {dry.returncode}: "
                                f"{dry.stderr.decode(errors='replace')}")
            if image_state(image) != before:
                problems.append("the dry run changed a file's bytes or metadata")

            first = run(executable, image, arguments)
            if first.returncode != 0:
                problems.append(f"the run ended with exit code {first.returncode}: "
                                f"{first.stderr.decode(errors='replace')}")
            after = marked_files(image)
            changed = 0
            for mark, [(relative, data, metadata)] in marked.items():
                places = after.get(mark, [])
                if len(places) != 1:
                    problems.append(f"{relative} is found at {len(places)} places by its stream")
                    continue
                now_at, now_data, now_metadata = places[0]
                changed += now_data != data or now_at != relative
                for attribute in sorted(set(metadata) | set(now_metadata)):
                    if metadata.get(attribute) != now_metadata.get(attribute):
                        problems.append(f"{now_at} does not keep {attribute} of {relative}")
            if changed == 0:
                problems.append("the run replaced or renamed none of the marked files")
            if mode == "default":
                backup = os.path.join(image, BACKUP)
                answer_before = before[ANSWER][1]
                if not os.path.exists(backup):
                    problems.append("the run made no backup of the answer file")
                else:
                    kept = ntfs_metadata.metadata(backup)
                    for attribute in (ntfs_metadata.SECURITY, ntfs_metadata.ATTRIBUTES):
                        if kept.get(attribute) != answer_before.get(attribute):
                            problems.append(f"the backup does not hold the answer file's "
                                            f"{attribute}")
                    if fault_sweep.MARK in kept:
                        problems.append("the backup took the answer file's named stream")

            settled = image_state(image)
            second = run(executable, image, arguments)
            if second.returncode != 0:
                problems.append(f"the second run ended with exit code {second.returncode}")
            again = image_state(image)
            for relative in sorted(set(settled) | set(again)):
                if settled.get(relative) != again.get(relative):
                    problems.append(f"the second run changed {relative}")
            report.add(f"metadata kept: {name}", problems)


def part_refusal(volume, program, report):
    """A named stream larger than an extended attribute can carry: nothing is replaced."""
    image = os.path.join(volume.mount_point, "refusal")
    fault_sweep.make_image(image, program, "reg", "default")
    answer = os.path.join(image, ANSWER)
    ntfs_metadata.give_private_metadata(answer)
    # ntfs-3g shows named streams as files of their own with streams_interface=windows.
    volume.unmount()
    volume.mount("streams_interface=windows")
    with open(answer + ":Thumbnail", "wb") as f:
        f.write(b"\x89PNG" + bytes(100000))
    volume.unmount()
    volume.mount()
    before = image_state(image)
    completed = run(os.path.join(image, fault_sweep.PROGRAM), image)
    problems = []
    if completed.returncode != 1:
        problems.append(f"exit code {completed.returncode}, expected 1")
    after = image_state(image)
    for relative in (ANSWER, fault_sweep.REGISTRY["reg"]):
        if after.get(relative) != before.get(relative):
            problems.append(f"{relative} changed")
    with open(os.path.join(image, LOG), encoding="utf-8", errors="replace") as f:
        log = f.read()
    line = ("Replacing the answer file failed (its named stream or extended attribute "
            "(user.Thumbnail) could not be kept on the new file); the answer file is left "
            "unchanged.")
    if line not in log:
        problems.append(f"the log does not say {line!r}:\n{log}")
    stray = [relative for relative in after if relative.endswith(".tilewright-new")]
    if stray:
        problems.append("left behind: " + ", ".join(stray))
    report.add("a named stream that cannot be kept stops the replacement", problems)


def part_kills(volume, faults, sample, report):
    """The fault sweep's kills at a sample of its points, on the volume, with the metadata
    checked after every rerun."""
    work = os.path.join(volume.mount_point, "kills")
    os.makedirs(work)
    env = dict(os.environ, TMPDIR=work)
    completed = subprocess.run(
        [sys.executable, os.path.join(TESTS, "faults", "fault_sweep.py"), "--program", faults,
         "--how", "kill", "--sample", str(sample), "--ntfs-metadata"], env=env,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = completed.stdout.decode("utf-8", "replace")
    problems = []
    if completed.returncode != 0:
        problems.append("the sweep's kills failed on the NTFS volume:\n" + text[-6000:])
    else:
        print(text.strip().splitlines()[-1])
    report.add(f"kills at every {sample}th point of the sweep on the NTFS volume", problems)


def wim_entries(wim):
    """Each file and folder of the WIM's first image: its security descriptor and attributes, as
    wimlib's wimdir --detailed shows them."""
    completed = subprocess.run(["wimlib-imagex", "dir", wim, "1", "--detailed"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    entries = {}
    current = None
    for line in completed.stdout.decode("utf-8", "replace").splitlines():
        key, _, value = line.partition("=")
        key = key.strip()
        value = value.strip()
        if key == "Full Path":
            current = value.strip('"')
            entries[current] = {}
        elif current is not None and key in ("Security Descriptor", "Attributes"):
            entries[current][key] = value
    return entries


def part_wim(folder, program, report):
    """The sample image through a WIM, an NTFS volume, each mode, and a WIM again."""
    if shutil.which("wimlib-imagex") is None:
        report.add("the WIM round trip", ["wimlib-imagex is missing (Debian package wimtools)"])
        return
    sample = os.path.join(folder, "sample")
    shutil.copytree(os.path.join(ROOT, "examples", "image"), sample)
    os.makedirs(os.path.dirname(os.path.join(sample, fault_sweep.REGISTRY["hive"])))
    hive_file.make_hive(os.path.join(sample, fault_sweep.REGISTRY["hive"]),
                        os.path.join(sample, "HKLM.reg"))
    os.remove(os.path.join(sample, "HKLM.reg"))
    shutil.copy2(program, os.path.join(sample, "Tools", "tilewright"))
    captured = os.path.join(folder, "sample.wim")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["wimlib-imagex", "capture", sample, captured, "Windows"], **quiet)

    # The factory's image: applied to NTFS, its secrets closed to all but SYSTEM and the
    # administrators, captured again.
    first = Volume(folder, "first")
    first.make()
    subprocess.run(["wimlib-imagex", "apply", captured, "1", first.file], **quiet)
    first.mount()
    for relative in (ANSWER, fault_sweep.REGISTRY["hive"]):
        ntfs_metadata.give_private_metadata(os.path.join(first.mount_point, relative))
    first.unmount()
    factory = os.path.join(folder, "factory.wim")
    subprocess.run(["wimlib-imagex", "capture", first.file, factory, "Windows"], **quiet)

    second = Volume(folder, "second")
    second.make()
    subprocess.run(["wimlib-imagex", "apply", factory, "1", second.file], **quiet)
    second.mount()
    problems = []
    image = second.mount_point
    try:
        for arguments in ([], ["HDIWRITE"], ["MUTINAME"], []):
            completed = run(os.path.join(image, "Tools", "tilewright"), image, arguments,
                            {"LANG": "de_DE.UTF-8"})
            if completed.returncode != 0:
                problems.append(f"{' '.join(arguments) or 'the default mode'} ended with exit "
                                f"code {completed.returncode}")
    finally:
        second.unmount()
    serviced = os.path.join(folder, "serviced.wim")
    subprocess.run(["wimlib-imagex", "capture", second.file, serviced, "Windows"], **quiet)

    before = wim_entries(factory)
    after = wim_entries(serviced)
    # MUTINAME renames a shortcut: it is compared at its new name in the same folder.
    gone = [path for path in before if path not in after]
    made = [path for path in after if path not in before]
    renames = set()
    for path in gone:
        renamed = [new for new in made if new.lower().endswith(".lnk") and
                   os.path.dirname(new) == os.path.dirname(path)]
        if path.lower().endswith(".lnk") and len(renamed) == 1:
            after[path] = after[renamed[0]]
            renames.add(path)
    for path, entry in sorted(before.items()):
        if path not in after:
            problems.append(f"{path} is gone from the serviced WIM")
            continue
        for key in ("Security Descriptor", "Attributes"):
            old, new = entry.get(key), after[path].get(key)
            if key == "Attributes" and path in renames:
                # A rename marks the file for the next backup, on Windows as on ntfs-3g: the
                # archive attribute comes (and "normal", which means none other, goes).
                old, new = (int(value, 16) & ~0xA0 if value else value for value in (old, new))
            if old != new:
                problems.append(f"{path}: {key} {entry.get(key)!r} became "
                                f"{after[path].get(key)!r}")
    for relative in (ANSWER, fault_sweep.REGISTRY["hive"]):
        path = "/" + relative
        if path not in before or not before[path].get("Security Descriptor"):
            problems.append(f"{path} has no security descriptor in the factory's WIM")
    report.add("the WIM round trip keeps every security descriptor and attribute", problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the native tilewright")
    parser.add_argument("--faults", required=True, help="tilewright_faults")
    parser.add_argument("--sample", type=int, default=7,
                        help="the sweep kills every Nth call of each operation (and its last)")
    parser.add_argument("--part", action="append", choices=PARTS, help="default: all")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    why = why_not_here()
    if why:
        print(f"skipped: {why}")
        return SKIPPED
    program = os.path.abspath(args.program)
    faults = os.path.abspath(args.faults)
    parts = args.part or PARTS
    work = tempfile.mkdtemp(prefix="tilewright-ntfs-")
    report = fault_sweep.Report()
    volume = Volume(work)
    try:
        volume.make()
        try:
            volume.mount()
        except OSError as error:
            print(f"skipped: {error}")
            return SKIPPED
        if "scenarios" in parts:
            part_scenarios(volume, program, report)
        if "metadata" in parts:
            part_metadata(volume, program, report)
        if "refusal" in parts:
            part_refusal(volume, program, report)
        if "kills" in parts:
            part_kills(volume, faults, args.sample, report)
        volume.unmount()
        if "wim" in parts:
            part_wim(work, program, report)
    finally:
        for mounted in (volume.mount_point, os.path.join(work, "first"),
                        os.path.join(work, "second")):
            if os.path.ismount(mounted):
                subprocess.run(["umount", mounted])
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{report.passed} passed, {report.failed} failed")
    return 0 if report.failed == 0 and report.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
