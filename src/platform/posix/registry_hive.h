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

// What is wrong with a hive file. The first four are found from the file's own structure before
// libhivex is trusted with it (libhivex takes a hive cut at a page boundary, or not closed
// cleanly, as good); the last is libhivex's refusal.
enum class HiveDamage {
    None,
    CutShort,    // shorter than its base block, or than the base block says
    BadChecksum, // the base block's checksum is wrong
    Unclosed,    // the two sequence numbers differ: changes wait in its transaction logs
    BrokenBins,  // the hive bins do not follow each other as the base block says
    Refused,     // libhivex refuses it
};

// A transaction log of a hive, SOFTWARE.LOG1 beside SOFTWARE: its name (as found, letter case
// ignored, or as it would be named) and whether it is there.
struct HiveLog {
    std::string name;
    bool present = false;
};

struct HiveFileCheck {
    HiveDamage damage = HiveDamage::None;
    std::uint64_t fileSize = 0;
    // The size the base block names (its hive-bins data size plus the 4,096 bytes of the base
    // block); 0 when the file is too short to hold the base block.
    std::uint64_t namedSize = 0;
    std::uint32_t sequence1 = 0; // Unclosed: the primary and the secondary sequence number
    std::uint32_t sequence2 = 0;
    std::vector<HiveLog> logs;  // Unclosed: .LOG1 and .LOG2
    std::uint64_t brokenAt = 0; // BrokenBins: where in the file no proper hive bin starts
    std::wstring refusal;       // Refused: libhivex's reason, a short English text
    bool outOfMemory = false;   // Refused: for want of memory, not for what the file holds
};

// Looks at a hive file's structure without libhivex: the base block is whole, its checksum
// right (the XOR of its first 127 little-endian words, where Windows stores a result of 0 as 1
// and 0xFFFFFFFF as 0xFFFFFFFE), its two sequence numbers equal, the file at least as long as
// the base block says, and the hive bins ("hbin", each naming its own offset and a size in
// 4,096-byte pages) follow each other up to exactly the size it names. A file longer than that
// is fine (Windows leaves such tails). False, with the reason recorded, when the file cannot be
// read; true otherwise, check.damage telling what is wrong, if anything.
bool ExamineHiveFile(const std::string& hostPath, HiveFileCheck& check);

// Loads the hive at hostPath once ExamineHiveFile finds nothing wrong. False when it cannot be
// used: check.damage tells why (Refused: libhivex refuses it, or there is not enough memory);
// with check.damage None the file could not be read (LastPlatformError() tells why).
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

// Reads the hive file at hostPath back, with a libhivex handle of its own, and compares it with
// what was meant: the file passes ExamineHiveFile, libhivex opens it, and every intent's value
// is there with its type and bytes or, when absent is meant, is not. Only the intents' keys are
// looked up, never the whole tree. False, with difference set to a short English text naming the
// first thing found wrong, otherwise.
bool HiveHoldsIntents(const std::string& hostPath, const std::vector<HiveValueIntent>& intents,
                      std::wstring& difference);

// Writes the hive as it stands in memory over the file at hostPath, atomically (see
// ReplaceHostFileThroughPath). Before the new file takes the old one's place it is read back
// (HiveHoldsIntents with the values the run set and deleted); one that does not read back as
// meant is removed and the save fails with PlatformError::NotReadBack. The read-back is a failure
// point (RegistryReadBack). False, with the file untouched, when the save fails.
bool SaveHiveStore(HiveStore& store, const std::string& hostPath,
                   const std::vector<HiveValueIntent>& intents);
