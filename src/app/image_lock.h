// One run per image at a time. Two runs on one image would both read the registry store and both
// save it, the later save putting back what the earlier one changed; so before it reads anything
// a run takes an exclusive lock on the file "Tilewright.lock" in the image's state folder
// C:\ProgramData\Tilewright\ (made when missing), which every image has whatever else it holds:
// runs on other images never meet it, wherever the program lies, and a native run and a Windows
// run on one image do. The file holds the holder's process id and the time it took the lock, so
// that a run that finds the lock held can say who holds it; it is emptied when the run ends and
// may stay. The lock itself ends with the process, however it ends, so a killed run never blocks
// the next.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

extern const wchar_t* const ImageLockName; // L"Tilewright.lock"

// Who holds the lock, as the lock file names them.
struct LockHolder {
    std::uint32_t processId = 0;
    LocalDateTime since = {};
};

// The lock file's bytes for a holder: "process 1234 since 2026-11-01 09:52:01", CR LF.
std::string LockHolderBytes(const LockHolder& holder);
// False when bytes name no holder (empty, cut short or not written by this program).
bool LockHolderOfBytes(const std::string& bytes, LockHolder& holder);

// The one line, for standard error and the log, of a run that found the lock held: "Another run
// is servicing this image (process 1234 since 09:52:01); nothing was changed.", without the
// parenthesis when the lock file named nobody.
std::wstring ImageBusyLine(const LockHolder* holder);
// The log line of a run that could not make or open the lock file and so does nothing.
std::wstring LockNotTakenLine(const std::wstring& lockPath, PlatformError error);
// The line on standard error of a dry run that goes on without the lock.
std::wstring DryRunUnlockedLine(const std::wstring& lockPath, PlatformError error);
