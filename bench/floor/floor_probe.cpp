// tilewright_floor: the work a run cannot avoid, done with plain system calls, expat and libhivex,
// and timed in process. run_bench.py sets each whole run beside the floor measured right after it
// on the same bytes.
//
//   tilewright_floor answer ANSWER_FILE TILES_FOLDER STORE LOG_LINES SCRATCH
//       the default mode's floor: the answer file read once and judged by one namespace-aware
//       expat pass with element handlers set; its backup and its new content (the bytes read)
//       each written beside it, flushed and renamed; every file in TILES_FOLDER read once; the
//       registry store read once and written once, flushed and renamed; every line of LOG_LINES
//       appended to a log with its own open, write and close.
//   tilewright_floor hive HIVE
//       libhivex alone opening the hive for writing and committing it into a new file beside it,
//       flushed and renamed over it (a run replaces the hive, and giving the old one's blocks back
//       is part of that: some 50 ms for 169 MB on a small virtual machine).
//   tilewright_floor run PROGRAM [ARGUMENT...]
//       runs PROGRAM and prints its wall seconds, its peak resident memory in KiB and its exit
//       code. A process started straight from Python would count Python's own memory as its peak
//       (the kernel keeps the largest resident size the process had, before its exec too); started
//       from this small program it counts this program's few pages at most.
//
// Prints the seconds the work took, and nothing else, on standard output.
#include <expat.h>
#include <hivex.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool ReadAll(const std::string& path, std::string& bytes) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        ::close(descriptor);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            ::close(descriptor);
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return true;
}

// A new file beside target with bytes, flushed, then renamed over target.
bool WriteFlushedAndRename(const std::string& target, const std::string& bytes) {
    std::string staged = target + ".floor-new";
    int descriptor = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            ::close(descriptor);
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return flushed && ::rename(staged.c_str(), target.c_str()) == 0;
}

void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char**) {
    ++*static_cast<long*>(data);
}

void XMLCALL CountEnd(void* data, const XML_Char*) {
    ++*static_cast<long*>(data);
}

bool ExpatPass(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    long elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(parser, CountStart, CountEnd);
    bool good = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return good && elements > 0;
}

bool ReadFolderFiles(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    std::string bytes;
    bool good = true;
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        good = ReadAll(folder + "/" + entry->d_name, bytes) && good;
    }
    ::closedir(listing);
    return good;
}

bool AppendLines(const std::string& linesFile, const std::string& log) {
    std::string text;
    if (!ReadAll(linesFile, text)) {
        return false;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        int descriptor = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0 ||
            ::write(descriptor, text.data() + at, end - at) != static_cast<ssize_t>(end - at)) {
            return false;
        }
        ::close(descriptor);
        at = end;
    }
    return true;
}

bool AnswerFloor(char** arguments) {
    const std::string answer = arguments[0];
    const std::string tiles = arguments[1];
    const std::string store = arguments[2];
    const std::string logLines = arguments[3];
    const std::string scratch = arguments[4];
    std::string bytes;
    std::string storeBytes;
    return ReadAll(answer, bytes) && ExpatPass(bytes) &&
           WriteFlushedAndRename(scratch + "/floor-backup.xml", bytes) &&
           WriteFlushedAndRename(answer, bytes) && ReadFolderFiles(tiles) &&
           ReadAll(store, storeBytes) && WriteFlushedAndRename(store, storeBytes) &&
           AppendLines(logLines, scratch + "/floor.log");
}

bool HiveFloor(char** arguments) {
    const std::string hive = arguments[0];
    const std::string staged = hive + ".floor-new";
    hive_h* handle = hivex_open(hive.c_str(), HIVEX_OPEN_WRITE);
    if (handle == nullptr) {
        return false;
    }
    bool good = hivex_commit(handle, staged.c_str(), 0) == 0;
    hivex_close(handle);
    int descriptor = ::open(staged.c_str(), O_WRONLY | O_CLOEXEC);
    good = good && descriptor >= 0 && ::fsync(descriptor) == 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return good && ::rename(staged.c_str(), hive.c_str()) == 0;
}

int RunProgram(char** arguments) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("tilewright_floor: fork");
        return 1;
    }
    if (child == 0) {
        ::execv(arguments[0], arguments);
        std::perror("tilewright_floor: exec");
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) {
        std::perror("tilewright_floor: wait4");
        return 1;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", took.count(), usage.ru_maxrss, code);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        return RunProgram(argv + 2);
    }
    const bool answer = argc == 7 && std::strcmp(argv[1], "answer") == 0;
    const bool hive = argc == 3 && std::strcmp(argv[1], "hive") == 0;
    if (!answer && !hive) {
        std::fprintf(stderr, "usage: tilewright_floor answer ANSWER TILES STORE LOG_LINES SCRATCH\n"
                             "       tilewright_floor hive HIVE\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    bool good = answer ? AnswerFloor(argv + 2) : HiveFloor(argv + 2);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!good) {
        std::perror("tilewright_floor");
        return 1;
    }
    std::printf("%.6f\n", took.count());
    return 0;
}
