// A change that a dry run names instead of making it: a registry value set or deleted, a shortcut
// renamed. The modes fill a list of them in the order the real run would make them.
#pragma once

#include <string>
#include <vector>

enum class ChangeKind {
    SetValue,    // key, name: set to newText; oldText when hadOld
    DeleteValue, // key, name: deleted; it held oldText
    MissingKey,  // key: a value would be set or deleted there, but the key does not exist
    Rename,      // the file oldText renamed to newText
    RenameKept,  // the file oldText stays: a file newText exists already, which the registry names
    RenameRefused, // the file oldText is not renamed: why tells the reason
};

struct PlannedChange {
    ChangeKind kind = ChangeKind::SetValue;
    std::wstring key;  // the full key path, HKEY_LOCAL_MACHINE\...
    std::wstring name; // the value's name
    bool hadOld = false;
    std::wstring oldText;
    std::wstring newText;
    std::wstring why;
};

using PlannedChanges = std::vector<PlannedChange>;
