// The lock that keeps a second run off an image: LockFileEx() on a lock file, held by a handle
// that stays open until the process ends.
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/win32/fault_points.h"
#include "platform/win32/native_error.h"

#include <windows.h>

namespace {

// The handle that holds the lock; kept open, so that the lock ends with the process (or with the
// next run the same process makes).
HANDLE heldLock = INVALID_HANDLE_VALUE;

// The locked byte lies far beyond the holder's bytes: a byte range locked on Windows cannot be
// read by other processes, and a run that finds the lock held must read who holds it.
constexpr DWORD LockedOffsetHigh = 1; // byte 4 GiB

// How often, and how long apart, a run that finds the lock held and the file empty tries again.
constexpr int HolderReadTries = 50;
constexpr DWORD HolderReadPauseMilliseconds = 10;

std::string ReadAll(HANDLE file) {
    std::string bytes;
    char buffer[512];
    DWORD offset = 0;
    while (bytes.size() <= 4096) {
        OVERLAPPED at = {};
        at.Offset = offset;
        DWORD got = 0;
        if (FaultStops(FaultOperation::ReadFile) ||
            !ReadFile(file, buffer, sizeof buffer, &got, &at) || got == 0) {
            break;
        }
        bytes.append(buffer, got);
        offset += got;
    }
    return bytes;
}

bool LockWithoutWaiting(HANDLE file) {
    OVERLAPPED at = {};
    at.OffsetHigh = LockedOffsetHigh;
    return !FaultStops(FaultOperation::LockFileEx) &&
           LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
               FALSE;
}

// Replaces the file's bytes with holder; false when any step fails.
bool WriteHolder(HANDLE file, const std::string& holder) {
    OVERLAPPED start = {};
    DWORD wrote = 0;
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file) &&
           (holder.empty() ||
            (!FaultStops(FaultOperation::WriteFile) &&
             WriteFile(file, holder.data(), static_cast<DWORD>(holder.size()), &wrote, &start) &&
             wrote == holder.size()));
}

} // namespace

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

FileLockState TakeFileLock(const std::wstring& path, const std::string& holder,
                           std::string& heldBy) {
    heldBy.clear();
    // A process runs one run at a time: a lock it held for an earlier run is let go.
    if (heldLock != INVALID_HANDLE_VALUE) {
        CloseHandle(heldLock);
        heldLock = INVALID_HANDLE_VALUE;
    }
    // Shared for reading and writing, so that a second run can open it and read the holder.
    HANDLE file = FaultStops(FaultOperation::CreateFileWrite)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FailWithLastError();
        return FileLockState::NotTaken;
    }
    // A holder empties the file as its run ends and fills it just after it took the lock: while
    // the lock is held and the file is empty, the lock is tried again a moment later.
    for (int tries = 1; !LockWithoutWaiting(file); ++tries) {
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            CloseHandle(file);
            FailWithCode(error);
            return FileLockState::NotTaken;
        }
        heldBy = ReadAll(file);
        if (!heldBy.empty() || tries >= HolderReadTries) {
            CloseHandle(file);
            return FileLockState::HeldByOther;
        }
        Sleep(HolderReadPauseMilliseconds);
    }
    heldLock = file;
    // Should the holder's bytes not be written, the lock still holds; a second run then names no
    // holder.
    WriteHolder(file, holder);
    return FileLockState::Taken;
}

void EmptyHeldLockFile() {
    if (heldLock != INVALID_HANDLE_VALUE) {
        WriteHolder(heldLock, std::string());
    }
}
