// A regf hive (the SOFTWARE file of a Windows installation) as the stand-in registry's store,
// read and written through libhivex. The hive is held in memory while it is used (its one copy
// there); changes are made there and reach the file only when it is saved.
#pragma once

#include "platform/posix/hive_file_check.h"
#include "platform/posix/hive_read_back.h"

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
    int folder = -1;  // the hive's folder, opened through the confined walk
    std::string name; // the hive's name in it
    // The subkeys of each node listed so far, in the hive's order.
    std::unordered_map<std::size_t, std::vector<HiveChild>> children;
};

// True when the bytes begin as a hive does ("regf").
bool LooksLikeHive(const char* bytes, std::size_t size);

// Whether /proc/self/fd is there (the proc file system mounted on /proc): the hive is handed to
// libhivex, which takes only file names, as /proc/self/fd/N of the descriptor the confined walk
// gave, never again by its path. Without it no hive is opened or saved.
bool DescriptorPathsAvailable();

// Loads the hive at hostPath once ExamineHive finds nothing wrong: the file and its folder are
// opened through the confined walk (OpenWalkedPath) and libhivex reads the file through
// /proc/self/fd/N of that descriptor; the folder's descriptor is kept for the save. False when it
// cannot be used: check.damage tells why (Refused: libhivex refuses it, or there is not enough
// memory); with check.damage None the file could not be read, or /proc/self/fd does not lead to
// it (LastPlatformError() tells why).
bool OpenHiveStore(const std::string& hostPath, HiveStore& store, HiveFileCheck& check);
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

// Writes the hive as it stands in memory over the file it was loaded from, atomically: a new file
// is created beside it relative to the folder's descriptor, written by libhivex through
// /proc/self/fd/N, given the checksum Windows expects (MendHiveChecksum), flushed and read back
// (HiveDescriptorHoldsIntents with the values the run set and deleted) while the hive in memory is
// the only copy, then renamed over the old file relative to the folder's descriptor. A new file
// that does not read back as meant is deleted and the save fails with PlatformError::NotReadBack.
// Failure points: Create, Write, Flush, RegistryReadBack, Rename. False, with the old file
// untouched and no new file left behind, when the save fails.
bool SaveHiveStore(HiveStore& store, const std::vector<HiveValueIntent>& intents);
