/*
 * Keeps one scratch folder per process as the image that every fuzz input reuses, made with its
 * top folders on first use and removed at process exit. Before each input, files an earlier input
 * may have left are deleted. Helpers then map relative paths into the folder, read and write whole
 * files in binary, and end the process when a promise breaks.
 */
#include "fuzz_support.h"

#include "platform/posix/stand_in.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string MakeImage() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary ? temporary : "/tmp") +
                          "/tilewright-fuzz-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern becomes the real path of the new
    // folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        FuzzFailure("cannot make a temporary folder");
    }
    // The mkdir results are ignored; any folder already there stays as it is.
    for (const char* folder : {"/Tools", "/Tiles", "/Logs", "/Windows", "/Windows/Panther"}) {
        ::mkdir((pattern + folder).c_str(), 0755);
    }
    return pattern;
}

// Declared ahead so ImageRoot can register it, while its own body calls ImageRoot.
void RemoveImage();

const std::string& ImageRoot() {
    static const std::string root = MakeImage();
    // Registered only after root is set, so RemoveImage at exit finds the folder already made; the
    // static registers it once.
    static const bool removedAtExit = std::atexit(RemoveImage) == 0;
    (void)removedAtExit;
    return root;
}

void RemoveImage() {
    std::error_code ignored;
    std::filesystem::remove_all(ImageRoot(), ignored);
}

} // namespace

FuzzRun FreshFuzzImage() {
    const std::string& root = ImageRoot();
    // unlink fails quietly on a file that is not there.
    for (const char* leftover : {"Logs/Tilewright.log", "Windows/Panther/unattend.xml",
                                 "Windows/Panther/unattend.save.xml", "Tools/unattend.temp.xml",
                                 "Tools/unattend.staged.xml", "HKLM.reg"}) {
        ::unlink(FuzzPath(leftover).c_str());
    }
    UseStandIn(root, root + "/HKLM.reg");
    FuzzRun run;
    run.settings = SettingsOfProgramIn(L"C:\\Tools\\");
    UseLogFolder(run.settings, L"C:\\Logs");
    run.config.tilesDataPath = L"C:\\Tiles";
    run.log = LogFileAt(run.settings.logFilePath);
    return run;
}

std::string FuzzPath(const std::string& relative) {
    return ImageRoot() + "/" + relative;
}

void WriteFuzzFile(const std::string& relative, const std::string& bytes) {
    std::ofstream out(FuzzPath(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches both a file that could not be opened and a failed write.
    if (!out) {
        FuzzFailure("cannot write " + relative);
    }
}

bool ReadFuzzFile(const std::string& relative, std::string& bytes) {
    std::ifstream in(FuzzPath(relative), std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    // An empty file still gives true and empty bytes.
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

bool FuzzFileExists(const std::string& relative) {
    struct stat info;
    // True for folders as well as files.
    return ::stat(FuzzPath(relative).c_str(), &info) == 0;
}

void FuzzFailure(const std::string& what) {
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    // abort, not exit, so the fuzzing engine reports the input as a crash.
    std::abort();
}
