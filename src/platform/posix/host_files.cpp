// Host files as the stand-in layer's parts look at, read and write them.
#include "platform/posix/host_files.h"

#include "platform/platform_error.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Retries from data + done until every byte is out: with 100 bytes and a first write of 60, the
// next call writes the last 40 from data + 60. EINTR is retried, and any other error is recorded
// through its errno mapping.
bool WriteAllToDescriptor(int descriptor, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = ::write(descriptor, data + done, size - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FailWithErrno(errno);
        }
        // A write that takes nothing while bytes remain counts as DiskFull, so the loop cannot
        // spin without progress.
        if (count == 0) {
            return FailWith(PlatformError::DiskFull);
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Masks all three write bits (owner, group, others): 0444 is read-only, while 0644 or 0464 is not.
bool IsReadOnlyMode(mode_t mode) {
    return (mode & 0222) == 0;
}

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    // Seconds and nanoseconds are folded into one count: 2 s and 5 ns give 2000000005.
    identity.modified =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    identity.changed =
        static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return identity;
}

// All five fields must match; the change time also moves on metadata changes that keep size and
// modification time.
bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

// Reads 64 KiB pieces until read returns 0, retrying EINTR. The descriptor is closed on success
// and on failure, and a failed read clears bytes, so no partial content reaches the caller.
bool ReadWholeDescriptor(int descriptor, std::string& bytes) {
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(descriptor);
            bytes.clear();
            return FailWith(PlatformError::Other);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return true;
}

bool ReadWholeHostFile(const std::string& hostPath, std::string& bytes) {
    bytes.clear();
    // From the folder's descriptor kept since the walk, never through a link at the name; a
    // name that is no longer a regular file is not waited for.
    int descriptor = OpenWalkedPath(hostPath, O_RDONLY | O_NONBLOCK);
    // The open's errno is mapped and recorded; the opened descriptor is then owned and closed by
    // ReadWholeDescriptor.
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    return ReadWholeDescriptor(descriptor, bytes);
}
