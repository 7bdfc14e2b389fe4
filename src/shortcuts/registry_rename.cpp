// The registry half of the MUTINAME mode: every AppIdOrPath value under a key that named the old
// shortcut path is made to name the new one.
#include "shortcuts/registry_rename.h"

#include "base/log_file.h"
#include "base/run_settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

#include <cstdint>
#include <vector>

namespace {

const wchar_t* const PathValueName = L"AppIdOrPath";

std::wstring FullKeyName(const std::wstring& keyPath) {
    return L"HKEY_LOCAL_MACHINE\\" + keyPath;
}

// Replaces the AppIdOrPath value of a key without subkeys when it names oldPath (ignoring case),
// keeping the value's type. Only text values (REG_SZ, REG_EXPAND_SZ) are rewritten: writing one
// path over a multi-string or binary value would destroy the rest of its data.
// Gives false when the value could not be read (other than missing, or too long to name a path)
// or could not be set.
bool RenameValueOfLeafKey(LogFile& log, RegistryKey key, const std::wstring& keyPath,
                          const std::wstring& oldPath, const std::wstring& newPath) {
    std::uint32_t type = RegistryTypeNone;
    std::vector<std::uint8_t> data;
    if (!QueryRegistryValue(key, PathValueName, ValueBufferBytes, type, data)) {
        PlatformError error = LastPlatformError();
        return error == PlatformError::NotFound || error == PlatformError::TooLong;
    }
    if (type != RegistryTypeString && type != RegistryTypeExpandString) {
        return true;
    }
    std::wstring text = WideFromUtf16Le(data.data(), data.size());
    if (!EqualsIgnoreCase(text, oldPath)) {
        return true;
    }
    if (!SetRegistryValue(key, PathValueName, type, Utf16LeFromWide(newPath, true))) {
        return false;
    }
    LogMessage(log, L"Modify registry succeeded:[" + oldPath + L"] -> [" + newPath + L"]");
    LogMessage(log, L"  --- Active key = [" + FullKeyName(keyPath) + L"]");
    return true;
}

} // namespace

int RenameRegistryPath(LogFile& log, const std::wstring& keyPath, const std::wstring& oldPath,
                       const std::wstring& newPath, int& failures) {
    RegistryKey key;
    if (!OpenRegistryKey(keyPath, key)) {
        std::wstring problem = TakeRegistryStoreProblem();
        if (!problem.empty()) {
            LogMessage(log, problem);
        }
        LogMessage(log, L"RegOpenKeyEx failed; key = [" + FullKeyName(keyPath) + L"]");
        ++failures;
        return 0;
    }
    std::wstring childName;
    if (EnumRegistrySubKey(key, 0, childName)) {
        // A key with subkeys: only its subkeys are walked, its own values are left as they are.
        for (std::uint32_t index = 0; EnumRegistrySubKey(key, index, childName); ++index) {
            std::wstring childPath = keyPath + childName + L"\\";
            if (!FitsPathBuffer(childPath)) {
                // Cutting the path would name another key; such a key is not walked.
                LogMessage(log, L"Skipped key [" + FullKeyName(childPath) +
                                    L"]: a key path may hold at most " +
                                    std::to_wstring(MaxPathChars) + L" characters");
                ++failures;
                continue;
            }
            RenameRegistryPath(log, childPath, oldPath, newPath, failures);
        }
    } else if (!RenameValueOfLeafKey(log, key, keyPath, oldPath, newPath)) {
        ++failures;
    }
    CloseRegistryKey(key);
    return 1;
}
