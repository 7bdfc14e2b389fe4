#include "platform/posix/registry_hive.h"

#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/file_metadata.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"
#include "platform/text.h"

#include <hivex.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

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

constexpr std::size_t LongestName = 255;
const char* const DescriptorFolder = "/proc/self/fd";

// A descriptor closed when this goes.
struct HeldDescriptor {
    explicit HeldDescriptor(int open) : descriptor(open) {}
    ~HeldDescriptor() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    int descriptor;
};

// The path through which a library that takes file names reaches the file open at descriptor
// and nothing else: /proc/self/fd/N, checked to lead to that very file. Empty, with the reason
// recorded, when /proc is not mounted or the path leads elsewhere.
std::string DescriptorPath(int descriptor) {
    std::string path = std::string(DescriptorFolder) + "/" + std::to_string(descriptor);
    struct stat opened;
    struct stat reached;
    if (descriptor < 0 || !DescriptorPathsAvailable() || ::fstat(descriptor, &opened) != 0 ||
        ::stat(path.c_str(), &reached) != 0 || opened.st_dev != reached.st_dev ||
        opened.st_ino != reached.st_ino) {
        FailWith(PlatformError::Other);
        return std::string();
    }
    return path;
}

// Copies every byte of the file open at from into the file open at to.
bool CopyBytes(int from, int to) {
    off_t in = 0;
    off_t out = 0;
    for (;;) {
        ssize_t count = ::copy_file_range(from, &in, to, &out, 1 << 30, 0);
        if (count == 0) {
            return true;
        }
        if (count > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (in != 0 ||
            (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) {
            return FailWithErrno(errno);
        }
        break; // no copy in the kernel between these two: byte by byte through a buffer
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t count = ::pread(from, buffer.data(), buffer.size(), in);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return FailWithErrno(errno);
        }
        if (count == 0) {
            return true;
        }
        if (!WriteAllToDescriptor(to, buffer.data(), static_cast<std::size_t>(count))) {
            return false;
        }
        in += count;
    }
}

// An unnamed copy of the hive open at descriptor, made in its folder (or in memory where the
// folder's file system makes no unnamed files), with the plain sum as its checksum: the form
// libhivex takes. -1, with the reason recorded, when it cannot be made.
int CopyWithPlainChecksum(int descriptor, int folder) {
    int copy = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0) {
        copy = ::memfd_create("hive", MFD_CLOEXEC);
    }
    if (copy < 0) {
        FailWithErrno(errno);
        return -1;
    }
    unsigned char base[HiveBaseBlockSize];
    unsigned char sum[4];
    bool copied = CopyBytes(descriptor, copy) && ReadHiveBytes(copy, base, sizeof base, 0);
    if (copied) {
        std::uint32_t plain = HiveBaseBlockSum(base);
        for (std::size_t i = 0; i < 4; ++i) {
            sum[i] = static_cast<unsigned char>(plain >> (8 * i) & 0xFF);
        }
        copied = ::pwrite(copy, sum, sizeof sum, HiveChecksumOffset) ==
                     static_cast<ssize_t>(sizeof sum) ||
                 FailWithErrno(errno == 0 ? EIO : errno);
    }
    if (!copied) {
        PlatformError error = LastPlatformError();
        ::close(copy);
        FailWith(error);
        return -1;
    }
    return copy;
}

} // namespace

bool LooksLikeHive(const char* bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "regf", 4) == 0;
}

bool DescriptorPathsAvailable() {
    struct statfs system;
    return ::statfs(DescriptorFolder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

bool OpenHiveStore(const std::string& hostPath, HiveStore& store, HiveFileCheck& check) {
    store = HiveStore();
    check = HiveFileCheck();
    std::string name;
    int folder = OpenHiveFolder(hostPath, name);
    if (folder < 0) {
        return false;
    }
    HeldDescriptor file(OpenWalkedPath(hostPath, O_RDONLY | O_CLOEXEC));
    if (file.descriptor < 0) {
        int error = errno;
        ::close(folder);
        return FailWithErrno(error);
    }
    if (!ExamineHive(file.descriptor, folder, name, check) || check.damage != HiveDamage::None) {
        PlatformError error =
            check.damage == HiveDamage::None ? LastPlatformError() : PlatformError::BadFormat;
        ::close(folder);
        return FailWith(error);
    }
    // libhivex takes no checksum but the plain sum: a hive that Windows (or this tool) stored with
    // its own form of a sum of 0 or 0xFFFFFFFF is handed over as an unnamed copy with the plain
    // sum.
    HeldDescriptor copy(check.windowsChecksum ? CopyWithPlainChecksum(file.descriptor, folder)
                                              : -1);
    std::string path = DescriptorPath(check.windowsChecksum ? copy.descriptor : file.descriptor);
    errno = 0;
    hive_h* handle = path.empty() ? nullptr : hivex_open(path.c_str(), HIVEX_OPEN_WRITE);
    hive_node_h root = handle == nullptr ? 0 : hivex_root(handle);
    if (root == 0) {
        int error = handle == nullptr ? errno : EINVAL;
        if (handle != nullptr) {
            hivex_close(handle);
        }
        ::close(folder);
        if (path.empty()) {
            return false; // the copy could not be made, or /proc/self/fd does not lead to the file
        }
        check.damage = HiveDamage::Refused;
        check.refusal = ReasonOfErrno(error);
        check.outOfMemory = error == ENOMEM;
        return FailWith(error == ENOMEM ? PlatformError::Other : PlatformError::BadFormat);
    }
    store.handle = handle;
    store.root = root;
    store.folder = folder;
    store.name = name;
    return true;
}

void CloseHiveStore(HiveStore& store) {
    if (store.handle != nullptr) {
        hivex_close(store.handle);
    }
    if (store.folder >= 0) {
        ::close(store.folder);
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

// The name of the new hive written beside the old one before it takes the old one's place.
std::string NewHiveName(const std::string& name) {
    std::string temporary = "." + name + ".tilewright-new";
    return temporary.size() > LongestName ? std::string(".tilewright-replace.tilewright-new")
                                          : temporary;
}

// A hive that may be written over: a folder or a read-only file (by its mode or its NTFS
// attribute) may not; a link at the name is
// replaced like any file, what it points to neither written nor looked at.
bool OldHiveWritable(const HiveStore& store, struct stat& old, bool& existed) {
    existed = ::fstatat(store.folder, store.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
              !S_ISLNK(old.st_mode);
    if (existed && (S_ISDIR(old.st_mode) || IsReadOnlyMode(old.st_mode) ||
                    HasNtfsReadOnlyAttribute(store.folder, store.name))) {
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// Writes the hive as it stands in memory into the new file open at descriptor, with the checksum
// Windows expects and the rest of the old hive's metadata, flushed, and reads it back; false (with
// the reason recorded) when a step fails or the file does not read back as meant.
bool WriteNewHive(HiveStore& store, int descriptor, const std::vector<HiveValueIntent>& intents,
                  const FileMetadata& kept) {
    std::string path = DescriptorPath(descriptor);
    if (path.empty()) {
        return false;
    }
    if (FaultStops(FaultOperation::Write)) {
        return false;
    }
    if (hivex_commit(store.handle, path.c_str(), 0) != 0) {
        return FailWithErrno(errno);
    }
    bool mended = false;
    if (!MendHiveChecksum(descriptor, mended) || !GiveRemainingMetadata(descriptor, kept)) {
        return false;
    }
    if (FaultStops(FaultOperation::Flush)) {
        return false;
    }
    if (::fsync(descriptor) != 0) {
        return FailWithErrno(errno);
    }
    // The new file replaces the store only once it reads back as meant.
    std::wstring difference;
    if (FaultStops(FaultOperation::RegistryReadBack) ||
        !HiveDescriptorHoldsIntents(descriptor, intents, difference)) {
        return FailWith(PlatformError::NotReadBack);
    }
    return true;
}

} // namespace

bool SaveHiveStore(HiveStore& store, const std::vector<HiveValueIntent>& intents) {
    struct stat old;
    bool existed = false;
    if (store.folder < 0) {
        return FailWith(PlatformError::NotFound);
    }
    if (!OldHiveWritable(store, old, existed)) {
        return false;
    }
    // What the file system keeps about the old hive (on NTFS its security descriptor, attributes,
    // creation time and streams) goes to the new one, or nothing is replaced.
    FileMetadata kept;
    if (existed &&
        !ReadFileMetadata(store.folder, store.name, old, MetadataPart::Everything, kept)) {
        return false;
    }
    std::string temporary = NewHiveName(store.name);
    ::unlinkat(store.folder, temporary.c_str(), 0); // a leftover of a save that was killed
    if (FaultStops(FaultOperation::Create)) {
        return false;
    }
    int descriptor = ::openat(store.folder, temporary.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    bool written = GiveSecurity(descriptor, kept) && WriteNewHive(store, descriptor, intents, kept);
    PlatformError error = LastPlatformError();
    if (::close(descriptor) != 0 && written) {
        error = ErrorOfErrno(errno);
        written = false;
    }
    // The old hive may have changed while the new one was written.
    if (written && !OldHiveWritable(store, old, existed)) {
        error = LastPlatformError();
        written = false;
    }
    if (written && FaultStops(FaultOperation::Rename)) {
        error = LastPlatformError();
        written = false;
    }
    if (written &&
        ::renameat(store.folder, temporary.c_str(), store.folder, store.name.c_str()) != 0) {
        error = ErrorOfErrno(errno);
        written = false;
    }
    if (!written) {
        ::unlinkat(store.folder, temporary.c_str(), 0);
        return FailWith(error);
    }
    // Make the rename itself durable. Some file systems cannot flush a folder; the replacement
    // has happened all the same.
    ::fsync(store.folder);
    return true;
}
