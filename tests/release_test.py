#!/usr/bin/env python3
"""The release that scripts/release makes is the one a factory can take:

    release_test.py --windows-exe build/windows/Tilewright.exe [--no-make]

Runs scripts/release (unless --no-make: then judges the dist/ that is there) and checks dist/:
- it holds tilewright-<version>-windows-x64.zip, tilewright_<version>_amd64.deb and SHA256SUMS,
  the version being project(... VERSION) of CMakeLists.txt, and `sha256sum -c SHA256SUMS` passes
  over exactly the two packages;
- the zip holds exactly the release's files; its text files end lines with CR LF;
- its Tilewright.exe is build/windows/Tilewright.exe byte for byte (the exe the Windows tests
  ran); objdump finds a 64-bit GUI program that imports DLLs of Windows alone (a program linked
  against the mingw-w64 runtime DLLs is shown first and must be refused); its version resource
  names the version; under Wine it prints the version for --version and USAGE.txt for /?;
- THIRD-PARTY-NOTICES.txt holds the copyright file of each Debian package that provided a
  runtime library the static link takes in (found here with the compiler and dpkg);
- the sample Tilewright.ini and tile files work: the packaged tilewright runs the default mode
  with them on a copy of the sample image and both tiles end up in the answer file;
- the .deb, extracted with dpkg -x, holds usr/bin/tilewright, which prints the version, and its
  manual page; dpkg-deb names the package, version and architecture.
Prints one line per check; exit 1 when any fails."""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import version_test  # noqa: E402
import wine_prefix  # noqa: E402

MINGW = "x86_64-w64-mingw32-"
# DLLs that every Windows 8 has; a statically linked Tilewright.exe imports no other.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
               "ole32.dll", "oleaut32.dll", "msvcrt.dll", "xmllite.dll", "ws2_32.dll",
               "version.dll", "userenv.dll", "bcrypt.dll", "ntdll.dll"}
TEXT_FILES = ["Tilewright.ini", "Tiles/10-Contoso.Photos.ini", "Tiles/20-Contoso.Support.ini",
              "USAGE.txt", "THIRD-PARTY-NOTICES.txt", "README.txt"]
ZIP_FILES = {"Tilewright.exe", *TEXT_FILES}
# Libraries the static link of Tilewright.exe takes in: the C++ runtime, libgcc, winpthreads and
# the mingw-w64 C runtime.
LINKED = ["libstdc++.a", "libgcc.a", "libwinpthread.a", "libmingwex.a"]

results = []


def check(what, ok, detail=""):
    results.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {what}" + ("" if ok or not detail else f": {detail}"),
          flush=True)
    return ok


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=kwargs.pop("timeout", 300), **kwargs)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(Tilewright VERSION ([0-9.]+)", text).group(1)


def imported_dlls(exe):
    """The DLL names of the import table, as objdump reads them."""
    dump = run([MINGW + "objdump", "-p", exe]).stdout.decode(errors="replace")
    return dump, [m.lower() for m in re.findall(r"^\s*DLL Name: (\S+)", dump, re.M)]


def foreign_dlls(exe):
    dump, dlls = imported_dlls(exe)
    return dump, dlls, sorted(set(dlls) - SYSTEM_DLLS)


def check_import_check_refuses_shared_runtime(work):
    """A program linked against the runtime DLLs (no -static) must fail the import check."""
    source = work / "shared.cpp"
    source.write_text('#include <iostream>\n#include <thread>\n'
                      'int main() { std::thread t([] { std::cout << "x"; }); t.join(); }\n')
    exe = work / "shared.exe"
    built = run([MINGW + "g++-posix", str(source), "-o", str(exe)])
    if not check("a program built with the shared runtime for the import check",
                 built.returncode == 0, built.stderr.decode(errors="replace")[-500:]):
        return
    _, dlls, foreign = foreign_dlls(exe)
    check("the import check refuses a program needing the libstdc++ and libgcc DLLs",
          any(d.startswith("libstdc++") for d in foreign)
          and any(d.startswith("libgcc") for d in foreign), f"imports {dlls}")


def wine_output(exe, argument, work):
    """What Tilewright.exe prints for one argument under Wine, in a fresh prefix: (code, bytes)."""
    prefix = work / "wine-prefix"
    log = open(work / "wine.txt", "ab")
    if not prefix.exists():
        wine_prefix.make_template(str(prefix), log)
    env = wine_prefix.wine_environment(str(prefix))
    out_path = work / "wine-out.txt"
    wine_prefix.start_server(env, log)
    try:
        with open(out_path, "wb") as out, open(work / "wine-err.txt", "wb") as err:
            code = wine_prefix.run_separated([wine_prefix.WINE, str(exe), argument], env, out, err)
    finally:
        wine_prefix.stop_server(env, log)
        log.close()
    return code, out_path.read_bytes()


def check_zip(zip_path, tested_exe, version, work):
    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        files = {n for n in names if not n.endswith("/")}
        folders = {n for n in names if n.endswith("/")}
        if not check("the zip holds exactly the release's files", files == ZIP_FILES
                     and folders <= {"Tiles/"} and len(names) == len(set(names)),
                     f"missing {sorted(ZIP_FILES - files)}, extra {sorted(files - ZIP_FILES)}, "
                     f"folders {sorted(folders)}"):
            return
        unpacked = work / "zip"
        archive.extractall(unpacked)
    exe = unpacked / "Tilewright.exe"
    check("Tilewright.exe in the zip is build/windows/Tilewright.exe byte for byte",
          exe.read_bytes() == pathlib.Path(tested_exe).read_bytes())
    for name in TEXT_FILES:
        data = (unpacked / name).read_bytes()
        check(f"{name} ends every line with CR LF",
              data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"))
    dump, dlls, foreign = foreign_dlls(exe)
    check("objdump reads a 64-bit Windows GUI program",
          "file format pei-x86-64" in dump and re.search(r"^Subsystem\s+0*2\b", dump, re.M)
          is not None)
    check("Tilewright.exe imports only DLLs of Windows", bool(dlls) and not foreign,
          f"imports {dlls}; not of Windows: {foreign}")
    try:
        facts = version_test.resource_facts(str(exe))
    except Exception as error:  # noqa: BLE001 - any fault of the PE file is a failure here
        facts = {"error": str(error)}
    check("the version resource names the version",
          facts.get("FileVersion") == version and facts.get("ProductVersion") == version,
          str(facts))
    check("README.txt names the version", f"Tilewright {version} " in
          (unpacked / "README.txt").read_text(encoding="utf-8"))
    check_notices((unpacked / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8"))

    problem = wine_prefix.check_wine()
    if not check("Wine is there", problem is None, problem):
        return unpacked
    code, out = wine_output(exe, "--version", work)
    check("Tilewright.exe --version under Wine prints the version",
          code == 0 and out == f"Tilewright {version}\r\n".encode(), f"exit {code}, {out!r}")
    code, out = wine_output(exe, "/?", work)
    check("USAGE.txt is what Tilewright.exe /? prints under Wine",
          code == 0 and out == (unpacked / "USAGE.txt").read_bytes(),
          f"exit {code}, {len(out)} bytes printed")
    return unpacked


def check_notices(notices):
    compiler = MINGW + "g++-posix"
    for library in LINKED:
        path = run([compiler, f"-print-file-name={library}"]).stdout.decode().strip()
        owner = run(["dpkg-query", "-S", os.path.realpath(path)]).stdout.decode()
        package = owner.split(":", 1)[0]
        copyright_file = pathlib.Path("/usr/share/doc") / package / "copyright"
        if not check(f"{library} comes from a Debian package with a copyright file",
                     bool(package) and copyright_file.exists(), f"{path}: {owner!r}"):
            continue
        text = copyright_file.read_text(encoding="utf-8").replace("\r\n", "\n")
        check(f"THIRD-PARTY-NOTICES.txt holds the copyright file of {package} ({library})",
              text.replace("\n", "\r\n") in notices.replace("\r\n", "\n").replace("\n", "\r\n")
              and f"Debian package {package} " in notices)


def check_samples(tilewright, unpacked, work):
    """The zip's Tilewright.ini and tile files, in the sample image's program folder, make a
    default-mode run that places both tiles."""
    image = work / "image"
    shutil.copytree(ROOT / "examples" / "image", image)
    shutil.rmtree(image / "Tools")
    (image / "Tools" / "Tiles").mkdir(parents=True)
    shutil.copy(unpacked / "Tilewright.ini", image / "Tools")
    for tile in (unpacked / "Tiles").iterdir():
        shutil.copy(tile, image / "Tools" / "Tiles")
    env = {k: v for k, v in os.environ.items() if not k.startswith("TILEWRIGHT_")}
    done = run([str(tilewright), "--image", str(image), "--program", r"C:\Tools\Tilewright.exe"],
               env=env, timeout=60)
    answer = (image / "Windows" / "Panther" / "unattend.xml").read_text(encoding="utf-8-sig")
    values = set()
    try:
        for element in ET.fromstring(answer).iter():
            if element.tag.rsplit("}", 1)[-1] in ("AppId", "AppIdOrPath") and element.text:
                values.add(element.text.strip())
    except ET.ParseError as error:
        values = {f"not XML: {error}"}
    wanted = {"Contoso.Photos_1a2b3c4d5e6f7!App", r"C:\Users\Public\Desktop\Contoso Support.lnk"}
    check("the sample Tilewright.ini and tiles place both tiles in the sample image",
          done.returncode == 0 and wanted <= values,
          f"exit {done.returncode}, {done.stderr.decode(errors='replace')!r}, tiles {values}")


def check_deb(deb, version, unpacked, work):
    fields = {f: run(["dpkg-deb", "-f", str(deb), f]).stdout.decode().strip()
              for f in ("Package", "Version", "Architecture")}
    check("dpkg-deb names tilewright, the version and amd64",
          fields == {"Package": "tilewright", "Version": version, "Architecture": "amd64"},
          str(fields))
    root = work / "deb-root"
    extracted = run(["dpkg", "-x", str(deb), str(root)])
    if not check("dpkg -x extracts the .deb", extracted.returncode == 0,
                 extracted.stderr.decode(errors="replace")):
        return
    tilewright = root / "usr" / "bin" / "tilewright"
    shown = run([str(tilewright), "--version"]) if tilewright.exists() else None
    check("usr/bin/tilewright --version prints the version",
          shown is not None and shown.returncode == 0
          and shown.stdout == f"Tilewright {version}\n".encode(),
          "missing" if shown is None else repr(shown.stdout))
    man = root / "usr" / "share" / "man" / "man1" / "tilewright.1"
    check("the manual page is usr/share/man/man1/tilewright.1 of the version",
          man.exists() and re.search(rf'^\.TH .*"Tilewright {re.escape(version)}"',
                                     man.read_text(encoding="utf-8"), re.M) is not None)
    if tilewright.exists() and unpacked is not None:
        check_samples(tilewright, unpacked, work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-exe", required=True,
                        help="the Tilewright.exe the Windows tests ran (build/windows)")
    parser.add_argument("--no-make", action="store_true",
                        help="judge the dist/ that is there, without running scripts/release")
    args = parser.parse_args()
    version = project_version()
    dist = ROOT / "dist"
    if not args.no_make:
        made = subprocess.run([str(ROOT / "scripts" / "release")], stdin=subprocess.DEVNULL,
                              timeout=3600)
        if not check("scripts/release succeeds", made.returncode == 0, f"exit {made.returncode}"):
            return 1
    zip_name = f"tilewright-{version}-windows-x64.zip"
    deb_name = f"tilewright_{version}_amd64.deb"
    present = sorted(os.listdir(dist)) if dist.is_dir() else []
    if not check(f"dist/ holds {zip_name}, {deb_name} and SHA256SUMS",
                 present == sorted([zip_name, deb_name, "SHA256SUMS"]), f"holds {present}"):
        return 1
    sums = run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist)
    listed = sorted(line.split(None, 1)[1].lstrip("*")
                    for line in (dist / "SHA256SUMS").read_text().splitlines() if line.strip())
    check("sha256sum -c SHA256SUMS passes over both packages",
          sums.returncode == 0 and listed == sorted([zip_name, deb_name]),
          sums.stdout.decode(errors="replace") + sums.stderr.decode(errors="replace"))
    with tempfile.TemporaryDirectory(prefix="tilewright-release-test-") as temp:
        work = pathlib.Path(temp)
        check_import_check_refuses_shared_runtime(work)
        unpacked = check_zip(dist / zip_name, args.windows_exe, version, work)
        check_deb(dist / deb_name, version, unpacked, work)
    failed = results.count(False)
    print(f"release: {len(results) - failed} checks passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
