#include "shortcuts/svden_tree.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

const wchar_t* const PathValueName = L"AppIdOrPath";

std::wstring FullKeyName(const std::wstring& keyPath) {
    return L"HKEY_LOCAL_MACHINE\\" + keyPath;
}

namespace {

void AddEntry(SvdenTree& tree, SvdenEntry::Kind kind, const std::wstring& keyPath,
              PlatformError error = PlatformError::None) {
    SvdenEntry entry;
    entry.kind = kind;
    entry.keyPath = keyPath;
    entry.error = error;
    tree.entries.push_back(entry);
}

// The AppIdOrPath value of a key without subkeys. Only text values (REG_SZ, REG_EXPAND_SZ) name a
// path: writing one over a multi-string or binary value would destroy the rest of its data. A
// missing value, or one too long to name a path, is no path.
void ReadLeafValue(SvdenTree& tree, RegistryKey key, const std::wstring& keyPath) {
    std::uint32_t type = RegistryTypeNone;
    std::vector<std::uint8_t> data;
    if (!QueryRegistryValue(key, PathValueName, ValueBufferBytes, type, data)) {
        PlatformError error = LastPlatformError();
        if (error != PlatformError::NotFound && error != PlatformError::TooLong) {
            AddEntry(tree, SvdenEntry::Kind::Unreadable, keyPath, error);
        }
        return;
    }
    if (type != RegistryTypeString && type != RegistryTypeExpandString) {
        return;
    }
    SvdenEntry entry;
    entry.keyPath = keyPath;
    entry.type = type;
    entry.text = WideFromUtf16Le(data.data(), data.size());
    tree.entries.push_back(entry);
}

// After EnumRegistrySubKey gave false: true, with the key recorded as unreadable, when that was a
// failure rather than the end of its subkeys. A key whose subkeys cannot all be listed may hide
// values that a rename must follow, or be taken for a key without subkeys.
bool AddIfListingFailed(SvdenTree& tree, const std::wstring& keyPath) {
    PlatformError error = LastPlatformError();
    if (error == PlatformError::NotFound) {
        return false;
    }
    AddEntry(tree, SvdenEntry::Kind::Unreadable, keyPath, error);
    return true;
}

void Walk(SvdenTree& tree, const std::wstring& keyPath) {
    RegistryKey key;
    if (!OpenRegistryKey(keyPath, key)) {
        AddEntry(tree, SvdenEntry::Kind::NotOpened, keyPath, LastPlatformError());
        return;
    }
    std::wstring childName;
    if (EnumRegistrySubKey(key, 0, childName)) {
        // A key with subkeys: only its subkeys are walked, its own values are left as they are.
        for (std::uint32_t index = 0; EnumRegistrySubKey(key, index, childName); ++index) {
            std::wstring childPath = keyPath + childName + L"\\";
            if (!FitsPathBuffer(childPath)) {
                // Cutting the path would name another key; such a key is not walked.
                AddEntry(tree, SvdenEntry::Kind::TooLong, childPath);
                continue;
            }
            Walk(tree, childPath);
        }
        AddIfListingFailed(tree, keyPath);
    } else if (!AddIfListingFailed(tree, keyPath)) {
        ReadLeafValue(tree, key, keyPath);
    }
    CloseRegistryKey(key);
}

} // namespace

SvdenTree ReadSvdenTree(const std::wstring& keyPath) {
    SvdenTree tree;
    Walk(tree, keyPath);
    return tree;
}

bool ReadFully(const SvdenTree& tree, std::wstring& problem) {
    for (const SvdenEntry& entry : tree.entries) {
        // A key that is not there (SVDEn itself missing) is no reading that failed: the renames
        // go on and each logs that key, as they always have.
        bool failed =
            entry.kind == SvdenEntry::Kind::Unreadable ||
            (entry.kind == SvdenEntry::Kind::NotOpened && entry.error != PlatformError::NotFound);
        if (failed) {
            problem = L"Read registry failed:[" + FullKeyName(entry.keyPath) + L"]: " +
                      PlatformErrorText(entry.error) + L"; nothing was changed.";
            return false;
        }
    }
    return true;
}
