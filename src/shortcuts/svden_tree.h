// The registry tree below SVDEn as MUTINAME sees it, read in one walk: the path values of its
// leaf keys, and the keys the walk could not open or skipped. Every rename of a run is planned
// against this one reading, which the plan keeps current as each step changes values, instead of
// walking the registry again per shortcut.
#pragma once

#include "platform/platform_error.h"

#include <cstdint>
#include <string>
#include <vector>

// One step of the walk, in its depth-first order.
struct SvdenEntry {
    enum class Kind {
        PathValue,  // a leaf key's AppIdOrPath text value (REG_SZ or REG_EXPAND_SZ)
        Unreadable, // a leaf key whose AppIdOrPath value, or a key whose subkeys, could not be read
        NotOpened,  // a key that could not be opened
        TooLong,    // a subkey whose path does not fit its buffer: not walked
    };
    Kind kind = Kind::PathValue;
    std::wstring keyPath; // below HKEY_LOCAL_MACHINE, ending in a backslash
    std::uint32_t type = 0;
    std::wstring text;                         // PathValue: the path the value names
    PlatformError error = PlatformError::None; // NotOpened, Unreadable: why
};

struct SvdenTree {
    std::vector<SvdenEntry> entries;
};

// The name of the value MUTINAME follows: L"AppIdOrPath".
extern const wchar_t* const PathValueName;

// "HKEY_LOCAL_MACHINE\" + keyPath: a key as the log names it.
std::wstring FullKeyName(const std::wstring& keyPath);

// Walks keyPath (a key below HKEY_LOCAL_MACHINE ending in a backslash) depth first: a key with
// subkeys is walked into, and only the AppIdOrPath values of keys without subkeys are kept (a
// multi-string or binary value is not a path and is left out).
SvdenTree ReadSvdenTree(const std::wstring& keyPath);

// False, with the log line that says which key and why, when the walk met a key that is there
// but could not be opened, or a path value that could not be read: renames followed through such
// a reading would leave values naming the old paths.
bool ReadFully(const SvdenTree& tree, std::wstring& problem);
