#include "platform/posix/hive_read_back.h"

#include "platform/platform_error.h"
#include "platform/posix/hive_file_check.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// Where the regf records keep what the read-back needs (offsets into a cell's data, after the
// cell's four-byte size).
constexpr std::size_t RootCellOffset = 0x24; // in the base block
constexpr std::size_t KeyFlags = 2;          // "nk": flags
constexpr std::size_t KeySubkeyCount = 20;
constexpr std::size_t KeySubkeyList = 28;
constexpr std::size_t KeyValueCount = 36;
constexpr std::size_t KeyValueList = 40;
constexpr std::size_t KeyNameLength = 72;
constexpr std::size_t KeyName = 76;
constexpr std::uint16_t KeyNameCompressed = 0x0020; // the name is one byte a character
constexpr std::size_t ValueNameLength = 2;          // "vk": its name's length
constexpr std::size_t ValueDataLength = 4;
constexpr std::size_t ValueData = 8;
constexpr std::size_t ValueType = 12;
constexpr std::size_t ValueFlags = 16;
constexpr std::size_t ValueName = 20;
constexpr std::uint16_t ValueNameCompressed = 0x0001;
constexpr std::uint32_t DataInline = 0x80000000u; // the data is the data offset's own bytes
constexpr std::size_t BigDataSegment = 16344;     // a "db" record's segments each hold this much
constexpr std::uint32_t NoCell = 0xFFFFFFFFu;
constexpr std::size_t FirstRead = 512; // a key or value record with its name fits in this, mostly

std::uint16_t Half(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Word(const std::vector<unsigned char>& bytes, std::size_t at) {
    return HiveWord(bytes.data(), at);
}

bool Signed(const std::vector<unsigned char>& cell, const char* signature, std::size_t size) {
    return cell.size() >= size && std::memcmp(cell.data(), signature, 2) == 0;
}

// The cells of a hive file, read through its descriptor one at a time.
struct HiveCells {
    int descriptor = -1;
    std::uint64_t binsEnd = 0; // the file offset where the hive bins end
    std::uint64_t brokenAt = 0;

    // The data of the allocated cell at offset (counted from the end of the base block); false,
    // with brokenAt set, when there is no such cell within the bins.
    bool Read(std::uint32_t offset, std::vector<unsigned char>& data) {
        std::uint64_t at = HiveBaseBlockSize + std::uint64_t{offset};
        brokenAt = at;
        if (offset == NoCell || at + 4 > binsEnd) {
            return FailWith(PlatformError::BadFormat);
        }
        std::size_t first =
            static_cast<std::size_t>(std::min<std::uint64_t>(FirstRead, binsEnd - at));
        data.resize(first);
        if (!ReadHiveBytes(descriptor, data.data(), first, at)) {
            return false;
        }
        std::int32_t size = static_cast<std::int32_t>(Word(data, 0));
        // An allocated cell has a negative size, which counts the size word itself.
        if (size >= -4 ||
            at + static_cast<std::uint64_t>(-static_cast<std::int64_t>(size)) > binsEnd) {
            return FailWith(PlatformError::BadFormat);
        }
        std::size_t whole = static_cast<std::size_t>(-static_cast<std::int64_t>(size));
        std::size_t had = data.size();
        data.resize(whole);
        if (whole > had && !ReadHiveBytes(descriptor, data.data() + had, whole - had, at + had)) {
            return false;
        }
        data.erase(data.begin(), data.begin() + 4);
        return true;
    }
};

// A key's or value's name as its record holds it: one byte a character (Latin-1) or UTF-16LE.
std::wstring RecordName(const std::vector<unsigned char>& record, std::size_t at,
                        std::size_t length, bool compressed) {
    if (compressed) {
        return std::wstring(record.begin() + static_cast<std::ptrdiff_t>(at),
                            record.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    return WideFromWholeUtf16Le(record.data() + at, length);
}

// The cell offsets a subkey list names: "lf" and "lh" (offset and hint pairs), "li" (offsets),
// "ri" (offsets of such lists).
bool ListedKeys(HiveCells& cells, std::uint32_t list, bool nested,
                std::vector<std::uint32_t>& keys) {
    std::vector<unsigned char> cell;
    if (!cells.Read(list, cell)) {
        return false;
    }
    if (cell.size() < 4) {
        return FailWith(PlatformError::BadFormat);
    }
    std::size_t count = Half(cell, 2);
    bool pairs = Signed(cell, "lf", 4) || Signed(cell, "lh", 4);
    bool offsets = Signed(cell, "li", 4) || Signed(cell, "ri", 4);
    std::size_t step = pairs ? 8 : 4;
    if ((!pairs && !offsets) || cell.size() < 4 + count * step ||
        (Signed(cell, "ri", 4) && nested)) {
        return FailWith(PlatformError::BadFormat);
    }
    for (std::size_t n = 0; n < count; ++n) {
        std::uint32_t offset = Word(cell, 4 + n * step);
        if (Signed(cell, "ri", 4)) {
            if (!ListedKeys(cells, offset, true, keys)) {
                return false;
            }
        } else {
            keys.push_back(offset);
        }
    }
    return true;
}

// The data of a value record: inline in the record, in one data cell, or in the segments of a
// "db" record when it does not fit in the cell its record names.
bool ValueBytes(HiveCells& cells, const std::vector<unsigned char>& value,
                std::vector<unsigned char>& data) {
    std::uint32_t length = Word(value, ValueDataLength);
    if ((length & DataInline) != 0) {
        length &= ~DataInline;
        if (length > 4) {
            return FailWith(PlatformError::BadFormat);
        }
        data.assign(value.begin() + ValueData, value.begin() + ValueData + length);
        return true;
    }
    if (length == 0) {
        data.clear();
        return true;
    }
    std::vector<unsigned char> cell;
    if (!cells.Read(Word(value, ValueData), cell)) {
        return false;
    }
    if (length <= cell.size()) {
        data.assign(cell.begin(), cell.begin() + length);
        return true;
    }
    std::vector<unsigned char> segments;
    if (!Signed(cell, "db", 8) || !cells.Read(Word(cell, 4), segments) ||
        segments.size() < 4 * std::size_t{Half(cell, 2)}) {
        return FailWith(PlatformError::BadFormat);
    }
    data.clear();
    for (std::size_t n = 0; n < Half(cell, 2) && data.size() < length; ++n) {
        std::vector<unsigned char> segment;
        if (!cells.Read(Word(segments, 4 * n), segment)) {
            return false;
        }
        std::size_t take =
            std::min({segment.size(), BigDataSegment, std::size_t{length} - data.size()});
        data.insert(data.end(), segment.begin(),
                    segment.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return data.size() == length || FailWith(PlatformError::BadFormat);
}

// The keys of the intents, looked up by folded path from the root, each found once.
class KeyFinder {
  public:
    explicit KeyFinder(HiveCells& cells, std::uint32_t root) : cells_(cells) {
        keys_[std::wstring()] = root;
    }

    // The key record's offset at path; NoCell when there is no such key; false when the cells on
    // the way are broken.
    bool Find(const std::wstring& path, std::uint32_t& key) {
        auto known = keys_.find(path);
        if (known != keys_.end()) {
            key = known->second;
            return true;
        }
        std::size_t slash = path.rfind(L'\\');
        std::wstring parentPath =
            slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        std::uint32_t parent = NoCell;
        if (!Find(parentPath, parent)) {
            return false;
        }
        key = NoCell;
        if (parent != NoCell && !Child(parent, name, key)) {
            return false;
        }
        keys_[path] = key;
        return true;
    }

    HiveCells& Cells() { return cells_; }

  private:
    bool Child(std::uint32_t parent, const std::wstring& folded, std::uint32_t& child) {
        std::vector<unsigned char> record;
        if (!ReadKey(parent, record)) {
            return false;
        }
        std::vector<std::uint32_t> children;
        if (Word(record, KeySubkeyCount) != 0 &&
            !ListedKeys(cells_, Word(record, KeySubkeyList), false, children)) {
            return false;
        }
        for (std::uint32_t offset : children) {
            if (!ReadKey(offset, record)) {
                return false;
            }
            std::size_t length = Half(record, KeyNameLength);
            if (record.size() < KeyName + length) {
                return FailWith(PlatformError::BadFormat);
            }
            bool compressed = (Half(record, KeyFlags) & KeyNameCompressed) != 0;
            if (ToAsciiUpper(RecordName(record, KeyName, length, compressed)) == folded) {
                child = offset;
                return true;
            }
        }
        return true;
    }

    bool ReadKey(std::uint32_t offset, std::vector<unsigned char>& record) {
        return cells_.Read(offset, record) &&
               (Signed(record, "nk", KeyName) || FailWith(PlatformError::BadFormat));
    }

    HiveCells& cells_;
    std::map<std::wstring, std::uint32_t> keys_;
};

// The value record of the key record at key whose name equals folded ignoring ASCII case;
// found tells whether there is one. False when the cells on the way are broken.
bool FindValue(HiveCells& cells, std::uint32_t key, const std::wstring& folded, bool& found,
               std::vector<unsigned char>& value) {
    found = false;
    std::vector<unsigned char> record;
    if (!cells.Read(key, record)) {
        return false;
    }
    if (!Signed(record, "nk", KeyName)) {
        return FailWith(PlatformError::BadFormat);
    }
    std::size_t count = Word(record, KeyValueCount);
    if (count == 0) {
        return true;
    }
    std::vector<unsigned char> list;
    if (!cells.Read(Word(record, KeyValueList), list)) {
        return false;
    }
    if (list.size() < 4 * count) {
        return FailWith(PlatformError::BadFormat);
    }
    for (std::size_t n = 0; n < count; ++n) {
        if (!cells.Read(Word(list, 4 * n), value)) {
            return false;
        }
        std::size_t length = Half(value, ValueNameLength);
        if (!Signed(value, "vk", ValueName + length)) {
            return FailWith(PlatformError::BadFormat);
        }
        bool compressed = (Half(value, ValueFlags) & ValueNameCompressed) != 0;
        if (ToAsciiUpper(RecordName(value, ValueName, length, compressed)) == folded) {
            found = true;
            return true;
        }
    }
    return true;
}

std::wstring KeyShown(const std::wstring& path) {
    return path.empty() ? std::wstring(L"the root key") : L"key " + path;
}

std::wstring BrokenAt(const HiveCells& cells) {
    return L"the cell at byte " + std::to_wstring(cells.brokenAt) + L" is broken";
}

// Compares one intent with the hive; false, with difference set, when it is not met.
bool IntentMet(KeyFinder& finder, const HiveValueIntent& intent, std::wstring& difference) {
    HiveCells& cells = finder.Cells();
    std::wstring value = L"value \"" + intent.name + L"\" of " + KeyShown(intent.keyPath);
    std::uint32_t key = NoCell;
    if (!finder.Find(intent.keyPath, key)) {
        difference = KeyShown(intent.keyPath) + L" cannot be read: " + BrokenAt(cells);
        return false;
    }
    if (key == NoCell) {
        difference = KeyShown(intent.keyPath) + L" is missing";
        return false;
    }
    bool found = false;
    std::vector<unsigned char> record;
    if (!FindValue(cells, key, ToAsciiUpper(intent.name), found, record)) {
        difference = value + L" cannot be read: " + BrokenAt(cells);
        return false;
    }
    if (!found) {
        if (intent.present) {
            difference = value + L" is missing";
        }
        return !intent.present;
    }
    if (!intent.present) {
        difference = value + L" is there, although it was deleted";
        return false;
    }
    std::vector<unsigned char> data;
    if (!ValueBytes(cells, record, data)) {
        difference = value + L" cannot be read: " + BrokenAt(cells);
        return false;
    }
    if (Word(record, ValueType) != intent.type ||
        !std::equal(data.begin(), data.end(), intent.data.begin(), intent.data.end())) {
        difference = value + L" holds other data than was set";
        return false;
    }
    return true;
}

} // namespace

bool HiveDescriptorHoldsIntents(int descriptor, const std::vector<HiveValueIntent>& intents,
                                std::wstring& difference) {
    difference.clear();
    HiveFileCheck check;
    if (!ExamineHive(descriptor, -1, std::string(), check)) {
        difference = L"the file cannot be read: " + PlatformErrorText(LastPlatformError());
        return false;
    }
    switch (check.damage) {
    case HiveDamage::None:
        break;
    case HiveDamage::CutShort:
        difference = L"the file is shorter than its base block says";
        return false;
    case HiveDamage::BadChecksum:
        difference = L"the base block's checksum is wrong";
        return false;
    case HiveDamage::Unclosed:
        difference = L"the sequence numbers differ";
        return false;
    case HiveDamage::BrokenBins:
    case HiveDamage::Refused:
        difference = L"the hive bins are broken";
        return false;
    }
    unsigned char base[HiveBaseBlockSize];
    if (!ReadHiveBytes(descriptor, base, sizeof base, 0)) {
        difference = L"the file cannot be read: " + PlatformErrorText(LastPlatformError());
        return false;
    }
    HiveCells cells;
    cells.descriptor = descriptor;
    cells.binsEnd = check.namedSize;
    KeyFinder finder(cells, HiveWord(base, RootCellOffset));
    for (const HiveValueIntent& intent : intents) {
        if (!IntentMet(finder, intent, difference)) {
            return false;
        }
    }
    return true;
}

bool HiveHoldsIntents(const std::string& hostPath, const std::vector<HiveValueIntent>& intents,
                      std::wstring& difference) {
    int descriptor = OpenWalkedPath(hostPath, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        difference = L"the file cannot be read: " + PlatformErrorText(ErrorOfErrno(errno));
        return false;
    }
    bool held = HiveDescriptorHoldsIntents(descriptor, intents, difference);
    ::close(descriptor);
    return held;
}
