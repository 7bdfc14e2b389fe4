// What the Windows layer's file calls share.
#pragma once

#include <string>

// Windows refuses to write into a read-only file. Wine, run by the superuser, lets the write
// through, so the attribute is tested before each write as well and both give the same answer.
// True for a read-only file (not for a folder).
bool IsReadOnlyFile(const std::wstring& path);
