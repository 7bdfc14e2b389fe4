// The registry below HKEY_LOCAL_MACHINE, kept in a store file: a .reg file standing for all of
// HKEY_LOCAL_MACHINE, or a regf hive standing for HKEY_LOCAL_MACHINE\SOFTWARE, told apart by the
// file's first bytes, each a KeyStore of its own (reg_file_store.cpp, hive_file_store.cpp). This
// file keeps what both share: the handles of open keys, the failure points, the store loaded once
// and again when the file changes while no change of this process waits to be saved, a store file
// without write permission refusing every change, and the one save when FinishRegistryWork says
// the run's registry work is done. A store that cannot be used is described by one log line
// (CheckRegistryStore) and never written.
#include "platform/posix/registry.h"

#include "platform/platform_error.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/file_metadata.h"
#include "platform/posix/folder_cache.h"
#include "platform/posix/hive_file_store.h"
#include "platform/posix/host_files.h"
#include "platform/posix/key_store.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"
#include "platform/posix/reg_file_store.h"
#include "platform/posix/registry_hive.h"

#include "platform/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct RegistryModel {
    bool examined = false;                           // the file was looked at with identity
    PlatformError problem = PlatformError::NotFound; // why the model cannot be used, or None
    FileIdentity identity;
    bool readOnly = false; // the store file has no write permission: changes are refused
    bool changed = false;  // holds changes that are not saved yet
    // Why a store file that exists cannot be read, one line for the log.
    std::wstring unreadable;
    std::unique_ptr<KeyStore> store; // null until the file is loaded
};

std::string storeFile; // the host path of the store (UseRegistryStore); empty: none
// The model lives as long as the process and is never destroyed: the exit does not walk a loaded
// store to free it.
RegistryModel& model = *new RegistryModel();
std::vector<std::wstring> openKeys; // the folded full path of each open key, by handle; empty: free

// Lets go of the model (and of its store); the next call loads the store file again.
void ResetModel() {
    model = RegistryModel();
}

// The first bytes of a host file (fewer when it is shorter), opened through the confined walk;
// false when it cannot be read.
bool ReadFileStart(const std::string& hostPath, char* bytes, std::size_t size, std::size_t& got) {
    int descriptor = OpenWalkedPath(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

// Loads the store file into model, as the store its first bytes name; sets model.problem.
void LoadStore(const std::string& file, const struct stat& info) {
    char start[4];
    std::size_t got = 0;
    if (S_ISDIR(info.st_mode)) {
        model.problem = PlatformError::AccessDenied;
        return;
    }
    if (!ReadFileStart(file, start, sizeof start, got)) {
        model.problem = LastPlatformError();
        model.examined = false; // try again on the next call
        return;
    }
    StoreOpening opening =
        LooksLikeHive(start, got) ? OpenHiveFileStore(file) : OpenRegFileStore(file);
    if (opening.store != nullptr) {
        model.problem = PlatformError::None;
        model.store = std::move(opening.store);
        return;
    }
    model.problem = LastPlatformError();
    model.unreadable = opening.unreadable;
    model.examined = !opening.readFailed;
}

// Whether the store file carries the NTFS read-only attribute (ntfs-3g shows it with every write
// bit): a store Windows would not write is not written.
bool StoreHasNtfsReadOnlyAttribute(const std::string& file) {
    std::string folder;
    std::string name;
    SplitHostPath(file, folder, name);
    int folderDescriptor = FolderDescriptor(folder);
    return folderDescriptor >= 0 && HasNtfsReadOnlyAttribute(folderDescriptor, name);
}

// Brings the model up to date with the file; false (with the reason) when it cannot be used.
// While changes wait to be saved, the model in memory is the store.
bool Refresh() {
    if (model.changed) {
        return true;
    }
    struct stat info;
    const std::string& file = RegistryStoreFile();
    if (file.empty() || !StatWalkedPath(file, info)) {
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
        model.readOnly = IsReadOnlyMode(info.st_mode) || StoreHasNtfsReadOnlyAttribute(file);
        LoadStore(file, info);
    }
    if (model.problem != PlatformError::None) {
        return FailWith(model.problem);
    }
    return true;
}

// The folded path of an open key, the store brought up to date with the file; null when the
// handle is not open or its key no longer exists.
const std::wstring* KeyOf(RegistryKey key) {
    if (key.raw < 0 || static_cast<std::size_t>(key.raw) >= openKeys.size() ||
        openKeys[static_cast<std::size_t>(key.raw)].empty()) {
        FailWith(PlatformError::Other);
        return nullptr;
    }
    if (!Refresh()) {
        return nullptr;
    }
    const std::wstring& path = openKeys[static_cast<std::size_t>(key.raw)];
    if (!model.store->HasKey(path)) {
        FailWith(PlatformError::NotFound);
        return nullptr;
    }
    return &path;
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
    if (!model.store->Save(file)) {
        return false;
    }
    struct stat info;
    if (StatWalkedPath(file, info)) {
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
                  L" cannot be read (" + PlatformErrorText(error) + L")" + StoreLeftAsItIs +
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
    std::wstring folded = relative.empty() ? std::wstring(FoldedMachineRoot)
                                           : FoldedMachineRoot + (L"\\" + ToAsciiUpper(relative));
    if (!model.store->HasKey(folded)) {
        return FailWith(PlatformError::NotFound);
    }
    std::size_t slot = 0;
    while (slot < openKeys.size() && !openKeys[slot].empty()) {
        ++slot;
    }
    if (slot == openKeys.size()) {
        openKeys.emplace_back();
    }
    openKeys[slot] = std::move(folded);
    key.raw = static_cast<std::intptr_t>(slot);
    return true;
}

void CloseRegistryKey(RegistryKey key) {
    if (key.raw >= 0 && static_cast<std::size_t>(key.raw) < openKeys.size()) {
        openKeys[static_cast<std::size_t>(key.raw)].clear();
    }
}

bool QueryRegistryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                        std::uint32_t& type, std::vector<std::uint8_t>& data) {
    const std::wstring* path = KeyOf(key);
    return path != nullptr && model.store->Query(*path, name, maxBytes, type, data);
}

bool SetRegistryValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) {
    if (FaultStops(FaultOperation::RegistrySet)) {
        return false;
    }
    const std::wstring* path = KeyOf(key);
    if (path == nullptr) {
        return false;
    }
    if (!NameWritable(name)) {
        return FailWith(PlatformError::Other);
    }
    // A store that takes no changes refuses only a call that would change something.
    if (model.store->Holds(*path, name, type, data)) {
        return true;
    }
    if (!StoreTakesChanges() || !model.store->Set(*path, name, type, data)) {
        return false;
    }
    model.changed = true;
    return true;
}

bool DeleteRegistryValue(RegistryKey key, const std::wstring& name) {
    if (FaultStops(FaultOperation::RegistryDelete)) {
        return false;
    }
    const std::wstring* path = KeyOf(key);
    if (path == nullptr) {
        return false;
    }
    // A value that is not there is not found, whether or not the store takes changes.
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (!model.store->Query(*path, name, static_cast<std::size_t>(-1), type, data)) {
        return FailWith(PlatformError::NotFound);
    }
    if (!StoreTakesChanges() || !model.store->Delete(*path, name)) {
        return false;
    }
    model.changed = true;
    return true;
}

bool EnumRegistrySubKey(RegistryKey key, std::uint32_t index, std::wstring& name) {
    const std::wstring* path = KeyOf(key);
    return path != nullptr && model.store->SubKey(*path, index, name);
}
