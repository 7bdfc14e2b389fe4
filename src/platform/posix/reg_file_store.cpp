/*
 * Reads a file in "reg export" form into a RegistryDocument and serves it as a KeyStore through
 * RegFileStore. IndexKeys builds three maps keyed by the folded full path of every key that
 * exists: its spelling, its subkeys' names, and its listing's index in document_.keys. Queries go
 * through listing_ into the document. A Set on a key that is only implied first inserts a listing,
 * then rebuilds the maps. Save formats the whole document and replaces the host file with it.
 */
#include "platform/posix/reg_file_store.h"

#include "platform/platform_error.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/host_files.h"
#include "platform/posix/paths.h"
#include "platform/posix/registry_file.h"
#include "platform/text.h"

#include <unordered_map>
#include <utility>

namespace {

class RegFileStore : public KeyStore {
  public:
    // The maps are built before any call, since every method answers from them.
    explicit RegFileStore(RegistryDocument document) : document_(std::move(document)) {
        IndexKeys();
    }

    bool HasKey(const std::wstring& folded) override {
        return spelling_.find(folded) != spelling_.end();
    }

    // subkeys_ has an entry only for keys with children, so a key without one, or an index past
    // the last name, fails NotFound; an enumeration ends there.
    bool SubKey(const std::wstring& folded, std::uint32_t index, std::wstring& name) override {
        auto found = subkeys_.find(folded);
        if (!HasKey(folded) || found == subkeys_.end() || index >= found->second.size()) {
            return FailWith(PlatformError::NotFound);
        }
        name = found->second[index];
        return true;
    }

    bool Query(const std::wstring& folded, const std::wstring& name, std::size_t maxBytes,
               std::uint32_t& type, std::vector<std::uint8_t>& data) override {
        const RegistryValueEntry* value = FindValue(folded, name);
        if (value == nullptr) {
            return FailWith(PlatformError::NotFound);
        }
        // A value longer than maxBytes fails TooLong and leaves type and data as they were.
        if (value->data.size() > maxBytes) {
            return FailWith(PlatformError::TooLong);
        }
        type = value->type;
        data = value->data;
        return true;
    }

    bool Holds(const std::wstring& folded, const std::wstring& name, std::uint32_t type,
               const std::vector<std::uint8_t>& data) override {
        const RegistryValueEntry* value = FindValue(folded, name);
        // The name matches ignoring case, but the type and the bytes must be equal exactly.
        return value != nullptr && value->type == type && value->data == data;
    }

    bool Set(const std::wstring& folded, const std::wstring& name, std::uint32_t type,
             const std::vector<std::uint8_t>& data) override {
        RegistryValueEntry value;
        value.name = name;
        value.type = type;
        value.data = data;
        // A key that was only implied is listed now.
        RegistryKeyEntry& key = ListedKey(folded);
        // The lookup skips comment entries; a new name is appended after the key's existing
        // values.
        long found = IndexOfValue(key, name);
        if (found < 0) {
            key.values.push_back(std::move(value));
            return true;
        }
        RegistryValueEntry& current = key.values[static_cast<std::size_t>(found)];
        // For example, setting "PATH" where the file has "Path" replaces the data but writes
        // "Path" back.
        value.name = current.name; // the value keeps the spelling of its name
        current = std::move(value);
        return true;
    }

    bool Delete(const std::wstring& folded, const std::wstring& name) override {
        // An implied key has listing -1, so deleting from it fails NotFound, as it holds no
        // values.
        long listing = ListingOf(folded);
        if (listing < 0) {
            return FailWith(PlatformError::NotFound);
        }
        RegistryKeyEntry& key = document_.keys[static_cast<std::size_t>(listing)];
        long found = IndexOfValue(key, name);
        if (found < 0) {
            return FailWith(PlatformError::NotFound);
        }
        key.values.erase(key.values.begin() + found);
        return true;
    }

    bool Save(const std::string& hostPath) override {
        return ReplaceHostFileWithBytes(hostPath, FormatRegistryDocument(document_));
    }

  private:
    // By folded full path, for every key that exists (listed in the file, or implied as the
    // parent of a listed key): its spelling, its subkeys' names in file order, and the index of
    // its listing in document_.keys (-1 when only implied).
    void IndexKeys() {
        spelling_.clear();
        subkeys_.clear();
        listing_.clear();
        // The root is seeded as implied, so it exists even when the file lists no key.
        spelling_[FoldedMachineRoot] = FoldedMachineRoot;
        listing_[FoldedMachineRoot] = -1;
        for (std::size_t k = 0; k < document_.keys.size(); ++k) {
            const std::wstring& path = document_.keys[k].path;
            std::wstring folded = ToAsciiUpper(path);
            std::size_t end = 0;
            std::wstring parent;
            for (;;) {
                // For "HKLM\SW\X" the prefixes are "HKLM", "HKLM\SW", then the whole path once
                // find gives npos; substr up to npos takes the rest.
                end = path.find(L'\\', end + (end == 0 ? 0 : 1));
                std::wstring prefix = folded.substr(0, end);
                // Only the first sighting of a prefix records its spelling and adds its name to
                // the parent's subkeys, so a key listed twice appears once among its parent's
                // subkeys.
                if (spelling_.find(prefix) == spelling_.end()) {
                    spelling_[prefix] = path.substr(0, end);
                    listing_[prefix] = -1;
                    if (!parent.empty()) {
                        std::size_t nameStart = parent.size() + 1;
                        // For the last component end is npos, so end - nameStart is huge and
                        // substr takes the rest of the path.
                        subkeys_[parent].push_back(path.substr(nameStart, end - nameStart));
                    }
                }
                if (end == std::wstring::npos) {
                    break;
                }
                parent = prefix;
            }
            // Assigned after every listing, so a key listed twice is looked up in its last
            // listing.
            listing_[folded] = static_cast<long>(k);
        }
    }

    long ListingOf(const std::wstring& folded) const {
        auto found = listing_.find(folded);
        return found == listing_.end() ? -1 : found->second;
    }

    static long IndexOfValue(const RegistryKeyEntry& key, const std::wstring& name) {
        for (std::size_t v = 0; v < key.values.size(); ++v) {
            // Comment lines kept in a key's values are never matched as values.
            if (!key.values[v].comment && EqualsIgnoreCase(key.values[v].name, name)) {
                return static_cast<long>(v);
            }
        }
        return -1;
    }

    const RegistryValueEntry* FindValue(const std::wstring& folded, const std::wstring& name) {
        long listing = ListingOf(folded);
        if (listing < 0) {
            return nullptr;
        }
        const RegistryKeyEntry& key = document_.keys[static_cast<std::size_t>(listing)];
        long found = IndexOfValue(key, name);
        return found < 0 ? nullptr : &key.values[static_cast<std::size_t>(found)];
    }

    // The listing of the key, added when the key was only implied: placed before the first of
    // its subkeys that is listed, so that parents stay ahead of their children.
    RegistryKeyEntry& ListedKey(const std::wstring& folded) {
        long index = ListingOf(folded);
        if (index >= 0) {
            return document_.keys[static_cast<std::size_t>(index)];
        }
        std::vector<RegistryKeyEntry>& keys = document_.keys;
        std::size_t at = keys.size();
        // For example, adding "HKLM\SW" goes before the first listed key whose folded path begins
        // "HKLM\SW\"; with none, it is appended at the end.
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::wstring path = ToAsciiUpper(keys[k].path);
            if (path.size() > folded.size() && path.compare(0, folded.size(), folded) == 0 &&
                path[folded.size()] == L'\\') {
                at = k;
                break;
            }
        }
        RegistryKeyEntry added;
        // The added listing takes the spelling recorded when the prefix was first seen.
        added.path = spelling_[folded];
        keys.insert(keys.begin() + static_cast<long>(at), added);
        // The insert shifted every later index in listing_, so the maps are rebuilt before
        // keys[at] is returned.
        IndexKeys();
        return keys[at];
    }

    RegistryDocument document_;
    std::unordered_map<std::wstring, std::wstring> spelling_;
    std::unordered_map<std::wstring, std::vector<std::wstring>> subkeys_;
    std::unordered_map<std::wstring, long> listing_;
};

} // namespace

StoreOpening OpenRegFileStore(const std::string& hostPath) {
    StoreOpening opening;
    std::string bytes;
    RegistryDocument document;
    // readFailed without a message tells the caller the file itself could not be read, apart from
    // a file read but not understood.
    if (!ReadWholeHostFile(hostPath, bytes)) {
        opening.readFailed = true;
    } else if (!ParseRegistryDocument(bytes, document)) {
        // The message names the file by its Windows path, so the log shows the path as the program
        // sees it.
        FailWith(PlatformError::BadFormat);
        opening.unreadable = L"The registry file " + WindowsPathOf(hostPath) +
                             L" cannot be read (it is not a registry export this tool reads)" +
                             StoreLeftAsItIs + L"restore it from a good copy or export it again.";
    } else {
        opening.store = std::make_unique<RegFileStore>(std::move(document));
    }
    return opening;
}
