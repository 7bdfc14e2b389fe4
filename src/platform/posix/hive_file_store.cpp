/*
 * Serves HKEY_LOCAL_MACHINE\SOFTWARE from an opened regf hive through the KeyStore interface, by
 * translating folded key paths into hive node numbers that the registry_hive calls take.
 * HKEY_LOCAL_MACHINE itself is node 0, kept by this class alone; its one child points at the
 * hive's root node. Every successful set or delete is also recorded as an intent, keyed by key
 * path and folded value name, and Save hands these intents to SaveHiveStore. OpenHiveFileStore
 * turns a hive that cannot be opened either into a plain read failure or into a log line naming
 * the damage.
 */
#include "platform/posix/hive_file_store.h"

#include "platform/platform_error.h"
#include "platform/posix/host_text.h"
#include "platform/posix/paths.h"
#include "platform/posix/registry_hive.h"
#include "platform/text.h"

#include <map>
#include <unordered_map>
#include <utility>

namespace {

const std::wstring HiveRootName = L"SOFTWARE"; // the key of HKEY_LOCAL_MACHINE a hive stands for
const wchar_t* const RestoreHive = L"restore the hive from a good copy.";

// A number with its thousands grouped, as the log shows sizes: 12,288.
std::wstring Grouped(std::uint64_t number) {
    std::wstring digits = std::to_wstring(number);
    // Commas are inserted from the right, so each insertion lies to the left of the positions
    // still to be visited. For example, 1234567 becomes 1234,567 at 4 and then 1,234,567 at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, L',');
    }
    return digits;
}

// The log line for a hive that cannot be used, by what is wrong with it.
std::wstring DamagedHiveLine(const std::string& file, const HiveFileCheck& check) {
    std::wstring hive = L"The registry hive " + WindowsPathOf(file);
    switch (check.damage) {
    case HiveDamage::None:
        break;
    case HiveDamage::CutShort:
        // A namedSize of 0 means the file could not even hold the base block, so there is no named
        // size to quote.
        return hive + L" is cut short (" + Grouped(check.fileSize) +
               (check.namedSize == 0
                    ? L" bytes; its base block alone takes 4,096)"
                    : L" bytes; its header names " + Grouped(check.namedSize) + L")") +
               StoreLeftAsItIs + RestoreHive;
    case HiveDamage::BadChecksum:
        return hive + L" has a damaged header (its checksum is wrong)" + StoreLeftAsItIs +
               RestoreHive;
    case HiveDamage::Unclosed: {
        std::wstring logs;
        for (const HiveLog& log : check.logs) {
            // Joins the logs as "NAME present, NAME missing", with no separator before the first.
            logs += (logs.empty() ? L"" : L", ") + WideFromHostBytes(log.name) +
                    (log.present ? L" present" : L" missing");
        }
        return hive + L" was not closed cleanly (sequence numbers " + Grouped(check.sequence1) +
               L" and " + Grouped(check.sequence2) +
               L"; its transaction logs hold changes this tool cannot apply: " + logs + L")" +
               StoreLeftAsItIs +
               L"load the hive once in Windows or with a tool that replays its logs, then run "
               L"again.";
    }
    case HiveDamage::BrokenBins:
        return hive + L" is damaged (no proper hive bin at byte " + Grouped(check.brokenAt) + L")" +
               StoreLeftAsItIs + RestoreHive;
    case HiveDamage::Refused:
        return hive + L" cannot be read (" + check.refusal + L")" + StoreLeftAsItIs +
               (check.outOfMemory ? L"free memory, then run again." : RestoreHive);
    }
    // Reached for None, whose case breaks out of the switch, and for any value outside the enum.
    return hive + L" cannot be read" + StoreLeftAsItIs + RestoreHive;
}

class HiveFileStore : public KeyStore {
  public:
    // Seeding node 0 under HKEY_LOCAL_MACHINE's folded path gives FindNode's recursion a place to
    // stop. The single child entry links the name SOFTWARE to the hive's root node.
    explicit HiveFileStore(HiveStore hive) : hive_(std::move(hive)) {
        nodes_[FoldedMachineRoot] = 0;
        machineChildren_.assign(1, HiveChild{HiveRootName, ToAsciiUpper(HiveRootName), hive_.root});
    }
    // Copying is deleted so that the hive is closed exactly once.
    ~HiveFileStore() override { CloseHiveStore(hive_); }
    HiveFileStore(const HiveFileStore&) = delete;
    HiveFileStore& operator=(const HiveFileStore&) = delete;

    bool HasKey(const std::wstring& folded) override {
        std::size_t node = 0;
        return FindNode(folded, node);
    }

    bool SubKey(const std::wstring& folded, std::uint32_t index, std::wstring& name) override {
        std::size_t node = 0;
        if (!FindNode(folded, node)) {
            return FailWith(PlatformError::NotFound);
        }
        const std::vector<HiveChild>* children = ChildrenOf(node);
        // A node whose children cannot be listed is treated like an index past the end.
        if (children == nullptr || index >= children->size()) {
            return FailWith(PlatformError::NotFound);
        }
        name = (*children)[index].name;
        return true;
    }

    bool Query(const std::wstring& folded, const std::wstring& name, std::size_t maxBytes,
               std::uint32_t& type, std::vector<std::uint8_t>& data) override {
        std::size_t node = 0;
        // HKEY_LOCAL_MACHINE itself is not in the hive: it holds no values here.
        if (!FindNode(folded, node) || node == 0) {
            return FailWith(PlatformError::NotFound);
        }
        return QueryHiveValue(hive_, node, name, maxBytes, type, data);
    }

    bool Holds(const std::wstring& folded, const std::wstring& name, std::uint32_t type,
               const std::vector<std::uint8_t>& data) override {
        std::uint32_t oldType = 0;
        std::vector<std::uint8_t> oldData;
        // Passing the largest size_t as the limit fetches the whole value for the comparison. A
        // missing key or value makes Query fail, so Holds is then false.
        return Query(folded, name, static_cast<std::size_t>(-1), oldType, oldData) &&
               oldType == type && oldData == data;
    }

    bool Set(const std::wstring& folded, const std::wstring& name, std::uint32_t type,
             const std::vector<std::uint8_t>& data) override {
        std::size_t node = 0;
        if (!FindNode(folded, node)) {
            return FailWith(PlatformError::NotFound);
        }
        // The key exists but cannot hold values, so the error is AccessDenied rather than
        // NotFound.
        if (node == 0) {
            return FailWith(PlatformError::AccessDenied);
        }
        if (!SetHiveValue(hive_, node, name, type, data)) {
            return false;
        }
        RecordIntent(folded, name, true, type, data);
        return true;
    }

    bool Delete(const std::wstring& folded, const std::wstring& name) override {
        std::size_t node = 0;
        std::uint32_t oldType = 0;
        std::vector<std::uint8_t> oldData;
        // The value is queried first, so deleting a value that is absent reports NotFound. The
        // intent is recorded only after DeleteHiveValue succeeds.
        if (!FindNode(folded, node) || node == 0 ||
            !QueryHiveValue(hive_, node, name, static_cast<std::size_t>(-1), oldType, oldData)) {
            return FailWith(PlatformError::NotFound);
        }
        if (!DeleteHiveValue(hive_, node, name)) {
            return false;
        }
        RecordIntent(folded, name, false, 0, {});
        return true;
    }

    // The hive is written where it was loaded from, through its folder's descriptor: the store
    // file registry.cpp names, walked once when it was loaded.
    bool Save(const std::string&) override {
        std::vector<HiveValueIntent> intents;
        intents.reserve(intents_.size());
        for (const auto& intent : intents_) {
            intents.push_back(intent.second);
        }
        // The intents are copied in the map's key order. They are cleared only after a successful
        // save, so a failed save keeps them for the next attempt.
        if (!SaveHiveStore(hive_, intents)) {
            return false;
        }
        intents_.clear();
        return true;
    }

  private:
    const std::vector<HiveChild>* ChildrenOf(std::size_t node) {
        return node == 0 ? &machineChildren_ : HiveChildren(hive_, node);
    }

    // The node of a key by its folded full path; false when it does not exist.
    bool FindNode(const std::wstring& folded, std::size_t& node) {
        // Only keys that were found are cached. A missing key is searched for again on every call.
        auto known = nodes_.find(folded);
        if (known != nodes_.end()) {
            node = known->second;
            return true;
        }
        std::size_t slash = folded.rfind(L'\\');
        std::size_t parent = 0;
        // The parent is resolved recursively up to a cached ancestor. An uncached path with no
        // backslash has no parent, so it is not found.
        if (slash == std::wstring::npos || !FindNode(folded.substr(0, slash), parent)) {
            return false;
        }
        const std::vector<HiveChild>* children = ChildrenOf(parent);
        if (children == nullptr) {
            return false;
        }
        std::wstring name = folded.substr(slash + 1);
        for (const HiveChild& child : *children) {
            // child.folded holds the ASCII-uppercased name, so folded must already be folded the
            // same way.
            if (child.folded == name) {
                nodes_[folded] = child.node;
                node = child.node;
                return true;
            }
        }
        return false;
    }

    // Keeps what a change means the saved file to hold, for the save's read-back: the key's path
    // below the hive's root and the value's folded name.
    void RecordIntent(const std::wstring& folded, const std::wstring& name, bool present,
                      std::uint32_t type, const std::vector<std::uint8_t>& data) {
        static const std::wstring hiveRoot =
            std::wstring(FoldedMachineRoot) + L"\\" + ToAsciiUpper(HiveRootName);
        // Strips the hive root and its backslash: root + "\MICROSOFT\X" gives "MICROSOFT\X". The
        // hive root itself gives the empty path.
        std::wstring keyPath =
            folded.size() > hiveRoot.size() ? folded.substr(hiveRoot.size() + 1) : std::wstring();
        // A later change to the same value replaces the earlier intent, so only the last set or
        // delete since the save is checked. A set followed by a delete expects the value to be
        // absent.
        HiveValueIntent& intent = intents_[{keyPath, ToAsciiUpper(name)}];
        intent.keyPath = keyPath;
        intent.name = name;
        intent.present = present;
        // A deleted value carries no type or data.
        intent.type = present ? type : 0;
        intent.data = present ? data : std::vector<std::uint8_t>();
    }

    HiveStore hive_;
    // The node of each key looked up so far, by its folded full path (0 for HKEY_LOCAL_MACHINE,
    // which the hive does not hold), and HKEY_LOCAL_MACHINE's one subkey.
    std::unordered_map<std::wstring, std::size_t> nodes_;
    std::vector<HiveChild> machineChildren_;
    // Each value set or deleted since the last save, as it is meant to read back.
    std::map<std::pair<std::wstring, std::wstring>, HiveValueIntent> intents_;
};

} // namespace

StoreOpening OpenHiveFileStore(const std::string& hostPath) {
    StoreOpening opening;
    // Without descriptor paths the hive is not opened at all. The failure is recorded as Other,
    // and the log line explains how to fix it.
    if (!DescriptorPathsAvailable()) {
        opening.unreadable = L"The registry hive " + WindowsPathOf(hostPath) +
                             L" cannot be opened (/proc/self/fd is missing: /proc is not "
                             L"mounted, and a hive is opened only through the file this tool "
                             L"checked, never again by its path)" +
                             StoreLeftAsItIs + L"mount /proc, then run again.";
        FailWith(PlatformError::Other);
        return opening;
    }
    HiveStore hive;
    HiveFileCheck check;
    if (OpenHiveStore(hostPath, hive, check)) {
        opening.store = std::make_unique<HiveFileStore>(std::move(hive));
    } else if (check.damage == HiveDamage::None) {
        opening.readFailed = true; // the file could not be read
    } else {
        opening.unreadable = DamagedHiveLine(hostPath, check);
    }
    return opening;
}
