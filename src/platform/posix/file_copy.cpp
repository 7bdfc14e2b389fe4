// Replacing files atomically: the new content is written to a new file next to the target,
// flushed, and renamed over it.
#include "platform/posix/file_copy.h"

#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/file_metadata.h"
#include "platform/posix/folder_cache.h"
#include "platform/posix/host_files.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t LongestName = 255;

// A target that may be written over: a folder or a read-only file may not, read-only by its mode
// or by its NTFS attribute.
bool TargetWritable(int folder, const std::string& name, const struct stat& info) {
    if (S_ISDIR(info.st_mode) || IsReadOnlyMode(info.st_mode) ||
        (S_ISREG(info.st_mode) && HasNtfsReadOnlyAttribute(folder, name))) {
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// The name of the new file written next to target before it takes target's place.
std::string TemporaryNameFor(const std::string& name) {
    std::string temporary = "." + name + ".tilewright-new";
    if (temporary.size() > LongestName) {
        temporary = ".tilewright-replace.tilewright-new";
    }
    return temporary;
}

// Where the new file's metadata comes from: the file it replaces, or another file it is a copy of.
struct MetadataSource {
    const std::string* modelHost = nullptr; // the other file; none: the replaced file
};

// Reads what the new file is to keep: the replaced file's metadata, or the security of the model.
bool ReadKeptMetadata(const MetadataSource& source, int folderDescriptor, const std::string& name,
                      bool existed, const struct stat& old, FileMetadata& kept) {
    if (source.modelHost == nullptr) {
        return !existed ||
               ReadFileMetadata(folderDescriptor, name, old, MetadataPart::Everything, kept);
    }
    std::string modelFolder;
    std::string modelName;
    SplitHostPath(*source.modelHost, modelFolder, modelName);
    int modelDescriptor = FolderDescriptor(modelFolder);
    struct stat model;
    if (modelDescriptor < 0 || !StatInFolder(modelFolder, modelName, model) ||
        !S_ISREG(model.st_mode)) {
        return FailWithDetail(PlatformError::MetadataNotKept,
                              L"security descriptor and attributes (the file they are taken from "
                              L"cannot be found)");
    }
    return ReadFileMetadata(modelDescriptor, modelName, model, MetadataPart::SecurityAlone, kept);
}

// Replaces hostTarget with what fill writes into a new file, see ReplaceHostFileWithBytes. The new
// file is made, renamed and the old one replaced from the folder's descriptor, kept since the
// walk that found it: a link put on the folder's path since is not followed. The new file keeps
// what the file system keeps about the old one, or about the model the source names.
bool ReplaceHostFile(const std::string& hostTarget, const std::function<bool(int)>& fill,
                     bool askRenameFault, const MetadataSource& source = MetadataSource()) {
    std::size_t slash = hostTarget.find_last_of('/');
    if (hostTarget.empty() || slash == std::string::npos || slash + 1 == hostTarget.size()) {
        return FailWith(PlatformError::NotFound);
    }
    std::string folder;
    std::string name;
    SplitHostPath(hostTarget, folder, name);
    int folderDescriptor = FolderDescriptor(folder);
    if (folderDescriptor < 0) {
        return FailWith(PlatformError::NotFound);
    }
    // A link at target's name is replaced by the new file, like any file there; what it points to
    // is neither written nor looked at.
    struct stat old;
    bool existed = StatInFolder(folder, name, old) && !S_ISLNK(old.st_mode);
    if (existed && !TargetWritable(folderDescriptor, name, old)) {
        return false;
    }
    // What the file system keeps about the old file goes to the new one; what cannot be read
    // stops the replacement before anything is made.
    FileMetadata kept;
    if (!ReadKeptMetadata(source, folderDescriptor, name, existed, old, kept)) {
        return false;
    }

    std::string temporary = TemporaryNameFor(name);
    const char* temporaryName = temporary.c_str();
    if (::unlinkat(folderDescriptor, temporaryName, 0) == 0) {
        NoteEntryRemoved(folder, temporary); // a leftover of an attempt that was killed
    }
    auto abandon = [folderDescriptor, temporaryName](int open) {
        if (open >= 0) {
            ::close(open);
        }
        ::unlinkat(folderDescriptor, temporaryName, 0);
        return false;
    };
    FaultPause(FaultOperation::Create, hostTarget);
    int descriptor = ::openat(folderDescriptor, temporaryName,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    // The new file is as closed as the old one before it holds any byte.
    if (!GiveSecurity(descriptor, kept)) {
        return abandon(descriptor);
    }
    if (!fill(descriptor) || !GiveRemainingMetadata(descriptor, kept)) {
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
    if (askRenameFault && FaultStops(FaultOperation::Rename)) {
        return abandon(-1);
    }
    FaultPause(FaultOperation::Rename, hostTarget);
    // The target may have changed while the new file was written.
    if (::fstatat(folderDescriptor, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(old.st_mode) && !TargetWritable(folderDescriptor, name, old)) {
        return abandon(-1);
    }
    if (::renameat(folderDescriptor, temporaryName, folderDescriptor, name.c_str()) != 0) {
        FailWithErrno(errno);
        return abandon(-1);
    }
    // What was known of the old file (and a descriptor kept to append to it) is let go.
    NoteEntryRemoved(folder, name);
    NoteEntryChanged(folder, name);
    // Make the rename itself durable. Some file systems cannot flush a folder; the replacement
    // has happened all the same.
    ::fsync(folderDescriptor);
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

// Writes bytes into the new file at descriptor, checked to be all there.
bool FillWithBytes(int descriptor, const std::string& bytes) {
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
        host, [&bytes](int descriptor) { return FillWithBytes(descriptor, bytes); }, true);
}

bool ReplaceFileWithBytesAsPrivateAs(const std::wstring& target, const std::string& bytes,
                                     const std::wstring& model) {
    if (FaultStops(FaultOperation::Create)) {
        return false;
    }
    std::string host = ReplacedHostPath(target);
    if (host.empty()) {
        return false;
    }
    // The model is the file as a read of it reaches it, through links inside the image.
    ImageWalk modelWalk = ResolveWindowsPath(model, FinalLink::Follow);
    if (modelWalk.host.empty() || !modelWalk.exists) {
        return FailWithDetail(PlatformError::MetadataNotKept,
                              L"security descriptor and attributes (the file they are taken from "
                              L"cannot be found)");
    }
    MetadataSource source;
    source.modelHost = &modelWalk.host;
    return ReplaceHostFile(
        host, [&bytes](int descriptor) { return FillWithBytes(descriptor, bytes); }, true, source);
}
