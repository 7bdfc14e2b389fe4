// Registry values below SVDEn that name a shortcut's path, made to follow its rename.
#pragma once

#include "base/log_file.h"

#include <string>

// Walks the key (a path below HKEY_LOCAL_MACHINE ending in a backslash) depth first and replaces
// every AppIdOrPath value equal to oldPath (ignoring case) in a key without subkeys by newPath.
// Gives 1 when the key could be opened, else 0. failures grows by one for every key of the walk
// that could not be opened and every value that could not be read or set.
int RenameRegistryPath(LogFile& log, const std::wstring& keyPath, const std::wstring& oldPath,
                       const std::wstring& newPath, int& failures);
