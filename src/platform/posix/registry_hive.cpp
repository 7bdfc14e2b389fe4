#include "platform/posix/registry_hive.h"

#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/text.h"

#include <hivex.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The regf layout (all numbers little-endian): a base block of 4,096 bytes, then the hive bins.
constexpr std::size_t BaseBlockSize = 4096;
constexpr std::size_t SequenceOffset1 = 4;
constexpr std::size_t SequenceOffset2 = 8;
constexpr std::size_t BinsSizeOffset = 0x28;  // the size of the hive bins' data
constexpr std::size_t ChecksumOffset = 0x1FC; // the XOR of the 127 words before it
constexpr std::size_t BinPage = 4096;         // a hive bin's size is a multiple of this
constexpr std::size_t BinHeaderStart = 12;    // "hbin", its offset, its size

std::uint32_t Word(const unsigned char* bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Reads size bytes at offset; false (with the reason recorded) when the read fails, or when the
// file ends before them.
bool ReadAt(int descriptor, unsigned char* bytes, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t count =
            ::pread(descriptor, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return FailWithErrno(errno);
        }
        if (count == 0) {
            return FailWith(PlatformError::BadFormat);
        }
        got += static_cast<std::size_t>(count);
    }
    return true;
}

// Whether the checksum stored in a base block is the one its first 127 words give. Windows
// stores a result of 0 as 1 and one of 0xFFFFFFFF as 0xFFFFFFFE; libhivex stores the XOR as it
// is. Either is taken.
bool ChecksumRight(const unsigned char* base) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < ChecksumOffset; at += 4) {
        sum ^= Word(base, at);
    }
    std::uint32_t windows = sum == 0 ? 1u : sum == 0xFFFFFFFFu ? 0xFFFFFFFEu : sum;
    std::uint32_t stored = Word(base, ChecksumOffset);
    return stored == sum || stored == windows;
}

// The transaction logs that Windows keeps beside a hive (SOFTWARE.LOG1, SOFTWARE.LOG2), found
// ignoring letter case as Windows would.
std::vector<HiveLog> LogsBeside(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : hostPath.substr(0, slash);
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    std::vector<HiveLog> logs = {{name + ".LOG1", false}, {name + ".LOG2", false}};
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return logs;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        for (HiveLog& log : logs) {
            if (!log.present && EqualsIgnoreCase(std::string(entry->d_name), log.name)) {
                log.name = entry->d_name;
                log.present = true;
            }
        }
    }
    ::closedir(listing);
    return logs;
}

// Walks the hive bins from the end of the base block to end; false, with brokenAt set, where no
// proper bin starts (PlatformError::BadFormat), or when the file cannot be read.
bool BinsFollowEachOther(int descriptor, std::uint64_t end, std::uint64_t& brokenAt) {
    std::uint64_t at = BaseBlockSize;
    unsigned char header[BinHeaderStart];
    while (at < end) {
        brokenAt = at;
        if (!ReadAt(descriptor, header, sizeof header, at)) {
            return false;
        }
        std::uint64_t size = Word(header, 8);
        if (std::memcmp(header, "hbin", 4) != 0 || Word(header, 4) != at - BaseBlockSize ||
            size == 0 || size % BinPage != 0 || size > end - at) {
            return FailWith(PlatformError::BadFormat);
        }
        at += size;
    }
    return true;
}

// Text that libhivex hands over (UTF-8, malloc'ed), as wide text; freed here.
std::wstring TakeHivexText(char* text) {
    if (text == nullptr) {
        return std::wstring();
    }
    std::string bytes(text);
    std::free(text);
    return WideFromHostBytes(bytes);
}

// The value handles of a node (malloc'ed by libhivex), freed when this goes.
struct ValueList {
    hive_value_h* values = nullptr;
    ~ValueList() { std::free(values); }
};

// The value of node whose name equals name ignoring ASCII case; 0 when there is none. spelling
// receives the name as the hive spells it.
hive_value_h FindValue(HiveStore& store, std::size_t node, const std::wstring& name,
                       std::wstring* spelling) {
    ValueList list;
    list.values = hivex_node_values(store.handle, node);
    if (list.values == nullptr) {
        FailWithErrno(errno);
        return 0;
    }
    std::wstring folded = ToAsciiUpper(name);
    for (std::size_t v = 0; list.values[v] != 0; ++v) {
        std::wstring key = TakeHivexText(hivex_value_key(store.handle, list.values[v]));
        if (ToAsciiUpper(key) == folded) {
            if (spelling != nullptr) {
                *spelling = key;
            }
            return list.values[v];
        }
    }
    FailWith(PlatformError::NotFound);
    return 0;
}

// A value's type travels through libhivex's enumeration, but a value may have any 32-bit type
// number, most of which the enumeration does not name: the number is kept in an integer of the
// enumeration's size and never read or written as the enumeration in this code.
static_assert(sizeof(hive_type) == sizeof(std::uint32_t), "libhivex keeps a type in 32 bits");

hive_type* TypeStorage(std::uint32_t& type) {
    return reinterpret_cast<hive_type*>(&type);
}

// A value as libhivex takes it for writing, with the storage its pointers point into.
struct ValueToWrite {
    std::string key;
    std::uint32_t type = 0;
    std::string data;
};

std::vector<hive_set_value> SetValuesOf(std::vector<ValueToWrite>& values) {
    std::vector<hive_set_value> set(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        set[i].key = &values[i].key[0];
        std::memcpy(&set[i].t, &values[i].type, sizeof values[i].type);
        set[i].len = values[i].data.size();
        set[i].value = &values[i].data[0];
    }
    return set;
}

// libhivex tells little through errno about what it disliked in a hive.
std::wstring ReasonOfErrno(int error) {
    if (error == ENOMEM) {
        return L"there is not enough memory to load it";
    }
    return L"libhivex refuses it as damaged, cut short or not a hive: " +
           WideFromHostBytes(std::strerror(error));
}

} // namespace

bool LooksLikeHive(const char* bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "regf", 4) == 0;
}

bool ExamineHiveFile(const std::string& hostPath, HiveFileCheck& check) {
    check = HiveFileCheck();
    int descriptor = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        int error = errno;
        ::close(descriptor);
        return FailWithErrno(error);
    }
    check.fileSize = static_cast<std::uint64_t>(info.st_size);
    unsigned char base[BaseBlockSize];
    if (check.fileSize < BaseBlockSize) {
        check.damage = HiveDamage::CutShort;
        ::close(descriptor);
        return true;
    }
    if (!ReadAt(descriptor, base, sizeof base, 0)) {
        PlatformError error = LastPlatformError();
        ::close(descriptor);
        return FailWith(error);
    }
    check.namedSize = BaseBlockSize + std::uint64_t{Word(base, BinsSizeOffset)};
    check.sequence1 = Word(base, SequenceOffset1);
    check.sequence2 = Word(base, SequenceOffset2);
    // Nothing in a base block whose checksum is wrong can be believed; a hive that was not closed
    // cleanly may be shorter than its base block says until its logs are replayed.
    if (!ChecksumRight(base)) {
        check.damage = HiveDamage::BadChecksum;
    } else if (check.sequence1 != check.sequence2) {
        check.damage = HiveDamage::Unclosed;
        check.logs = LogsBeside(hostPath);
    } else if (check.fileSize < check.namedSize) {
        check.damage = HiveDamage::CutShort;
    } else if (!BinsFollowEachOther(descriptor, check.namedSize, check.brokenAt)) {
        PlatformError error = LastPlatformError();
        if (error != PlatformError::BadFormat) {
            ::close(descriptor);
            return FailWith(error); // the file could not be read, which says nothing of it
        }
        check.damage = HiveDamage::BrokenBins;
    }
    ::close(descriptor);
    return true;
}

bool OpenHiveStore(const std::string& hostPath, HiveStore& store, HiveFileCheck& check) {
    store = HiveStore();
    if (!ExamineHiveFile(hostPath, check)) {
        return false;
    }
    if (check.damage != HiveDamage::None) {
        return FailWith(PlatformError::BadFormat);
    }
    errno = 0;
    hive_h* handle = hivex_open(hostPath.c_str(), HIVEX_OPEN_WRITE);
    hive_node_h root = handle == nullptr ? 0 : hivex_root(handle);
    if (root == 0) {
        int error = handle == nullptr ? errno : EINVAL;
        if (handle != nullptr) {
            hivex_close(handle);
        }
        check.damage = HiveDamage::Refused;
        check.refusal = ReasonOfErrno(error);
        check.outOfMemory = error == ENOMEM;
        return FailWith(error == ENOMEM ? PlatformError::Other : PlatformError::BadFormat);
    }
    store.handle = handle;
    store.root = root;
    return true;
}

void CloseHiveStore(HiveStore& store) {
    if (store.handle != nullptr) {
        hivex_close(store.handle);
    }
    store = HiveStore();
}

const std::vector<HiveChild>* HiveChildren(HiveStore& store, std::size_t node) {
    auto known = store.children.find(node);
    if (known != store.children.end()) {
        return &known->second;
    }
    hive_node_h* nodes = hivex_node_children(store.handle, node);
    if (nodes == nullptr) {
        FailWithErrno(errno);
        return nullptr;
    }
    std::vector<HiveChild> children;
    for (std::size_t c = 0; nodes[c] != 0; ++c) {
        HiveChild child;
        child.name = TakeHivexText(hivex_node_name(store.handle, nodes[c]));
        child.folded = ToAsciiUpper(child.name);
        child.node = nodes[c];
        children.push_back(std::move(child));
    }
    std::free(nodes);
    return &(store.children[node] = std::move(children));
}

bool QueryHiveValue(HiveStore& store, std::size_t node, const std::wstring& name,
                    std::size_t maxBytes, std::uint32_t& type, std::vector<std::uint8_t>& data) {
    hive_value_h value = FindValue(store, node, name, nullptr);
    if (value == 0) {
        return false;
    }
    std::uint32_t valueType = 0;
    std::size_t length = 0;
    if (hivex_value_type(store.handle, value, TypeStorage(valueType), &length) != 0) {
        return FailWithErrno(errno);
    }
    if (length > maxBytes) {
        return FailWith(PlatformError::TooLong);
    }
    char* bytes = hivex_value_value(store.handle, value, TypeStorage(valueType), &length);
    if (bytes == nullptr) {
        return FailWithErrno(errno);
    }
    data.assign(bytes, bytes + length);
    std::free(bytes);
    type = valueType;
    return true;
}

bool SetHiveValue(HiveStore& store, std::size_t node, const std::wstring& name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) {
    std::wstring spelling = name;
    FindValue(store, node, name, &spelling);
    std::vector<ValueToWrite> values(1);
    values[0].key = Utf8FromWide(spelling);
    values[0].type = type;
    values[0].data.assign(data.begin(), data.end());
    std::vector<hive_set_value> set = SetValuesOf(values);
    if (hivex_node_set_value(store.handle, node, set.data(), 0) != 0) {
        return FailWithErrno(errno);
    }
    return true;
}

bool DeleteHiveValue(HiveStore& store, std::size_t node, const std::wstring& name) {
    // libhivex deletes no single value: the node's values are written again without it.
    hive_value_h removed = FindValue(store, node, name, nullptr);
    if (removed == 0) {
        return false;
    }
    ValueList list;
    list.values = hivex_node_values(store.handle, node);
    if (list.values == nullptr) {
        return FailWithErrno(errno);
    }
    std::vector<ValueToWrite> kept;
    for (std::size_t v = 0; list.values[v] != 0; ++v) {
        if (list.values[v] == removed) {
            continue;
        }
        ValueToWrite value;
        char* key = hivex_value_key(store.handle, list.values[v]);
        std::size_t length = 0;
        char* bytes =
            hivex_value_value(store.handle, list.values[v], TypeStorage(value.type), &length);
        if (key == nullptr || bytes == nullptr) {
            int error = errno;
            std::free(key);
            std::free(bytes);
            return FailWithErrno(error);
        }
        value.key = key;
        value.data.assign(bytes, length);
        std::free(key);
        std::free(bytes);
        kept.push_back(std::move(value));
    }
    std::vector<hive_set_value> set = SetValuesOf(kept);
    if (hivex_node_set_values(store.handle, node, set.size(), set.data(), 0) != 0) {
        return FailWithErrno(errno);
    }
    return true;
}

namespace {

// A hive opened again, read-only, to be compared with what was meant; its keys are looked up by
// folded path as the intents name them, each listing read once.
class HiveReader {
  public:
    explicit HiveReader(const std::string& hostPath) {
        errno = 0;
        handle_ = hivex_open(hostPath.c_str(), 0);
        error_ = errno;
        if (handle_ != nullptr) {
            nodes_[std::wstring()] = hivex_root(handle_);
        }
    }
    ~HiveReader() {
        if (handle_ != nullptr) {
            hivex_close(handle_);
        }
    }
    HiveReader(const HiveReader&) = delete;
    HiveReader& operator=(const HiveReader&) = delete;

    hive_h* Handle() const { return handle_; }
    int Error() const { return error_; }

    // The node of the key at folded path below the root; 0 when there is none.
    hive_node_h Node(const std::wstring& path) {
        auto known = nodes_.find(path);
        if (known != nodes_.end()) {
            return known->second;
        }
        std::size_t slash = path.rfind(L'\\');
        std::wstring parentPath =
            slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        hive_node_h parent = Node(parentPath);
        hive_node_h node = 0;
        if (parent != 0) {
            hive_node_h* children = hivex_node_children(handle_, parent);
            for (std::size_t c = 0; children != nullptr && children[c] != 0 && node == 0; ++c) {
                if (ToAsciiUpper(TakeHivexText(hivex_node_name(handle_, children[c]))) == name) {
                    node = children[c];
                }
            }
            std::free(children);
        }
        return nodes_[path] = node;
    }

  private:
    hive_h* handle_ = nullptr;
    int error_ = 0;
    std::map<std::wstring, hive_node_h> nodes_;
};

std::wstring KeyShown(const std::wstring& path) {
    return path.empty() ? std::wstring(L"the root key") : L"key " + path;
}

// Compares one intent with the hive; false, with difference set, when it is not met.
bool IntentMet(HiveReader& reader, const HiveValueIntent& intent, std::wstring& difference) {
    hive_node_h node = reader.Node(intent.keyPath);
    std::wstring value = L"value \"" + intent.name + L"\" of " + KeyShown(intent.keyPath);
    if (node == 0) {
        difference = KeyShown(intent.keyPath) + L" is missing";
        return false;
    }
    HiveStore view;
    view.handle = reader.Handle();
    hive_value_h found = FindValue(view, node, intent.name, nullptr);
    if (found == 0) {
        if (!intent.present && LastPlatformError() == PlatformError::NotFound) {
            return true;
        }
        difference = value + (intent.present ? L" is missing" : L" cannot be read");
        return false;
    }
    if (!intent.present) {
        difference = value + L" is there, although it was deleted";
        return false;
    }
    std::uint32_t type = 0;
    std::size_t length = 0;
    char* bytes = hivex_value_value(reader.Handle(), found, TypeStorage(type), &length);
    if (bytes == nullptr) {
        difference = value + L" cannot be read";
        return false;
    }
    bool same = type == intent.type && length == intent.data.size() &&
                (length == 0 || std::memcmp(bytes, intent.data.data(), length) == 0);
    std::free(bytes);
    if (!same) {
        difference = value + L" holds other data than was set";
        return false;
    }
    return true;
}

} // namespace

bool HiveHoldsIntents(const std::string& hostPath, const std::vector<HiveValueIntent>& intents,
                      std::wstring& difference) {
    difference.clear();
    HiveFileCheck check;
    if (!ExamineHiveFile(hostPath, check)) {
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
    HiveReader reader(hostPath);
    if (reader.Handle() == nullptr) {
        difference = ReasonOfErrno(reader.Error());
        return false;
    }
    for (const HiveValueIntent& intent : intents) {
        if (!IntentMet(reader, intent, difference)) {
            return false;
        }
    }
    return true;
}

bool SaveHiveStore(HiveStore& store, const std::string& hostPath,
                   const std::vector<HiveValueIntent>& intents) {
    return ReplaceHostFileThroughPath(hostPath, [&store, &intents](const std::string& path) {
        if (hivex_commit(store.handle, path.c_str(), 0) != 0) {
            return FailWithErrno(errno);
        }
        // The new file replaces the store only once it reads back as meant.
        std::wstring difference;
        if (FaultStops(FaultOperation::RegistryReadBack) ||
            !HiveHoldsIntents(path, intents, difference)) {
            return FailWith(PlatformError::NotReadBack);
        }
        return true;
    });
}
