// The registry below HKEY_LOCAL_MACHINE, kept in a store file: a .reg file standing for all of
// HKEY_LOCAL_MACHINE, or a regf hive standing for HKEY_LOCAL_MACHINE\SOFTWARE, told apart by the
// file's first bytes. The store is loaded once, and again when the file changes while no change of
// this process waits to be saved. Changes are made in memory and written to the file, whole and
// atomically, once: when FinishRegistryWork says the run's registry work is done. A hive's own
// structure is checked before libhivex is trusted with it, and a new hive replaces the store only
// once it reads back with every value the run set or deleted. A store that cannot be used is
// described by one log line (CheckRegistryStore) and never written.
#include "platform/posix/registry.h"

#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/registry_hive.h"

#include "platform/text.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

const std::wstring MachineRoot = L"HKEY_LOCAL_MACHINE";
const std::wstring HiveRootName = L"SOFTWARE"; // the key of HKEY_LOCAL_MACHINE a hive stands for

enum class StoreFormat { RegFile, Hive };

struct RegistryModel {
    bool examined = false;                           // the file was looked at with identity
    PlatformError problem = PlatformError::NotFound; // why the model cannot be used, or None
    FileIdentity identity;
    bool readOnly = false; // the store file has no write permission: changes are refused
    StoreFormat format = StoreFormat::RegFile;
    bool changed = false; // holds changes that are not saved yet
    // Why a store file that exists cannot be read, one line for the log.
    std::wstring unreadable;
    // A hive store: the hive, and the node of each key looked up so far by its folded path below
    // HKEY_LOCAL_MACHINE (0 for HKEY_LOCAL_MACHINE itself, which the hive does not hold).
    HiveStore hive;
    std::unordered_map<std::wstring, std::size_t> hiveNodes;
    // A hive store: each value set or deleted since the last save, as it is meant to read back
    // from the saved file, by its key's folded path below the hive's root and its folded name.
    std::map<std::pair<std::wstring, std::wstring>, HiveValueIntent> intents;
    // A .reg store: the parsed file.
    RegistryDocument document;
    // By folded full path, for every key that exists (listed in the file, or implied as the
    // parent of a listed key): its spelling, its subkeys' names in file order, and the index of
    // its listing in document.keys (-1 when only implied).
    std::unordered_map<std::wstring, std::wstring> spelling;
    std::unordered_map<std::wstring, std::vector<std::wstring>> subkeys;
    std::unordered_map<std::wstring, long> listing;
    // Changes whenever the maps above are rebuilt (0: never built), so that an open key can keep
    // what it looked up in them.
    unsigned long generation = 0;
};

// An open key: its folded full path (empty when the handle is free) and, while the model keeps
// its generation, what the model holds for it, so that the calls on the key need not look it up.
struct OpenKey {
    std::wstring path;
    unsigned long generation = 0;
    // A .reg store: the names of its subkeys (null when it has none) and its listing.
    const std::vector<std::wstring>* subkeys = nullptr;
    long listing = -1;
    // A hive store: its node (0 for HKEY_LOCAL_MACHINE) and its subkeys.
    std::size_t node = 0;
    const std::vector<HiveChild>* children = nullptr;
};

std::string storeFile; // the host path of the store (UseRegistryStore); empty: none
RegistryModel model;
std::vector<OpenKey> openKeys; // by handle
unsigned long lastGeneration = 0;
// The subkeys of HKEY_LOCAL_MACHINE when a hive is the store: the one key it stands for.
std::vector<HiveChild> machineChildren;

// Lets go of the model (and of its hive); the next call loads the store file again.
void ResetModel() {
    CloseHiveStore(model.hive);
    model = RegistryModel();
}

void IndexKeys(RegistryModel& target) {
    target.generation = ++lastGeneration;
    target.spelling.clear();
    target.subkeys.clear();
    target.listing.clear();
    target.spelling[ToAsciiUpper(MachineRoot)] = MachineRoot;
    target.listing[ToAsciiUpper(MachineRoot)] = -1;
    for (std::size_t k = 0; k < target.document.keys.size(); ++k) {
        const std::wstring& path = target.document.keys[k].path;
        std::wstring folded = ToAsciiUpper(path);
        std::size_t end = 0;
        std::wstring parent;
        for (;;) {
            end = path.find(L'\\', end + (end == 0 ? 0 : 1));
            std::wstring prefix = folded.substr(0, end);
            if (target.spelling.find(prefix) == target.spelling.end()) {
                target.spelling[prefix] = path.substr(0, end);
                target.listing[prefix] = -1;
                if (!parent.empty()) {
                    std::size_t nameStart = parent.size() + 1;
                    target.subkeys[parent].push_back(path.substr(nameStart, end - nameStart));
                }
            }
            if (end == std::wstring::npos) {
                break;
            }
            parent = prefix;
        }
        target.listing[folded] = static_cast<long>(k);
    }
}

// The first bytes of a host file (fewer when it is shorter); false when it cannot be read.
bool ReadFileStart(const std::string& hostPath, char* bytes, std::size_t size, std::size_t& got) {
    int descriptor = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return FailWithErrno(errno);
    }
    got = 0;
    while (got < size) {
        ssize_t count = ::read(descriptor, bytes + got, size - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            int error = errno;
            ::close(descriptor);
            return FailWithErrno(error);
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return true;
}

// A number with its thousands grouped, as the log shows sizes: 12,288.
std::wstring Grouped(std::uint64_t number) {
    std::wstring digits = std::to_wstring(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, L',');
    }
    return digits;
}

// What every line about a store that cannot be used says after its reason.
const wchar_t* const LeftAsItIs = L": it is left as it is and nothing is changed; ";
const wchar_t* const RestoreHive = L"restore the hive from a good copy.";

// The log line for a hive that cannot be used, by what is wrong with it.
std::wstring DamagedHiveLine(const std::string& file, const HiveFileCheck& check) {
    std::wstring hive = L"The registry hive " + WindowsPathOf(file);
    switch (check.damage) {
    case HiveDamage::None:
        break;
    case HiveDamage::CutShort:
        return hive + L" is cut short (" + Grouped(check.fileSize) +
               (check.namedSize == 0
                    ? L" bytes; its base block alone takes 4,096)"
                    : L" bytes; its header names " + Grouped(check.namedSize) + L")") +
               LeftAsItIs + RestoreHive;
    case HiveDamage::BadChecksum:
        return hive + L" has a damaged header (its checksum is wrong)" + LeftAsItIs + RestoreHive;
    case HiveDamage::Unclosed: {
        std::wstring logs;
        for (const HiveLog& log : check.logs) {
            logs += (logs.empty() ? L"" : L", ") + WideFromHostBytes(log.name) +
                    (log.present ? L" present" : L" missing");
        }
        return hive + L" was not closed cleanly (sequence numbers " + Grouped(check.sequence1) +
               L" and " + Grouped(check.sequence2) +
               L"; its transaction logs hold changes this tool cannot apply: " + logs + L")" +
               LeftAsItIs +
               L"load the hive once in Windows or with a tool that replays its logs, then run "
               L"again.";
    }
    case HiveDamage::BrokenBins:
        return hive + L" is damaged (no proper hive bin at byte " + Grouped(check.brokenAt) + L")" +
               LeftAsItIs + RestoreHive;
    case HiveDamage::Refused:
        return hive + L" cannot be read (" + check.refusal + L")" + LeftAsItIs +
               (check.outOfMemory ? L"free memory, then run again." : RestoreHive);
    }
    return hive + L" cannot be read" + LeftAsItIs + RestoreHive;
}

// Loads the store file into model; sets model.problem.
void LoadStore(const std::string& file, const struct stat& info) {
    char start[4];
    std::size_t got = 0;
    std::string bytes;
    if (S_ISDIR(info.st_mode)) {
        model.problem = PlatformError::AccessDenied;
    } else if (!ReadFileStart(file, start, sizeof start, got)) {
        model.problem = LastPlatformError();
        model.examined = false; // try again on the next call
    } else if (LooksLikeHive(start, got)) {
        model.format = StoreFormat::Hive;
        HiveFileCheck check;
        if (OpenHiveStore(file, model.hive, check)) {
            model.problem = PlatformError::None;
            model.generation = ++lastGeneration;
            model.hiveNodes[ToAsciiUpper(MachineRoot)] = 0;
            machineChildren.assign(
                1, HiveChild{HiveRootName, ToAsciiUpper(HiveRootName), model.hive.root});
        } else if (check.damage == HiveDamage::None) {
            model.problem = LastPlatformError(); // the file could not be read
            model.examined = false;
        } else {
            model.problem = LastPlatformError();
            model.unreadable = DamagedHiveLine(file, check);
        }
    } else if (!ReadWholeHostFile(file, bytes)) {
        model.problem = LastPlatformError();
        model.examined = false;
    } else if (!ParseRegistryDocument(bytes, model.document)) {
        model.problem = PlatformError::BadFormat;
        model.unreadable = L"The registry file " + WindowsPathOf(file) +
                           L" cannot be read (it is not a registry export this tool reads)" +
                           LeftAsItIs + L"restore it from a good copy or export it again.";
    } else {
        model.problem = PlatformError::None;
        IndexKeys(model);
    }
}

// Brings the model up to date with the file; false (with the reason) when it cannot be used.
// While changes wait to be saved, the model in memory is the store.
bool Refresh() {
    if (model.changed) {
        return true;
    }
    struct stat info;
    const std::string& file = RegistryStoreFile();
    if (file.empty() || ::stat(file.c_str(), &info) != 0) {
        int error = file.empty() ? ENOENT : errno;
        ResetModel();
        model.problem = ErrorOfErrno(error);
        return FailWith(model.problem);
    }
    FileIdentity identity = IdentityOf(info);
    if (!model.examined || !SameIdentity(identity, model.identity)) {
        ResetModel();
        model.examined = true;
        model.identity = identity;
        model.readOnly = IsReadOnlyMode(info.st_mode);
        LoadStore(file, info);
    }
    if (model.problem != PlatformError::None) {
        return FailWith(model.problem);
    }
    return true;
}

// The node of a key of a hive store by its folded full path; false when it does not exist.
bool FindHiveNode(const std::wstring& folded, std::size_t& node) {
    auto known = model.hiveNodes.find(folded);
    if (known != model.hiveNodes.end()) {
        node = known->second;
        return true;
    }
    std::size_t slash = folded.rfind(L'\\');
    std::size_t parent = 0;
    if (slash == std::wstring::npos || !FindHiveNode(folded.substr(0, slash), parent)) {
        return false;
    }
    const std::vector<HiveChild>* children =
        parent == 0 ? &machineChildren : HiveChildren(model.hive, parent);
    if (children == nullptr) {
        return false;
    }
    std::wstring name = folded.substr(slash + 1);
    for (const HiveChild& child : *children) {
        if (child.folded == name) {
            model.hiveNodes[folded] = child.node;
            node = child.node;
            return true;
        }
    }
    return false;
}

// Looks up what the model holds for an open key; false when the key no longer exists.
bool Resolve(OpenKey& open) {
    if (model.format == StoreFormat::Hive) {
        if (!FindHiveNode(open.path, open.node)) {
            return false;
        }
        open.children = open.node == 0 ? &machineChildren : HiveChildren(model.hive, open.node);
        if (open.children == nullptr) {
            return false;
        }
        open.generation = model.generation;
        return true;
    }
    if (model.spelling.find(open.path) == model.spelling.end()) {
        return false;
    }
    auto subkeys = model.subkeys.find(open.path);
    open.subkeys = subkeys == model.subkeys.end() ? nullptr : &subkeys->second;
    open.listing = model.listing[open.path];
    open.generation = model.generation;
    return true;
}

// The open key of a handle, brought up to date with the file; null when the handle is not open
// or its key no longer exists.
OpenKey* KeyOf(RegistryKey key) {
    if (key.raw < 0 || static_cast<std::size_t>(key.raw) >= openKeys.size() ||
        openKeys[static_cast<std::size_t>(key.raw)].path.empty()) {
        FailWith(PlatformError::Other);
        return nullptr;
    }
    if (!Refresh()) {
        return nullptr;
    }
    OpenKey& open = openKeys[static_cast<std::size_t>(key.raw)];
    if ((open.generation != model.generation || model.generation == 0) && !Resolve(open)) {
        FailWith(PlatformError::NotFound);
        return nullptr;
    }
    return &open;
}

long FindValue(const RegistryKeyEntry& key, const std::wstring& name) {
    for (std::size_t v = 0; v < key.values.size(); ++v) {
        if (!key.values[v].comment && EqualsIgnoreCase(key.values[v].name, name)) {
            return static_cast<long>(v);
        }
    }
    return -1;
}

// The listing of the key in document, added when the key was only implied: placed before the
// first of its subkeys that is listed, so that parents stay ahead of their children.
RegistryKeyEntry& ListedKey(RegistryModel& target, const std::wstring& folded) {
    long index = target.listing[folded];
    if (index >= 0) {
        return target.document.keys[static_cast<std::size_t>(index)];
    }
    std::vector<RegistryKeyEntry>& keys = target.document.keys;
    std::size_t at = keys.size();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::wstring path = ToAsciiUpper(keys[k].path);
        if (path.size() > folded.size() && path.compare(0, folded.size(), folded) == 0 &&
            path[folded.size()] == L'\\') {
            at = k;
            break;
        }
    }
    RegistryKeyEntry added;
    added.path = target.spelling[folded];
    keys.insert(keys.begin() + static_cast<long>(at), added);
    IndexKeys(target);
    return keys[at];
}

// Keeps what a change of a hive store means the saved file to hold, for the save's read-back.
void RecordIntent(const OpenKey& open, const std::wstring& name, bool present, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) {
    static const std::wstring hiveRoot = ToAsciiUpper(MachineRoot + L"\\" + HiveRootName);
    std::wstring keyPath =
        open.path.size() > hiveRoot.size() ? open.path.substr(hiveRoot.size() + 1) : std::wstring();
    HiveValueIntent& intent = model.intents[{keyPath, ToAsciiUpper(name)}];
    intent.keyPath = keyPath;
    intent.name = name;
    intent.present = present;
    intent.type = present ? type : 0;
    intent.data = present ? data : std::vector<std::uint8_t>();
}

bool NameWritable(const std::wstring& name) {
    return name.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

// A change is refused at once when the store file could not take it, as Windows refuses a change
// to a key that may only be read.
bool StoreTakesChanges() {
    if (model.readOnly) {
        return FailWith(PlatformError::AccessDenied);
    }
    return true;
}

// Writes the model to the store file and records the file's identity, so that the layer's own
// write is not taken for a change made from outside. False, with the file untouched, on failure.
bool SaveModel() {
    const std::string& file = RegistryStoreFile();
    if (model.format == StoreFormat::Hive) {
        std::vector<HiveValueIntent> intents;
        intents.reserve(model.intents.size());
        for (const auto& intent : model.intents) {
            intents.push_back(intent.second);
        }
        if (!SaveHiveStore(model.hive, file, intents)) {
            return false;
        }
        model.intents.clear();
    } else if (!ReplaceHostFileWithBytes(file, FormatRegistryDocument(model.document))) {
        return false;
    }
    struct stat info;
    if (::stat(file.c_str(), &info) == 0) {
        model.identity = IdentityOf(info);
    } else {
        model.examined = false;
    }
    return true;
}

} // namespace

void UseRegistryStore(const std::string& file) {
    storeFile = file;
    ResetModel();
    openKeys.clear();
}

const std::string& RegistryStoreFile() {
    return storeFile;
}

bool CheckRegistryStore(std::wstring& problem) {
    problem.clear();
    if (Refresh()) {
        return true;
    }
    PlatformError error = LastPlatformError();
    if (!model.unreadable.empty()) {
        problem = model.unreadable;
    } else if (error == PlatformError::NotFound) {
        return true; // no store file: an empty registry, as every call will find
    } else {
        problem = L"The registry store " + WindowsPathOf(RegistryStoreFile()) +
                  L" cannot be read (" + PlatformErrorText(error) + L")" + LeftAsItIs +
                  L"make it a readable file, then run again.";
    }
    return FailWith(error);
}

bool FinishRegistryWork() {
    if (!model.changed) {
        return true;
    }
    if (FaultStops(FaultOperation::RegistrySave) || !SaveModel()) {
        // The changes are dropped: the store stays as it was, in the file and for later calls.
        PlatformError error = LastPlatformError();
        ResetModel();
        return FailWith(error);
    }
    model.changed = false;
    return true;
}

bool OpenRegistryKey(const std::wstring& path, RegistryKey& key) {
    key = RegistryKey();
    if (FaultStops(FaultOperation::RegistryOpen)) {
        return false;
    }
    if (!Refresh()) {
        return false;
    }
    std::wstring relative = path;
    while (!relative.empty() && relative.back() == L'\\') {
        relative.pop_back();
    }
    if ((!relative.empty() && relative[0] == L'\\') ||
        relative.find(L"\\\\") != std::wstring::npos) {
        return FailWith(PlatformError::NotFound);
    }
    std::wstring folded =
        ToAsciiUpper(relative.empty() ? MachineRoot : MachineRoot + L"\\" + relative);
    std::size_t node = 0;
    if (model.format == StoreFormat::Hive ? !FindHiveNode(folded, node)
                                          : model.spelling.find(folded) == model.spelling.end()) {
        return FailWith(PlatformError::NotFound);
    }
    std::size_t slot = 0;
    while (slot < openKeys.size() && !openKeys[slot].path.empty()) {
        ++slot;
    }
    if (slot == openKeys.size()) {
        openKeys.emplace_back();
    }
    openKeys[slot] = OpenKey();
    openKeys[slot].path = std::move(folded);
    if (!Resolve(openKeys[slot])) {
        PlatformError error = LastPlatformError();
        openKeys[slot] = OpenKey();
        return FailWith(error);
    }
    key.raw = static_cast<std::intptr_t>(slot);
    return true;
}

void CloseRegistryKey(RegistryKey key) {
    if (key.raw >= 0 && static_cast<std::size_t>(key.raw) < openKeys.size()) {
        openKeys[static_cast<std::size_t>(key.raw)] = OpenKey();
    }
}

bool QueryRegistryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                        std::uint32_t& type, std::vector<std::uint8_t>& data) {
    const OpenKey* open = KeyOf(key);
    if (open == nullptr) {
        return false;
    }
    if (model.format == StoreFormat::Hive) {
        if (open->node == 0) {
            return FailWith(PlatformError::NotFound);
        }
        return QueryHiveValue(model.hive, open->node, name, maxBytes, type, data);
    }
    long index = open->listing;
    if (index < 0) {
        return FailWith(PlatformError::NotFound);
    }
    const RegistryKeyEntry& entry = model.document.keys[static_cast<std::size_t>(index)];
    long found = FindValue(entry, name);
    if (found < 0) {
        return FailWith(PlatformError::NotFound);
    }
    const RegistryValueEntry& value = entry.values[static_cast<std::size_t>(found)];
    if (value.data.size() > maxBytes) {
        return FailWith(PlatformError::TooLong);
    }
    type = value.type;
    data = value.data;
    return true;
}

bool SetRegistryValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) {
    if (FaultStops(FaultOperation::RegistrySet)) {
        return false;
    }
    const OpenKey* open = KeyOf(key);
    if (open == nullptr) {
        return false;
    }
    if (!NameWritable(name)) {
        return FailWith(PlatformError::Other);
    }
    // A store that takes no changes refuses only a call that would change something.
    if (model.format == StoreFormat::Hive) {
        // HKEY_LOCAL_MACHINE itself is not in the hive: it holds no values here.
        if (open->node == 0) {
            return FailWith(PlatformError::AccessDenied);
        }
        std::uint32_t oldType = 0;
        std::vector<std::uint8_t> oldData;
        if (QueryHiveValue(model.hive, open->node, name, static_cast<std::size_t>(-1), oldType,
                           oldData) &&
            oldType == type && oldData == data) {
            return true; // nothing changes
        }
        if (!StoreTakesChanges() || !SetHiveValue(model.hive, open->node, name, type, data)) {
            return false;
        }
        RecordIntent(*open, name, true, type, data);
        model.changed = true;
        return true;
    }
    RegistryValueEntry value;
    value.name = name;
    value.type = type;
    value.data = data;
    long index = open->listing;
    if (index >= 0) {
        const RegistryKeyEntry& entry = model.document.keys[static_cast<std::size_t>(index)];
        long found = FindValue(entry, name);
        if (found >= 0 && entry.values[static_cast<std::size_t>(found)].type == type &&
            entry.values[static_cast<std::size_t>(found)].data == data) {
            return true; // nothing changes
        }
    }
    if (!StoreTakesChanges()) {
        return false;
    }
    if (index < 0) {
        // A key that was only implied is listed now.
        ListedKey(model, open->path).values.push_back(std::move(value));
        model.changed = true;
        return true;
    }
    RegistryKeyEntry& entry = model.document.keys[static_cast<std::size_t>(index)];
    long found = FindValue(entry, name);
    if (found < 0) {
        entry.values.push_back(std::move(value));
        model.changed = true;
        return true;
    }
    RegistryValueEntry& current = entry.values[static_cast<std::size_t>(found)];
    if (current.type == type && current.data == data) {
        return true; // nothing changes
    }
    value.name = current.name; // the value keeps the spelling of its name
    current = std::move(value);
    model.changed = true;
    return true;
}

bool DeleteRegistryValue(RegistryKey key, const std::wstring& name) {
    if (FaultStops(FaultOperation::RegistryDelete)) {
        return false;
    }
    const OpenKey* open = KeyOf(key);
    if (open == nullptr) {
        return false;
    }
    // A value that is not there is not found, whether or not the store takes changes.
    if (model.format == StoreFormat::Hive) {
        std::uint32_t oldType = 0;
        std::vector<std::uint8_t> oldData;
        if (open->node == 0 || !QueryHiveValue(model.hive, open->node, name,
                                               static_cast<std::size_t>(-1), oldType, oldData)) {
            return FailWith(PlatformError::NotFound);
        }
        if (!StoreTakesChanges() || !DeleteHiveValue(model.hive, open->node, name)) {
            return false;
        }
        RecordIntent(*open, name, false, 0, {});
        model.changed = true;
        return true;
    }
    long index = open->listing;
    if (index < 0) {
        return FailWith(PlatformError::NotFound);
    }
    std::vector<RegistryValueEntry>& values =
        model.document.keys[static_cast<std::size_t>(index)].values;
    long found = FindValue(model.document.keys[static_cast<std::size_t>(index)], name);
    if (found < 0) {
        return FailWith(PlatformError::NotFound);
    }
    if (!StoreTakesChanges()) {
        return false;
    }
    values.erase(values.begin() + found);
    model.changed = true;
    return true;
}

bool EnumRegistrySubKey(RegistryKey key, std::uint32_t index, std::wstring& name) {
    const OpenKey* open = KeyOf(key);
    if (open == nullptr) {
        return false;
    }
    if (model.format == StoreFormat::Hive) {
        if (open->children == nullptr || index >= open->children->size()) {
            return FailWith(PlatformError::NotFound);
        }
        name = (*open->children)[index].name;
        return true;
    }
    if (open->subkeys == nullptr || index >= open->subkeys->size()) {
        return FailWith(PlatformError::NotFound);
    }
    name = (*open->subkeys)[index];
    return true;
}
