// A change that a dry run names instead of making it: a registry value set or deleted, a shortcut
// renamed. The dry run's recorder fills a list of them in the order the commit makes them.
#pragma once

#include <string>
#include <vector>

enum class ChangeKind {
    SetValue,    // key, name: set to newText; oldText when hadOld
    DeleteValue, // key, name: deleted; it held oldText
    Rename,      // the file oldText renamed to newText
    RenameKept,  // the file oldText stays: a file newText exists already, which the registry names
};

struct PlannedChange {
    ChangeKind kind = ChangeKind::SetValue;
    std::wstring key;  // the full key path, HKEY_LOCAL_MACHINE\...
    std::wstring name; // the value's name
    bool hadOld = false;
    std::wstring oldText;
    std::wstring newText;
};

using PlannedChanges = std::vector<PlannedChange>;
