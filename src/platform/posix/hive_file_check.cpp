#include "platform/posix/hive_file_check.h"

#include "platform/platform_error.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t SequenceOffset1 = 4;
constexpr std::size_t SequenceOffset2 = 8;
constexpr std::size_t BinsSizeOffset = 0x28; // the size of the hive bins' data
constexpr std::size_t BinPage = 4096;        // a hive bin's size is a multiple of this
constexpr std::size_t BinHeaderStart = 12;   // "hbin", its offset, its size

void PutWord(unsigned char* bytes, std::size_t at, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(word >> (8 * i) & 0xFF);
    }
}

// The transaction logs that Windows keeps beside a hive (SOFTWARE.LOG1, SOFTWARE.LOG2), found in
// the folder ignoring letter case as Windows would.
std::vector<HiveLog> LogsBeside(int folder, const std::string& name) {
    std::vector<HiveLog> logs = {{name + ".LOG1", false}, {name + ".LOG2", false}};
    int listed = folder < 0 ? -1 : ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return logs;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        for (HiveLog& log : logs) {
            if (!log.present && EqualsIgnoreCase(std::string(entry->d_name), log.name)) {
                log.name = entry->d_name;
                log.present = true;
            }
        }
    }
    ::closedir(listing);
    return logs;
}

// Walks the hive bins from the end of the base block to end; false, with brokenAt set, where no
// proper bin starts (PlatformError::BadFormat), or when the file cannot be read. The file is read
// a window of 1 MiB at a time, not header by header: a hive of 170 MB has some 40,000 bins, and
// one call for each costs more than reading their bytes.
bool BinsFollowEachOther(int descriptor, std::uint64_t end, std::uint64_t& brokenAt) {
    constexpr std::uint64_t Window = 1 << 20;
    std::vector<unsigned char> window;
    std::uint64_t windowStart = 0;
    std::uint64_t at = HiveBaseBlockSize;
    while (at < end) {
        brokenAt = at;
        if (at + BinHeaderStart > end) {
            return FailWith(PlatformError::BadFormat);
        }
        if (window.empty() || at + BinHeaderStart > windowStart + window.size()) {
            window.resize(static_cast<std::size_t>(std::min(Window, end - at)));
            windowStart = at;
            if (!ReadHiveBytes(descriptor, window.data(), window.size(), at)) {
                return false;
            }
        }
        const unsigned char* header = window.data() + (at - windowStart);
        std::uint64_t size = HiveWord(header, 8);
        if (std::memcmp(header, "hbin", 4) != 0 || HiveWord(header, 4) != at - HiveBaseBlockSize ||
            size == 0 || size % BinPage != 0 || size > end - at) {
            return FailWith(PlatformError::BadFormat);
        }
        at += size;
    }
    return true;
}

} // namespace

std::uint32_t HiveWord(const unsigned char* bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool ReadHiveBytes(int descriptor, unsigned char* bytes, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t count =
            ::pread(descriptor, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return FailWithErrno(errno);
        }
        if (count == 0) {
            return FailWith(PlatformError::BadFormat);
        }
        got += static_cast<std::size_t>(count);
    }
    return true;
}

int OpenHiveFolder(const std::string& hostPath, std::string& name) {
    std::size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == hostPath.size()) {
        FailWith(PlatformError::NotFound);
        return -1;
    }
    name = hostPath.substr(slash + 1);
    std::string folder = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
    int descriptor = OpenWalkedPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        FailWithErrno(errno);
    }
    return descriptor;
}

std::uint32_t HiveBaseBlockSum(const unsigned char* base) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < HiveChecksumOffset; at += 4) {
        sum ^= HiveWord(base, at);
    }
    return sum;
}

std::uint32_t WindowsHiveChecksum(std::uint32_t sum) {
    return sum == 0 ? 1u : sum == 0xFFFFFFFFu ? 0xFFFFFFFEu : sum;
}

bool HiveChecksumRight(const unsigned char* base) {
    std::uint32_t sum = HiveBaseBlockSum(base);
    std::uint32_t stored = HiveWord(base, HiveChecksumOffset);
    return stored == sum || stored == WindowsHiveChecksum(sum);
}

bool MendHiveChecksum(int descriptor, bool& mended) {
    mended = false;
    unsigned char base[HiveBaseBlockSize];
    if (!ReadHiveBytes(descriptor, base, sizeof base, 0)) {
        return false;
    }
    std::uint32_t windows = WindowsHiveChecksum(HiveBaseBlockSum(base));
    if (HiveWord(base, HiveChecksumOffset) == windows) {
        return true;
    }
    unsigned char stored[4];
    PutWord(stored, 0, windows);
    if (::pwrite(descriptor, stored, sizeof stored, HiveChecksumOffset) !=
        static_cast<ssize_t>(sizeof stored)) {
        return FailWithErrno(errno == 0 ? EIO : errno);
    }
    if (::fsync(descriptor) != 0) {
        return FailWithErrno(errno);
    }
    mended = true;
    return true;
}

bool ExamineHive(int descriptor, int folder, const std::string& name, HiveFileCheck& check) {
    check = HiveFileCheck();
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        return FailWithErrno(errno);
    }
    check.fileSize = static_cast<std::uint64_t>(info.st_size);
    if (check.fileSize < HiveBaseBlockSize) {
        check.damage = HiveDamage::CutShort;
        return true;
    }
    unsigned char base[HiveBaseBlockSize];
    if (!ReadHiveBytes(descriptor, base, sizeof base, 0)) {
        return false;
    }
    check.namedSize = HiveBaseBlockSize + std::uint64_t{HiveWord(base, BinsSizeOffset)};
    check.sequence1 = HiveWord(base, SequenceOffset1);
    check.sequence2 = HiveWord(base, SequenceOffset2);
    check.windowsChecksum = HiveWord(base, HiveChecksumOffset) != HiveBaseBlockSum(base);
    // Nothing in a base block whose checksum is wrong can be believed; a hive that was not closed
    // cleanly may be shorter than its base block says until its logs are replayed.
    if (!HiveChecksumRight(base)) {
        check.damage = HiveDamage::BadChecksum;
    } else if (check.sequence1 != check.sequence2) {
        check.damage = HiveDamage::Unclosed;
        check.logs = LogsBeside(folder, name);
    } else if (check.fileSize < check.namedSize) {
        check.damage = HiveDamage::CutShort;
    } else if (!BinsFollowEachOther(descriptor, check.namedSize, check.brokenAt)) {
        if (LastPlatformError() != PlatformError::BadFormat) {
            return false; // the file could not be read, which says nothing of it
        }
        check.damage = HiveDamage::BrokenBins;
    }
    return true;
}

bool ExamineHiveFile(const std::string& hostPath, HiveFileCheck& check) {
    check = HiveFileCheck();
    int descriptor = OpenWalkedPath(hostPath, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    std::string name;
    int folder = OpenHiveFolder(hostPath, name);
    bool examined = ExamineHive(descriptor, folder, name, check);
    PlatformError error = LastPlatformError();
    ::close(descriptor);
    if (folder >= 0) {
        ::close(folder);
    }
    return examined || FailWith(error);
}
