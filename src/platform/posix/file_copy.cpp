// Replacing files atomically: the new content, copied from a file or given as bytes, is written
// to a new file next to the target and renamed over it.
#include "platform/posix/file_copy.h"

#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/host_files.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t CopyChunk = 1 << 16;
constexpr std::size_t LongestName = 255;

// Copies the rest of from into to. With regular (from is a regular file) the kernel copies the
// bytes without their passing through here, where it can; otherwise they are read and written.
bool CopyBytes(int from, int to, bool regular) {
    while (regular) {
        ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (count > 0) {
            continue;
        }
        if (count == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return FailWithErrno(errno);
        }
        break;
    }
    std::vector<char> buffer(CopyChunk);
    for (;;) {
        ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FailWithErrno(errno);
        }
        if (count == 0) {
            return true;
        }
        if (!WriteAllToDescriptor(to, buffer.data(), static_cast<std::size_t>(count))) {
            return false;
        }
    }
}

// Opens a file for reading that must be a file, not a folder; info tells what it is.
bool OpenSource(const std::string& host, int& descriptor, struct stat& info) {
    if (host.empty()) {
        return FailWith(PlatformError::NotFound);
    }
    // The host path comes from a walk that followed every link: one put there since is refused.
    descriptor = OpenWalkedPath(host, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// A target that may be written over: a folder or a read-only file may not.
bool TargetWritable(const struct stat& info) {
    if (S_ISDIR(info.st_mode) || IsReadOnlyMode(info.st_mode)) {
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// The name of the new file written next to target before it takes target's place.
std::string TemporaryPathFor(const std::string& folder, const std::string& name) {
    std::string temporary = "." + name + ".tilewright-new";
    if (temporary.size() > LongestName) {
        temporary = ".tilewright-replace.tilewright-new";
    }
    return folder + "/" + temporary;
}

// A file whose bytes are to take target's place, open for reading.
struct SourceFile {
    std::string host;
    int descriptor = -1;
    struct stat info;
};

// Links source next to the target as temporary instead of copying its bytes, when that gives the
// same file a copy would: source is a regular file on the target's volume with the owner and
// permissions the copy would get. The source is flushed to disk first, as a copy would be.
bool LinkInsteadOfCopy(const SourceFile& source, const struct stat& folder, bool existed,
                       const struct stat& old, const std::string& temporary) {
    if (!S_ISREG(source.info.st_mode) || source.info.st_dev != folder.st_dev) {
        return false;
    }
    if (existed && (old.st_uid != source.info.st_uid || old.st_gid != source.info.st_gid ||
                    (old.st_mode & 07777) != (source.info.st_mode & 07777))) {
        return false;
    }
    if (::fsync(source.descriptor) != 0) {
        return false;
    }
    if (::linkat(AT_FDCWD, source.host.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) !=
        0) {
        return false;
    }
    // The name may have come to stand for another file since it was opened.
    struct stat linked;
    if (::stat(temporary.c_str(), &linked) != 0 || linked.st_dev != source.info.st_dev ||
        linked.st_ino != source.info.st_ino) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Replaces hostTarget with what fill writes into a new file, see ReplaceHostFileWithBytes. With
// source, the new file may be a link to it (see LinkInsteadOfCopy), and fill is not called.
bool ReplaceHostFile(const std::string& hostTarget, const std::function<bool(int)>& fill,
                     bool askRenameFault, const SourceFile* source = nullptr) {
    std::size_t slash = hostTarget.find_last_of('/');
    if (hostTarget.empty() || slash == std::string::npos || slash + 1 == hostTarget.size()) {
        return FailWith(PlatformError::NotFound);
    }
    std::string folder = slash == 0 ? std::string("/") : hostTarget.substr(0, slash);
    std::string name = hostTarget.substr(slash + 1);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FailWith(PlatformError::NotFound);
    }
    // A link at target's name is replaced by the new file, like any file there; what it points to
    // is neither written nor looked at.
    struct stat old;
    bool existed = ::lstat(hostTarget.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
    if (existed && !TargetWritable(old)) {
        return false;
    }

    std::string temporary = TemporaryPathFor(slash == 0 ? std::string() : folder, name);
    ::unlink(temporary.c_str()); // a leftover of an attempt that was killed
    auto abandon = [&temporary](int open) {
        if (open >= 0) {
            ::close(open);
        }
        ::unlink(temporary.c_str());
        return false;
    };
    if (source == nullptr || !LinkInsteadOfCopy(*source, info, existed, old, temporary)) {
        int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            return FailWithErrno(errno);
        }
        if (existed) {
            // Keep the target's owner and permissions; an owner change needs rights we may lack.
            if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
                // the new file keeps our own owner
            }
            ::fchmod(descriptor, old.st_mode & 07777);
        }
        if (!fill(descriptor)) {
            return abandon(descriptor);
        }
        if (::fsync(descriptor) != 0) {
            FailWithErrno(errno);
            return abandon(descriptor);
        }
        if (::close(descriptor) != 0) {
            FailWithErrno(errno);
            return abandon(-1);
        }
    }
    // The target may have changed while the copy was written.
    if (::lstat(hostTarget.c_str(), &old) == 0 && !S_ISLNK(old.st_mode) && !TargetWritable(old)) {
        return abandon(-1);
    }
    if (askRenameFault && FaultStops(FaultOperation::Rename)) {
        return abandon(-1);
    }
    if (::rename(temporary.c_str(), hostTarget.c_str()) != 0) {
        FailWithErrno(errno);
        return abandon(-1);
    }
    // Make the rename itself durable. Some file systems cannot flush a folder; the replacement
    // has happened all the same.
    int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}

} // namespace

bool ReplaceHostFileWithBytes(const std::string& hostTarget, const std::string& bytes) {
    return ReplaceHostFile(
        hostTarget,
        [&bytes](int descriptor) {
            return WriteAllToDescriptor(descriptor, bytes.data(), bytes.size());
        },
        true);
}

bool ReplaceHostFileThroughPath(const std::string& hostTarget,
                                const std::function<bool(const std::string&)>& write) {
    // The writer makes the new file by its name; it is then opened again to be flushed, which
    // ends in the same place as a file written through the descriptor.
    return ReplaceHostFile(
        hostTarget,
        [&write](int descriptor) {
            std::string path = "/proc/self/fd/" + std::to_string(descriptor);
            return write(path);
        },
        true);
}

namespace {

// The host path of a file to replace: its folder resolved inside the image, its name itself (a
// link there is replaced, not followed). Empty, with the reason recorded, when the folder cannot
// be resolved or a link's target names the missing part.
std::string ReplacedHostPath(const std::wstring& target) {
    ImageWalk walk = ResolveWindowsPath(target, FinalLink::Keep);
    if (walk.host.empty()) {
        FailWith(walk.problem);
        return std::string();
    }
    if (!walk.exists && walk.missingBehindLink) {
        FailWith(PlatformError::NotFound);
        return std::string();
    }
    return walk.host;
}

// Opens the file to copy from, reached through links inside the image.
bool OpenSourceAt(const std::wstring& source, SourceFile& file) {
    ImageWalk walk = ResolveWindowsPath(source, FinalLink::Follow);
    if (walk.host.empty()) {
        return FailWith(walk.problem);
    }
    file.host = walk.host;
    return OpenSource(file.host, file.descriptor, file.info);
}

} // namespace

bool ReplaceFileWithBytes(const std::wstring& target, const std::string& bytes) {
    if (FaultStops(FaultOperation::Create)) {
        return false;
    }
    // The folder is resolved inside the image; a link at the name is replaced, never followed.
    std::string host = ReplacedHostPath(target);
    if (host.empty()) {
        return false;
    }
    return ReplaceHostFile(
        host,
        [&bytes](int descriptor) {
            if (FaultStops(FaultOperation::Write) ||
                !WriteAllToDescriptor(descriptor, bytes.data(), bytes.size())) {
                return false;
            }
            // The new file must hold exactly the bytes before it takes the name.
            struct stat written;
            if (::fstat(descriptor, &written) != 0) {
                return FailWithErrno(errno);
            }
            if (static_cast<std::size_t>(written.st_size) != bytes.size()) {
                return FailWith(PlatformError::Other);
            }
            return !FaultStops(FaultOperation::Flush);
        },
        true);
}

bool ReplaceFileAtomically(const std::wstring& source, const std::wstring& target) {
    if (FaultStops(FaultOperation::Copy)) {
        return false;
    }
    SourceFile file;
    if (!OpenSourceAt(source, file)) {
        return false;
    }
    std::string hostTarget = ReplacedHostPath(target);
    if (hostTarget.empty()) {
        ::close(file.descriptor);
        return false;
    }
    int descriptor = file.descriptor;
    bool regular = S_ISREG(file.info.st_mode);
    bool replaced = ReplaceHostFile(
        hostTarget,
        [descriptor, regular](int into) { return CopyBytes(descriptor, into, regular); }, true,
        &file);
    ::close(descriptor);
    return replaced;
}
