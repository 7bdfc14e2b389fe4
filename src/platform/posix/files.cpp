// Opening, reading, writing and closing files; deleting and renaming them.
#include "platform/append_by_opening.h"
#include "platform/path_split.h"
#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/file_metadata.h"
#include "platform/posix/folder_cache.h"
#include "platform/posix/host_files.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"
#include "platform/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool IsWriting(FileMode mode) {
    return mode != FileMode::ReadExisting;
}

int OpenFlags(FileMode mode) {
    switch (mode) {
    case FileMode::ReadExisting:
        return O_RDONLY;
    case FileMode::AppendOrCreate:
        return O_WRONLY | O_CREAT | O_APPEND;
    case FileMode::CreateOrTruncate:
        break;
    }
    return O_WRONLY | O_CREAT | O_TRUNC;
}

int Descriptor(FileHandle file) {
    return static_cast<int>(file.raw);
}

// renameat2 with RENAME_NOREPLACE, called directly: older C libraries lack the wrapper.
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
#ifdef SYS_renameat2
    constexpr unsigned int NoReplace = 1; // RENAME_NOREPLACE
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, NoReplace));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int OpenRetrying(const std::string& host, int flags) {
    int descriptor;
    do {
        descriptor = OpenWalkedPath(host, flags | O_CLOEXEC | O_NOFOLLOW);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// What may be opened at host in mode, as lstat() saw it: a folder never, a read-only file not for
// writing, a name that is a link not for writing (the write would land where the link points).
bool MayOpen(const struct stat& info, FileMode mode) {
    if (S_ISLNK(info.st_mode)) {
        return FailWith(PlatformError::IsLink);
    }
    if (S_ISDIR(info.st_mode) || (IsWriting(mode) && IsReadOnlyMode(info.st_mode))) {
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// A file marked read-only the NTFS way is not opened for writing, as Windows would not; ntfs-3g
// shows it with every write bit and would let root write it.
bool MayWriteByAttribute(const std::string& host, const struct stat& info, FileMode mode) {
    if (!IsWriting(mode) || !S_ISREG(info.st_mode)) {
        return true;
    }
    std::string folder;
    std::string name;
    SplitHostPath(host, folder, name);
    int folderDescriptor = FolderDescriptor(folder);
    if (folderDescriptor >= 0 && HasNtfsReadOnlyAttribute(folderDescriptor, name)) {
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// Keeps an opened descriptor unless it is a folder, or a file to append to that is not a regular
// file with one name: a log appended through a second name would grow a file elsewhere.
bool AdoptOpened(int descriptor, FileMode mode, FileHandle& file) {
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode) ||
        (IsWriting(mode) &&
         (IsReadOnlyMode(info.st_mode) || DescriptorHasNtfsReadOnlyAttribute(descriptor)))) {
        ::close(descriptor);
        return FailWith(PlatformError::AccessDenied);
    }
    if (mode == FileMode::AppendOrCreate && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
        ::close(descriptor);
        return FailWith(S_ISREG(info.st_mode) ? PlatformError::ExtraName
                                              : PlatformError::AccessDenied);
    }
    file.raw = descriptor;
    return true;
}

// The log appends one line at a time to the same file, each line with its own open: the
// descriptor its first append opened (and checked) is kept, and each later append to that Windows
// path writes through it, as an open of its own would reach the same file. Nothing is looked up
// again, so no link put on the path since can redirect a line; a rename, deletion or replacement
// of the file by the run lets the descriptor go.
struct RememberedAppend {
    std::wstring path;
    std::string host;
};
RememberedAppend rememberedAppend;

int RememberedAppendDescriptor(const std::wstring& path) {
    if (rememberedAppend.host.empty() || path != rememberedAppend.path) {
        return -1;
    }
    int descriptor = KeptAppendDescriptor(rememberedAppend.host);
    if (descriptor < 0) {
        rememberedAppend = RememberedAppend();
    }
    return descriptor;
}

// The host path a walk with Keep reached, as its folder and its name.
struct FolderAndName {
    std::string folder;
    std::string name;
    int descriptor = -1; // the folder's, kept by the folder cache
};

// Renames the entry from to the name to, both from their folders' descriptors, never replacing
// an entry there.
bool MoveEntry(const FolderAndName& from, const FolderAndName& to, bool folder) {
    const char* fromName = from.name.c_str();
    const char* toName = to.name.c_str();
    if (from.descriptor == to.descriptor && from.name != to.name &&
        EqualsIgnoreCase(from.name, to.name)) {
        // A new spelling of the same name: on a file system that ignores case, the target is
        // the source itself.
        if (::renameat(from.descriptor, fromName, to.descriptor, toName) != 0) {
            return FailWithErrno(errno);
        }
        return true;
    }
    if (RenameNoReplace(from.descriptor, fromName, to.descriptor, toName) == 0) {
        return true;
    }
    if (errno != ENOSYS && errno != EINVAL) {
        return errno == EEXIST ? FailWith(PlatformError::AlreadyExists) : FailWithErrno(errno);
    }
    // The file system cannot refuse a replacement on its own: a hard link can, for files.
    struct stat target;
    if (folder) {
        if (::fstatat(to.descriptor, toName, &target, AT_SYMLINK_NOFOLLOW) == 0) {
            return FailWith(PlatformError::AlreadyExists);
        }
        if (::renameat(from.descriptor, fromName, to.descriptor, toName) != 0) {
            return FailWithErrno(errno);
        }
        return true;
    }
    if (::linkat(from.descriptor, fromName, to.descriptor, toName, 0) != 0) {
        return FailWithErrno(errno);
    }
    if (::unlinkat(from.descriptor, fromName, 0) != 0) {
        int error = errno;
        ::unlinkat(to.descriptor, toName, 0);
        return FailWithErrno(error);
    }
    return true;
}

bool InFolder(const std::string& host, FolderAndName& place) {
    SplitHostPath(host, place.folder, place.name);
    place.descriptor = FolderDescriptor(place.folder);
    if (place.descriptor < 0) {
        return FailWithErrno(errno);
    }
    return true;
}

} // namespace

bool OpenFile(const std::wstring& path, FileMode mode, FileHandle& file) {
    file = FileHandle();
    bool creates = mode == FileMode::CreateOrTruncate;
    if (FaultStops(creates ? FaultOperation::Create : FaultOperation::Open)) {
        return false;
    }
    // A file read is reached through links inside the image; a file written is the name itself.
    FinalLink final = IsWriting(mode) ? FinalLink::Keep : FinalLink::Follow;
    ImageWalk walk = ResolveWindowsPath(path, final);
    if (walk.host.empty()) {
        return FailWith(walk.problem);
    }
    if (walk.exists) {
        struct stat info;
        if (!StatWalkedPath(walk.host, info)) {
            return FailWithErrno(errno);
        }
        if (!MayOpen(info, mode) || !MayWriteByAttribute(walk.host, info, mode)) {
            return false;
        }
    } else if (walk.missingBehindLink || !(creates || mode == FileMode::AppendOrCreate)) {
        return FailWith(PlatformError::NotFound);
    }
    FaultPause(creates ? FaultOperation::Create : FaultOperation::Open, walk.host);
    int descriptor = OpenRetrying(walk.host, OpenFlags(mode));
    if (descriptor < 0) {
        // The name became a link after it was looked at.
        return errno == ELOOP ? FailWith(PlatformError::IsLink) : FailWithErrno(errno);
    }
    if (IsWriting(mode)) {
        std::string folder;
        std::string name;
        SplitHostPath(walk.host, folder, name);
        NoteEntryChanged(folder, name); // its size and times change
    }
    if (!AdoptOpened(descriptor, mode, file)) {
        return false;
    }
    if (mode == FileMode::AppendOrCreate) {
        rememberedAppend = RememberedAppend{path, walk.host};
        KeepAppendDescriptor(walk.host, descriptor);
    }
    return true;
}

AppendResult AppendToFile(const std::wstring& path, const void* data, std::size_t size) {
    const int kept = RememberedAppendDescriptor(path);
    if (kept < 0) {
        return AppendByOpening(path, data, size);
    }
    // The descriptor was checked when the first line opened the file; the failure points stand
    // where an open and a write of its own would.
    if (FaultStops(FaultOperation::Open)) {
        return AppendResult::NotOpened;
    }
    if (FaultStops(FaultOperation::Write)) {
        return AppendResult::NotWritten;
    }
    return WriteAllToDescriptor(kept, static_cast<const char*>(data), size)
               ? AppendResult::Appended
               : AppendResult::NotWritten;
}

bool ReadFromFile(FileHandle file, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    char* into = static_cast<char*>(buffer);
    while (got < size) {
        ssize_t count = ::read(Descriptor(file), into + got, size - got);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FailWithErrno(errno);
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return true;
}

bool WriteToFile(FileHandle file, const void* data, std::size_t size) {
    if (FaultStops(FaultOperation::Write)) {
        return false;
    }
    return WriteAllToDescriptor(Descriptor(file), static_cast<const char*>(data), size);
}

bool GetFileSize64(FileHandle file, std::uint64_t& size) {
    struct stat info;
    if (::fstat(Descriptor(file), &info) != 0) {
        return FailWithErrno(errno);
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool CloseFile(FileHandle file) {
    if (file.raw < 0) {
        return FailWith(PlatformError::Other);
    }
    // The descriptor is released even when close() reports an error; it must not be retried.
    if (::close(Descriptor(file)) != 0) {
        return FailWithErrno(errno);
    }
    return true;
}

bool DeleteFileAt(const std::wstring& path) {
    if (FaultStops(FaultOperation::Delete)) {
        return false;
    }
    // The name itself is deleted: a link goes, what it points to stays.
    ImageWalk walk = ResolveWindowsPath(path, FinalLink::Keep);
    if (walk.host.empty()) {
        return FailWith(walk.problem);
    }
    struct stat info;
    if (!StatWalkedPath(walk.host, info)) {
        return FailWithErrno(errno);
    }
    if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && IsReadOnlyMode(info.st_mode))) {
        return FailWith(PlatformError::AccessDenied);
    }
    FolderAndName place;
    if (!InFolder(walk.host, place)) {
        return false;
    }
    if (S_ISREG(info.st_mode) && HasNtfsReadOnlyAttribute(place.descriptor, place.name)) {
        return FailWith(PlatformError::AccessDenied);
    }
    FaultPause(FaultOperation::Delete, walk.host);
    if (::unlinkat(place.descriptor, place.name.c_str(), 0) != 0) {
        return FailWithErrno(errno);
    }
    NoteEntryRemoved(place.folder, place.name);
    return true;
}

bool RenameFileNoReplace(const std::wstring& fromPath, const std::wstring& toPath) {
    if (FaultStops(FaultOperation::Rename)) {
        return false;
    }
    // Both names are meant themselves, in folders resolved inside the image. A source that is a
    // link is refused: renaming it would rename the link, not the file the caller means.
    ImageWalk source = ResolveWindowsPath(fromPath, FinalLink::Keep);
    ImageWalk destination = ResolveWindowsPath(toPath, FinalLink::Keep);
    if (source.host.empty()) {
        return FailWith(source.problem);
    }
    struct stat sourceInfo;
    if (!StatWalkedPath(source.host, sourceInfo)) {
        return FailWithErrno(errno);
    }
    if (S_ISLNK(sourceInfo.st_mode)) {
        return FailWith(PlatformError::IsLink);
    }
    if (destination.host.empty()) {
        return FailWith(destination.problem);
    }
    if (!destination.exists && destination.missingBehindLink) {
        return FailWith(PlatformError::NotFound);
    }
    FolderAndName from;
    FolderAndName to;
    if (!InFolder(source.host, from) || !InFolder(destination.host, to)) {
        return false;
    }
    if (destination.host == source.host) {
        // The target names the source itself, perhaps in another letter case: as on Windows,
        // the file takes the spelling asked for.
        to.name = Utf8FromWide(toPath.substr(SplitPath(toPath).nameStart));
        if (to.name == from.name) {
            return true;
        }
    } else {
        struct stat target;
        if (StatWalkedPath(destination.host, target)) {
            return FailWith(PlatformError::AlreadyExists);
        }
    }
    FaultPause(FaultOperation::Rename, source.host);
    if (!MoveEntry(from, to, S_ISDIR(sourceInfo.st_mode))) {
        return false;
    }
    NoteEntryRemoved(from.folder, from.name);
    NoteEntryChanged(to.folder, to.name);
    return true;
}
