// Hives for the unit tests, made and read back with the tools the end-to-end tests use: an empty
// hive from tests/e2e/hive_file.py filled by hivexregedit --merge, and hivexregedit --export as
// the reader that does not share code with the program.
#pragma once

#include <string>

// Makes the hive at path from .reg text (keys below HKEY_LOCAL_MACHINE\SOFTWARE).
void WriteHiveFromReg(const std::string& path, const std::string& regText);

// The whole hive as hivexregedit --export gives it (UTF-8, keys below
// HKEY_LOCAL_MACHINE\SOFTWARE); empty when hivexregedit refuses the file.
std::string ExportHive(const std::string& path);

// The line hivexregedit --export writes for a value: "Name"=hex(t):bytes, dword:... for a
// four-byte REG_DWORD, @= for the unnamed value.
std::string ExportedValueLine(const std::string& utf8Name, unsigned type, const std::string& bytes);
