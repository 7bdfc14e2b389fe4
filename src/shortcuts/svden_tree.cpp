#include "shortcuts/svden_tree.h"

#include "base/run_settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

namespace {

const wchar_t* const PathValueName = L"AppIdOrPath";

std::wstring FullKeyName(const std::wstring& keyPath) {
    return L"HKEY_LOCAL_MACHINE\\" + keyPath;
}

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
    } else {
        ReadLeafValue(tree, key, keyPath);
    }
    CloseRegistryKey(key);
}

// Sets the entry's value to newPath, keeping its type; a failure is logged.
bool SetPathValue(LogFile& log, const SvdenEntry& entry, const std::wstring& oldPath,
                  const std::wstring& newPath) {
    RegistryKey key;
    if (!OpenRegistryKey(entry.keyPath, key)) {
        LogMessage(log, L"RegOpenKeyEx failed; key = [" + FullKeyName(entry.keyPath) + L"]");
        return false;
    }
    bool set = SetRegistryValue(key, PathValueName, entry.type, Utf16LeFromWide(newPath, true));
    PlatformError error = LastPlatformError();
    CloseRegistryKey(key);
    if (!set) {
        LogMessage(log, L"Modify registry failed:[" + oldPath + L"] -> [" + newPath + L"]: " +
                            PlatformErrorText(error));
        LogMessage(log, L"  --- Active key = [" + FullKeyName(entry.keyPath) + L"]");
    }
    return set;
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

int FollowRename(LogFile& log, SvdenTree& tree, const std::wstring& oldPath,
                 const std::wstring& newPath, PlannedChanges* planned) {
    int failures = 0;
    for (SvdenEntry& entry : tree.entries) {
        switch (entry.kind) {
        case SvdenEntry::Kind::NotOpened:
            LogMessage(log, L"RegOpenKeyEx failed; key = [" + FullKeyName(entry.keyPath) + L"]");
            ++failures;
            continue;
        case SvdenEntry::Kind::TooLong:
            LogMessage(log, L"Skipped key [" + FullKeyName(entry.keyPath) +
                                L"]: a key path may hold at most " + std::to_wstring(MaxPathChars) +
                                L" characters");
            ++failures;
            continue;
        case SvdenEntry::Kind::Unreadable:
            ++failures;
            continue;
        case SvdenEntry::Kind::PathValue:
            break;
        }
        if (!EqualsIgnoreCase(entry.text, oldPath)) {
            continue;
        }
        bool set = true;
        if (planned != nullptr) {
            PlannedChange change;
            change.kind = ChangeKind::SetValue;
            change.key = FullKeyName(entry.keyPath);
            change.name = PathValueName;
            change.hadOld = true;
            change.oldText = entry.text;
            change.newText = newPath;
            planned->push_back(change);
        } else {
            set = SetPathValue(log, entry, oldPath, newPath);
        }
        if (!set) {
            ++failures;
            continue;
        }
        entry.text = newPath;
        LogMessage(log, L"Modify registry succeeded:[" + oldPath + L"] -> [" + newPath + L"]");
        LogMessage(log, L"  --- Active key = [" + FullKeyName(entry.keyPath) + L"]");
    }
    return failures;
}
