#include "platform/posix/registry_hive.h"

#include "platform/platform_error.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/text.h"

#include <hivex.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

} // namespace

bool LooksLikeHive(const char* bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "regf", 4) == 0;
}

bool OpenHiveStore(const std::string& hostPath, HiveStore& store, std::wstring& reason) {
    store = HiveStore();
    errno = 0;
    hive_h* handle = hivex_open(hostPath.c_str(), HIVEX_OPEN_WRITE);
    if (handle == nullptr) {
        int error = errno;
        reason = ReasonOfErrno(error);
        return FailWith(error == ENOMEM ? PlatformError::Other : PlatformError::BadFormat);
    }
    hive_node_h root = hivex_root(handle);
    if (root == 0) {
        hivex_close(handle);
        reason = ReasonOfErrno(EINVAL);
        return FailWith(PlatformError::BadFormat);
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

bool SaveHiveStore(HiveStore& store, const std::string& hostPath) {
    return ReplaceHostFileThroughPath(hostPath, [&store](const std::string& path) {
        if (hivex_commit(store.handle, path.c_str(), 0) != 0) {
            return FailWithErrno(errno);
        }
        return true;
    });
}
