// The MUTINAME mode: shortcut files of add-on tiles renamed to the name for the user-interface
// language, and the registry values under SVDEn that named the old path made to follow.
#pragma once

#include <cstdint>
#include <string>

// The language tag ("de-DE") of a Windows LANGID; "en-US" for an identifier not in the table.
std::wstring LanguageTagOf(std::uint16_t languageId);
// The tag of the user's default user-interface language.
std::wstring GetUiLanguageTag();

// The whole mode, after the entry point's heading. Gives 1 when every rename that a description
// asked for was done and the registry followed every one, 0 when a rename was refused or failed,
// or a registry key could not be opened or a value not be set.
int DetectMutiNames();

// Walks the key (a path below HKEY_LOCAL_MACHINE ending in a backslash) depth first and replaces
// every AppIdOrPath value equal to oldPath (ignoring case) in a key without subkeys by newPath.
// Gives 1 when the key could be opened, else 0. failures grows by one for every key of the walk
// that could not be opened and every value that could not be read or set.
int RenameRegistryPath(const std::wstring& keyPath, const std::wstring& oldPath,
                       const std::wstring& newPath, int& failures);
