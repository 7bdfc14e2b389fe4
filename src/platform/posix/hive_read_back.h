// A newly written hive read back before it replaces the old one: the values a run meant to leave
// are looked up in the file's own cells, read through its descriptor piece by piece (the key
// records on the intents' paths, their subkey and value lists, the values and their data), never
// the whole file and without libhivex, so that no second copy of the hive is ever in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A value as a run meant to leave it in a hive: in the key at keyPath (the names below the hive's
// root, folded with ToAsciiUpper and joined by backslashes; empty for the root itself), the
// value called name (letter case ignored): present with its type and data, or absent.
struct HiveValueIntent {
    std::wstring keyPath;
    std::wstring name;
    bool present = false;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// Compares the hive file open at descriptor with what was meant: the file passes ExamineHive,
// and every intent's value is there with its type and bytes or, when absent is meant, is not.
// Only the intents' keys are looked up, never the whole tree. False, with difference set to a
// short English text naming the first thing found wrong, otherwise.
bool HiveDescriptorHoldsIntents(int descriptor, const std::vector<HiveValueIntent>& intents,
                                std::wstring& difference);

// The same for the hive file at hostPath, opened through the confined walk.
bool HiveHoldsIntents(const std::string& hostPath, const std::vector<HiveValueIntent>& intents,
                      std::wstring& difference);
