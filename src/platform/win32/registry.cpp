// The registry below HKEY_LOCAL_MACHINE, 64-bit view, keys opened with full access.
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/win32/fault_points.h"
#include "platform/win32/native_error.h"
#include "platform/windows_limits.h"

#include <windows.h>

namespace {

// Whether a value was set or deleted since the registry work was last finished.
bool changed = false;

HKEY KeyOf(RegistryKey key) {
    return reinterpret_cast<HKEY>(key.raw);
}

bool Succeeded(LONG result) {
    if (result != ERROR_SUCCESS) {
        return FailWithCode(static_cast<DWORD>(result));
    }
    return true;
}

// The error the failure points give this call of operation; ERROR_SUCCESS when it goes ahead.
LONG Injected(FaultOperation operation) {
    DWORD code = ERROR_SUCCESS;
    return FaultInjected(operation, code) ? static_cast<LONG>(code) : ERROR_SUCCESS;
}

} // namespace

bool OpenRegistryKey(const std::wstring& path, RegistryKey& key) {
    // Key paths are formed with a trailing backslash; the key is the same without it.
    std::wstring name = path;
    while (!name.empty() && name.back() == L'\\') {
        name.pop_back();
    }
    HKEY opened = nullptr;
    LONG injected = Injected(FaultOperation::RegOpenKeyEx);
    if (!Succeeded(injected != ERROR_SUCCESS
                       ? injected
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0,
                                       KEY_ALL_ACCESS | KEY_WOW64_64KEY, &opened))) {
        return false;
    }
    key.raw = reinterpret_cast<std::intptr_t>(opened);
    return true;
}

void CloseRegistryKey(RegistryKey key) {
    if (key.raw != -1) {
        RegCloseKey(KeyOf(key));
    }
}

bool QueryRegistryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                        std::uint32_t& type, std::vector<std::uint8_t>& data) {
    // A buffer is always handed over, even for maxBytes 0: without one Windows reports only the
    // size and a value of any length would seem to fit.
    std::vector<std::uint8_t> buffer(maxBytes > 0 ? maxBytes : 1);
    DWORD size = static_cast<DWORD>(maxBytes);
    DWORD valueType = REG_NONE;
    LONG injected = Injected(FaultOperation::RegQueryValueEx);
    if (!Succeeded(injected != ERROR_SUCCESS
                       ? injected
                       : RegQueryValueExW(KeyOf(key), name.c_str(), nullptr, &valueType,
                                          buffer.data(), &size))) {
        return false;
    }
    buffer.resize(size);
    type = valueType;
    data.swap(buffer);
    return true;
}

bool SetRegistryValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) {
    LONG injected = Injected(FaultOperation::RegSetValueEx);
    if (!Succeeded(injected != ERROR_SUCCESS ? injected
                                             : RegSetValueExW(KeyOf(key), name.c_str(), 0, type,
                                                              data.empty() ? nullptr : data.data(),
                                                              static_cast<DWORD>(data.size())))) {
        return false;
    }
    changed = true;
    return true;
}

bool DeleteRegistryValue(RegistryKey key, const std::wstring& name) {
    LONG injected = Injected(FaultOperation::RegDeleteValue);
    if (!Succeeded(injected != ERROR_SUCCESS ? injected
                                             : RegDeleteValueW(KeyOf(key), name.c_str()))) {
        return false;
    }
    changed = true;
    return true;
}

bool EnumRegistrySubKey(RegistryKey key, std::uint32_t index, std::wstring& name) {
    wchar_t buffer[PathBufferChars] = {};
    LONG injected = Injected(FaultOperation::RegEnumKey);
    if (!Succeeded(injected != ERROR_SUCCESS
                       ? injected
                       : RegEnumKeyW(KeyOf(key), index, buffer, PathBufferChars))) {
        return false;
    }
    buffer[MaxPathChars] = L'\0';
    name = buffer;
    return true;
}

bool FinishRegistryWork() {
    if (!changed) {
        return true;
    }
    changed = false;
    // The changes are in the registry since each call; the flush only hurries them onto the disk,
    // and when it fails Windows writes them later all the same: nothing is lost.
    HKEY software = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ | KEY_WOW64_64KEY, &software) ==
        ERROR_SUCCESS) {
        RegFlushKey(software);
        RegCloseKey(software);
    }
    return true;
}

bool CheckRegistryStore(std::wstring& problem) {
    // The registry of a running Windows is always there to be used.
    problem.clear();
    return true;
}
