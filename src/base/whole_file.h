// A whole file read into memory in one go, for the files a run reads once and uses as a whole.
#pragma once

#include <string>

// The bytes of the file at path (a Windows path). False, with the platform error recorded, when
// it cannot be opened or read; bytes is then empty.
bool ReadWholeFile(const std::wstring& path, std::string& bytes);
