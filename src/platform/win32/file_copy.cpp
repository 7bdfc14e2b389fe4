// Replacing files as one step: the new content is written beside the target, flushed and renamed
// over it.
#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/win32/native_error.h"
#include "platform/windows_limits.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// The temporary sibling that receives the new content: ".<name>.tilewright-new" in the target's
// folder, so that the final rename stays on one volume.
std::wstring TemporarySiblingOf(const std::wstring& target) {
    std::size_t leafStart = SplitPath(target).leafStart;
    return target.substr(0, leafStart) + L"." + target.substr(leafStart) + L".tilewright-new";
}

// The extended-length form (\\?\C:\... or \\?\UNC\server\...) of a path, for a temporary name
// that outgrows the classic 260-character limit. The path as given when it cannot be formed.
std::wstring ExtendedFormOf(const std::wstring& path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::wstring full(needed, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (got == 0 || got >= needed) {
        return path;
    }
    full.resize(got);
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        return full;
    }
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    if (full.size() >= 2 && full[1] == L':') {
        return L"\\\\?\\" + full;
    }
    return path;
}

void RemoveTemporary(const std::wstring& temporary) {
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary.c_str());
}

// Ends a failed attempt: the temporary goes, and the step's own error is what gets reported.
bool FailAndClean(DWORD code, const std::wstring& temporary) {
    RemoveTemporary(temporary);
    return FailWithCode(code);
}

} // namespace

bool ReplaceFileWithBytes(const std::wstring& target, const std::string& bytes) {
    // A read-only target stays as it is: the rename below would otherwise replace it.
    DWORD targetAttributes = GetFileAttributesW(target.c_str());
    if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
        (targetAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return FailWith(PlatformError::AccessDenied);
    }
    std::wstring temporary = TemporarySiblingOf(target);
    std::wstring finalTarget = target;
    if (temporary.size() > MaxPathChars) {
        temporary = ExtendedFormOf(temporary);
        finalTarget = ExtendedFormOf(target);
    }
    RemoveTemporary(temporary); // a leftover of an attempt that was cut short

    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return FailAndClean(GetLastError(), temporary);
    }
    // WriteFile takes at most 4 GiB less one byte per call.
    const std::size_t piece = 1 << 24;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        DWORD size = static_cast<DWORD>(bytes.size() - at < piece ? bytes.size() - at : piece);
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + at, size, &written, nullptr) || written != size) {
            DWORD code = GetLastError();
            CloseHandle(handle);
            return FailAndClean(code == ERROR_SUCCESS ? ERROR_WRITE_FAULT : code, temporary);
        }
    }
    // The new file must hold exactly the bytes before it takes the name.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size) ||
        static_cast<std::uint64_t>(size.QuadPart) != static_cast<std::uint64_t>(bytes.size())) {
        CloseHandle(handle);
        return FailAndClean(ERROR_WRITE_FAULT, temporary);
    }
    if (!FlushFileBuffers(handle)) {
        DWORD code = GetLastError();
        CloseHandle(handle);
        return FailAndClean(code, temporary);
    }
    if (!CloseHandle(handle)) {
        return FailAndClean(GetLastError(), temporary);
    }
    if (!MoveFileExW(temporary.c_str(), finalTarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return FailAndClean(GetLastError(), temporary);
    }
    return true;
}
