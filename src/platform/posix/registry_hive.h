// A regf hive (the SOFTWARE file of a Windows installation) as the stand-in registry's store,
// read and written through libhivex. The hive is held in memory while it is used; changes are
// made there and reach the file only when it is saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct hive_h;

// A subkey as the hive lists it: its name (spelling kept), the name folded for comparisons, and
// its node.
struct HiveChild {
    std::wstring name;
    std::wstring folded;
    std::size_t node = 0;
};

struct HiveStore {
    hive_h* handle = nullptr;
    std::size_t root = 0;
    // The subkeys of each node listed so far, in the hive's order.
    std::unordered_map<std::size_t, std::vector<HiveChild>> children;
};

// True when the bytes begin as a hive does ("regf").
bool LooksLikeHive(const char* bytes, std::size_t size);

// Loads the hive at hostPath. False, with reason set to a short English text, when libhivex
// cannot read it (not a hive, damaged, cut short).
bool OpenHiveStore(const std::string& hostPath, HiveStore& store, std::wstring& reason);
void CloseHiveStore(HiveStore& store);

// The subkeys of node in the hive's order; null (with the reason recorded) when they cannot be
// read.
const std::vector<HiveChild>* HiveChildren(HiveStore& store, std::size_t node);

// Values of a node, their names matched ignoring ASCII case. Reads fail when the value is missing
// or holds more than maxBytes bytes. Deleting a value that does not exist fails with NotFound.
bool QueryHiveValue(HiveStore& store, std::size_t node, const std::wstring& name,
                    std::size_t maxBytes, std::uint32_t& type, std::vector<std::uint8_t>& data);
// A value that exists keeps the spelling of its name.
bool SetHiveValue(HiveStore& store, std::size_t node, const std::wstring& name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data);
bool DeleteHiveValue(HiveStore& store, std::size_t node, const std::wstring& name);

// Writes the hive as it stands in memory over the file at hostPath, atomically (see
// ReplaceHostFileThroughPath). False, with the file untouched, when that fails.
bool SaveHiveStore(HiveStore& store, const std::string& hostPath);
