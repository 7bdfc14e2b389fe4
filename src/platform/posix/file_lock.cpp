// The lock that keeps a second run off an image: flock() on a lock file reached through the
// confined walk, held by a descriptor that stays open until the process ends.
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor that holds the lock; kept open, so that the lock ends with the process (or with
// the next run the same process makes).
int heldLock = -1;

// How often, and how long apart, a run that finds the lock held and the file empty tries again.
constexpr int HolderReadTries = 50;
constexpr long HolderReadPauseNanoseconds = 10L * 1000 * 1000;

std::string ReadAll(int descriptor) {
    std::string bytes;
    char buffer[512];
    off_t offset = 0;
    for (;;) {
        ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || bytes.size() > 4096) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

bool WriteAllAt(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Opens the lock file for reading and writing, made when missing; the name itself must be a
// regular file (a link on it is refused, as for every file the program writes).
int OpenLockFile(const std::wstring& path) {
    ImageWalk walk = ResolveWindowsPath(path, FinalLink::Keep);
    if (walk.host.empty()) {
        FailWith(walk.problem);
        return -1;
    }
    if (!walk.exists && walk.missingBehindLink) {
        FailWith(PlatformError::NotFound);
        return -1;
    }
    int descriptor;
    do {
        descriptor = OpenWalkedPath(walk.host, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        if (errno == ELOOP) {
            FailWith(PlatformError::IsLink);
        } else {
            FailWithErrno(errno);
        }
        return -1;
    }
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        FailWith(PlatformError::AccessDenied);
        return -1;
    }
    return descriptor;
}

} // namespace

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

FileLockState TakeFileLock(const std::wstring& path, const std::string& holder,
                           std::string& heldBy) {
    heldBy.clear();
    // A process runs one run at a time: a lock it held for an earlier run is let go.
    if (heldLock >= 0) {
        ::close(heldLock);
        heldLock = -1;
    }
    int descriptor = OpenLockFile(path);
    if (descriptor < 0) {
        return FileLockState::NotTaken;
    }
    // A holder empties the file as its run ends and fills it just after it took the lock: while
    // the lock is held and the file is empty, the lock is tried again a moment later.
    for (int tries = 1;; ++tries) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            break;
        }
        int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK) {
            ::close(descriptor);
            FailWithErrno(error);
            return FileLockState::NotTaken;
        }
        heldBy = ReadAll(descriptor);
        if (!heldBy.empty() || tries >= HolderReadTries) {
            ::close(descriptor);
            return FileLockState::HeldByOther;
        }
        struct timespec pause = {0, HolderReadPauseNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
    heldLock = descriptor;
    // The holder's own bytes replace whatever an earlier run left. Should they not be written,
    // the lock still holds; a second run then names no holder.
    if (::ftruncate(descriptor, 0) == 0) {
        WriteAllAt(descriptor, holder);
    }
    return FileLockState::Taken;
}

void EmptyHeldLockFile() {
    if (heldLock >= 0) {
        static_cast<void>(::ftruncate(heldLock, 0));
    }
}
