// What a regf hive file's own structure says about it, read without libhivex: its base block (the
// first 4,096 bytes) with the checksum Windows keeps over it, and the hive bins after it. Files are
// read through descriptors; the folder's descriptor finds the transaction logs beside a hive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The regf layout (all numbers little-endian): a base block, then the hive bins, whose cells are
// named by offsets counted from the end of the base block.
constexpr std::size_t HiveBaseBlockSize = 4096;
constexpr std::size_t HiveChecksumOffset = 0x1FC; // the checksum of the 127 words before it

// The little-endian 32-bit word at bytes[at].
std::uint32_t HiveWord(const unsigned char* bytes, std::size_t at);

// Reads size bytes at offset of the file open at descriptor; false (with the reason recorded) when
// the read fails, or when the file ends before them (BadFormat).
bool ReadHiveBytes(int descriptor, unsigned char* bytes, std::size_t size, std::uint64_t offset);

// Opens the folder of the host file hostPath through the confined walk (see OpenWalkedPath), for
// the calls made relative to it; name receives the file's own name. -1, with the reason
// recorded, when it cannot be opened.
int OpenHiveFolder(const std::string& hostPath, std::string& name);

// The XOR of a base block's first 127 little-endian words.
std::uint32_t HiveBaseBlockSum(const unsigned char* base);

// The checksum Windows stores for a sum: 0 is stored as 1 and 0xFFFFFFFF as 0xFFFFFFFE (so that a
// block of zeros or of ones never passes); every other sum as it is. libhivex stores every sum as
// it is, and takes no other.
std::uint32_t WindowsHiveChecksum(std::uint32_t sum);

// Whether the checksum stored in a base block is right: Windows' form of its sum, or the sum as
// libhivex stores it.
bool HiveChecksumRight(const unsigned char* base);

// Makes the checksum of the hive file open for reading and writing at descriptor the one Windows
// expects, writing its four bytes in place where they differ (and flushing the file then).
// mended tells whether they were written. False, with the reason recorded, when the base block
// cannot be read or the bytes cannot be written.
bool MendHiveChecksum(int descriptor, bool& mended);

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
    // The stored checksum is Windows' form of a sum of 0 or 0xFFFFFFFF, which libhivex refuses.
    bool windowsChecksum = false;
    std::uint32_t sequence1 = 0; // Unclosed: the primary and the secondary sequence number
    std::uint32_t sequence2 = 0;
    std::vector<HiveLog> logs;  // Unclosed: .LOG1 and .LOG2
    std::uint64_t brokenAt = 0; // BrokenBins: where in the file no proper hive bin starts
    std::wstring refusal;       // Refused: libhivex's reason, a short English text
    bool outOfMemory = false;   // Refused: for want of memory, not for what the file holds
};

// Looks at the structure of the hive file open at descriptor: the base block is whole, its
// checksum right (HiveChecksumRight), its two sequence numbers equal, the file at least as long as
// the base block says, and the hive bins ("hbin", each naming its own offset and a size in
// 4,096-byte pages) follow each other up to exactly the size it names. A file longer than that
// is fine (Windows leaves such tails). An unclosed hive's logs are looked for in the folder open
// at folder under name's own name (not when folder is negative). False, with the reason recorded,
// when the file cannot be read; true otherwise, check.damage telling what is wrong, if anything.
bool ExamineHive(int descriptor, int folder, const std::string& name, HiveFileCheck& check);

// The same for the hive file at hostPath, opened (with its folder) through the confined walk.
bool ExamineHiveFile(const std::string& hostPath, HiveFileCheck& check);
