"""One Wine prefix that stands for an image's drive C: through a whole fault sweep of the Windows
build: one wineserver kept alive across every run, the image's files reset by copying them into
drive_c, the registry reset by importing a saved .reg that first deletes SVDEn, and the registry
below SVDEn read back with regedit /E.

Every command writes its output into a file, never a pipe (see tests/e2e/wine_prefix.py).
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import registry_file  # noqa: E402
import wine_prefix  # noqa: E402

# The exit code of a run ended at a failure point: TerminateProcess with 137.
KILLED = 137


def windows_host_path(path):
    """The Z: path under which Wine shows a host path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def own_path(relative):
    """Whether a path below drive_c is Wine's own rather than the image's: its Windows folder but
    for Panther, the profiles, the program folders and ProgramData (the run's own folder there
    apart)."""
    folded = relative.lower()
    if folded == "windows" or folded.startswith("windows/"):
        return not (folded == "windows/panther" or folded.startswith("windows/panther/"))
    if folded == "programdata" or folded.startswith("programdata/"):
        return not folded.startswith("programdata/tilewright")
    top = folded.split("/")[0]
    return top in ("users", "program files", "program files (x86)")


class WineImage:
    """A prefix made once, its server started with the sweep's language and kept until close()."""

    def __init__(self, work, language):
        self.work = work
        self.prefix = os.path.join(work, "prefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.output = open(os.path.join(work, "wine.txt"), "wb")
        self.env = wine_prefix.wine_environment(self.prefix, {"LANG": language})
        wine_prefix.make_template(self.prefix, self.output)
        wine_prefix.start_server(self.env, self.output)
        self.launches = 0
        # The export of SVDEn as the last run or reset left it, so that a reset knows whether
        # the registry needs seeding again.
        self.registry_now = None

    def close(self):
        try:
            wine_prefix.stop_server(self.env, self.output)
        finally:
            self.output.close()

    def _wine(self, arguments, extra=None, stdout=None, stderr=None, timeout=120):
        env = dict(self.env)
        env.update(extra or {})
        self.launches += 1
        return wine_prefix.run_separated([wine_prefix.WINE] + arguments, env,
                                         stdout or self.output, stderr or self.output,
                                         cwd=self.drive_c, timeout=timeout)

    # -- files -------------------------------------------------------------------------------

    def reset_files(self, template):
        """drive_c holds exactly the template's files besides Wine's own."""
        for folder, folders, files in os.walk(self.drive_c, topdown=True):
            relative = os.path.relpath(folder, self.drive_c).replace(os.sep, "/")
            keep = []
            for name in folders:
                below = name if relative == "." else relative + "/" + name
                if own_path(below) and not _holds_image_path(below):
                    continue
                keep.append(name)
            folders[:] = keep
            for name in files:
                below = name if relative == "." else relative + "/" + name
                if not own_path(below):
                    os.remove(os.path.join(folder, name))
        for folder, folders, files in os.walk(self.drive_c, topdown=False):
            relative = os.path.relpath(folder, self.drive_c).replace(os.sep, "/")
            if relative != "." and not own_path(relative) and not os.listdir(folder):
                os.rmdir(folder)
        shutil.copytree(template, self.drive_c, dirs_exist_ok=True)

    # -- registry ----------------------------------------------------------------------------

    def export_svden(self, name="svden.reg"):
        """The registry below SVDEn as regedit /E writes it (bytes); under load regedit now and
        then writes nothing, so an empty export is tried again before it is believed."""
        path = os.path.join(self.work, name)
        for _ in range(3):
            if os.path.exists(path):
                os.unlink(path)
            self._wine(["regedit", "/E", windows_host_path(path), registry_file.SVDEN_KEY])
            if os.path.exists(path) and os.path.getsize(path) > 0:
                with open(path, "rb") as f:
                    return f.read()
        return b""

    def reset_registry(self, reg_text, wanted):
        """Imports reg_text after deleting SVDEn, until the export reads back as wanted (bytes of
        an earlier export); False when it never does."""
        path = os.path.join(self.work, "reset.reg")
        text = f"Windows Registry Editor Version 5.00\n\n[-{registry_file.SVDEN_KEY}]\n\n"
        text += reg_text.replace("\r\n", "\n").split("\n", 1)[1]
        with open(path, "wb") as f:
            f.write(registry_file.seed_bytes(text))
        for _ in range(3):
            self._wine(["regedit", "/S", windows_host_path(path)])
            if wanted is None or self.export_svden("reset-check.reg") == wanted:
                return True
        return False

    # -- runs --------------------------------------------------------------------------------

    def run(self, program, arguments, extra, timeout):
        """Runs C:\\Tools\\<program> with the arguments; (exit code, standard error text)."""
        stdout_path = os.path.join(self.work, "stdout.txt")
        stderr_path = os.path.join(self.work, "stderr.txt")
        with open(stdout_path, "wb") as stdout, open(stderr_path, "wb") as stderr:
            code = self._wine(["C:\\Tools\\" + program] + arguments, extra, stdout, stderr,
                              timeout)
        with open(stderr_path, "rb") as f:
            return code, f.read().decode("utf-8", "replace")


def _holds_image_path(relative):
    """Wine's folders that hold a folder of the image: Windows (Panther), ProgramData."""
    return relative.lower() in ("windows", "programdata")

