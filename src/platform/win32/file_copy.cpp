// Replacing files as one step: the new content is written beside the target and flushed, then
// takes the target's place with ReplaceFileW, which keeps what NTFS keeps about the replaced file
// (its security descriptor, attributes, creation time and named streams), as Windows' own atomic
// saves do. A target that does not exist yet is the new file renamed.
#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/win32/fault_points.h"
#include "platform/win32/native_error.h"
#include "platform/windows_limits.h"

#include <windows.h>

#include <aclapi.h>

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

// The name the replaced file takes while ReplaceFileW puts the new one in its place:
// ".<name>.tilewright-old" beside it, so that a replacement cut off half-way can put it back.
std::wstring SetAsideNameOf(const std::wstring& target) {
    std::size_t leafStart = SplitPath(target).leafStart;
    return target.substr(0, leafStart) + L"." + target.substr(leafStart) + L".tilewright-old";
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

// What a new file is given besides its bytes, read before it is made: the security of another
// file it is a copy of (its owner, group and access list), and attributes and a creation time.
struct NewFileMetadata {
    bool copiesModel = false;                  // the security below is another file's
    PSECURITY_DESCRIPTOR descriptor = nullptr; // of the copied file; LocalFree'd by the holder
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    bool daclProtected = false;
    DWORD attributes = 0; // none when 0
    bool hasCreationTime = false;
    FILETIME creationTime = {};
};

// The attributes a file's copy or replacement takes.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Reads model's security and attributes; false (MetadataNotKept) when they cannot be read.
bool ReadCopiedSecurity(const std::wstring& model, NewFileMetadata& copied) {
    DWORD code = GetNamedSecurityInfoW(
        model.c_str(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &copied.owner, &copied.group, &copied.dacl, nullptr, &copied.descriptor);
    if (code != ERROR_SUCCESS) {
        return FailWithDetail(PlatformError::MetadataNotKept,
                              L"security descriptor (it cannot be read from " + model + L")");
    }
    copied.copiesModel = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(copied.descriptor, &control, &revision)) {
        copied.daclProtected = (control & SE_DACL_PROTECTED) != 0;
    }
    DWORD attributes = GetFileAttributesW(model.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FailWithDetail(PlatformError::MetadataNotKept,
                              L"attributes (they cannot be read from " + model + L")");
    }
    copied.attributes = attributes & KeptAttributes;
    return true;
}

// Gives the new file open at handle the copied access list (as protected or inheriting as the
// model's is) and, where this run may, its owner and group; before any byte is written to it.
bool GiveCopiedSecurity(HANDLE handle, const NewFileMetadata& copied) {
    SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION | (copied.daclProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (SetSecurityInfo(handle, SE_FILE_OBJECT, which, nullptr, nullptr, copied.dacl, nullptr) !=
        ERROR_SUCCESS) {
        return FailWithDetail(PlatformError::MetadataNotKept, L"security descriptor");
    }
    // An owner other than the administrators needs a privilege the run may lack: the new file is
    // then the run's own, with the model's access list.
    SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                    copied.owner, copied.group, nullptr, nullptr);
    return true;
}

// Writes bytes into the new file temporary, flushed, with what metadata gives it: a copied
// security before any byte, the creation time, and the attributes once it is closed. False (with
// the reason, and nothing left behind) when a step fails.
bool WriteNewFile(const std::wstring& temporary, const std::string& bytes,
                  const NewFileMetadata& metadata) {
    const NewFileMetadata* copied = metadata.copiesModel ? &metadata : nullptr;
    DWORD access = GENERIC_WRITE | (copied != nullptr ? WRITE_DAC | WRITE_OWNER | READ_CONTROL : 0);
    HANDLE handle = FaultStops(FaultOperation::CreateFileWrite)
                        ? INVALID_HANDLE_VALUE
                        : CreateFileW(temporary.c_str(), access, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return FailAndClean(GetLastError(), temporary);
    }
    if (copied != nullptr && !GiveCopiedSecurity(handle, *copied)) {
        CloseHandle(handle);
        RemoveTemporary(temporary);
        return false;
    }
    // WriteFile takes at most 4 GiB less one byte per call.
    const std::size_t piece = 1 << 24;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        DWORD size = static_cast<DWORD>(bytes.size() - at < piece ? bytes.size() - at : piece);
        DWORD written = 0;
        if (FaultStops(FaultOperation::WriteFile) ||
            !WriteFile(handle, bytes.data() + at, size, &written, nullptr) || written != size) {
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
    if (metadata.hasCreationTime &&
        !SetFileTime(handle, &metadata.creationTime, nullptr, nullptr)) {
        CloseHandle(handle);
        RemoveTemporary(temporary);
        return FailWithDetail(PlatformError::MetadataNotKept, L"creation time");
    }
    if (FaultStops(FaultOperation::FlushFileBuffers) || !FlushFileBuffers(handle)) {
        DWORD code = GetLastError();
        CloseHandle(handle);
        return FailAndClean(code, temporary);
    }
    if (!CloseHandle(handle)) {
        return FailAndClean(GetLastError(), temporary);
    }
    if (metadata.attributes != 0 && !SetFileAttributesW(temporary.c_str(), metadata.attributes)) {
        RemoveTemporary(temporary);
        return FailWithDetail(PlatformError::MetadataNotKept, L"attributes");
    }
    return true;
}

// Puts the flushed new file temporary in the place of target, which exists, with ReplaceFileW:
// the replaced file's security descriptor, attributes, creation time and streams stay. The old
// file is set aside under a name of its own while the names change, so that a replacement cut off
// half-way is undone: target is then its old file again (or, if even that fails, the failure
// names where the old file lies).
bool ReplaceExisting(const std::wstring& temporary, const std::wstring& target) {
    std::wstring aside = SetAsideNameOf(target);
    if (aside.size() > MaxPathChars) {
        aside = ExtendedFormOf(aside);
    }
    RemoveTemporary(aside); // a leftover of a replacement that was cut short
    DWORD injected = ERROR_SUCCESS;
    if (ReplaceFaultInjected(target, temporary, aside, injected)) {
        SetLastError(injected);
    } else if (ReplaceFileW(target.c_str(), temporary.c_str(), aside.c_str(), 0, nullptr,
                            nullptr)) {
        // The old file is not needed any more; one left behind goes with the next replacement.
        RemoveTemporary(aside);
        return true;
    }
    DWORD code = GetLastError();
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(aside.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_UNABLE_TO_MOVE_REPLACEMENT or an error before
        // anything moved: the target is as it was.
        RemoveTemporary(aside);
        return FailAndClean(code, temporary);
    }
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file lies under the set-aside name and nothing
    // has the target's name. The old file goes back.
    if (!FaultStops(FaultOperation::MoveFileEx) &&
        MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return FailAndClean(code, temporary);
    }
    RemoveTemporary(temporary);
    return FailWithDetail(PlatformError::OldFileSetAside, aside);
}

// Replaces target with bytes. A copy of another file (metadata holds its security) simply takes
// the name; any other new file keeps the replaced file's metadata through ReplaceFileW, and is
// given its attributes and creation time first, so that they stay where a ReplaceFileW does not
// keep them (Wine's does not).
bool Replace(const std::wstring& target, const std::string& bytes, NewFileMetadata metadata) {
    const bool copy = metadata.copiesModel;
    // A read-only target stays as it is: the replacement below would otherwise replace it.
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
    WIN32_FILE_ATTRIBUTE_DATA old;
    if (!copy && targetAttributes != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &old)) {
        metadata.attributes = old.dwFileAttributes & KeptAttributes;
        metadata.hasCreationTime = true;
        metadata.creationTime = old.ftCreationTime;
    }
    if (!WriteNewFile(temporary, bytes, metadata)) {
        return false;
    }
    if (targetAttributes != INVALID_FILE_ATTRIBUTES && !copy) {
        return ReplaceExisting(temporary, finalTarget);
    }
    if (FaultStops(FaultOperation::MoveFileEx) ||
        !MoveFileExW(temporary.c_str(), finalTarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return FailAndClean(GetLastError(), temporary);
    }
    return true;
}

} // namespace

bool ReplaceFileWithBytes(const std::wstring& target, const std::string& bytes) {
    return Replace(target, bytes, NewFileMetadata());
}

bool ReplaceFileWithBytesAsPrivateAs(const std::wstring& target, const std::string& bytes,
                                     const std::wstring& model) {
    NewFileMetadata copied;
    bool read = ReadCopiedSecurity(model, copied);
    bool replaced = read && Replace(target, bytes, copied);
    if (copied.descriptor != nullptr) {
        LocalFree(copied.descriptor);
    }
    return replaced;
}
