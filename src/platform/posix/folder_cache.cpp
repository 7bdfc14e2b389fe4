// The run's folders, each opened once, with one listing each and the lstat() of every entry
// looked at.
#include "platform/posix/folder_cache.h"

#include "platform/text.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Entry {
    bool looked = false; // info holds the entry's lstat()
    struct stat info = {};
    int append = -1; // kept open for appending, or -1
};

struct Folder {
    int descriptor = -1;
    bool listed = false;
    std::unordered_set<std::string> names;                 // the listing
    std::unordered_map<std::string, std::string> byFolded; // folded name: first name in order
    std::unordered_map<std::string, Entry> entries;        // by name, each looked at once
};

struct Roots {
    std::unordered_map<std::string, Folder> folders; // by host path
    std::unordered_set<std::string> roots;           // adopted roots
    // What was found is used again only for a run that keeps it (KeepImageLookupsForTheRun);
    // otherwise every lookup asks again, still from the folders' descriptors.
    bool trusted = false;
};
// Lives as long as the process and is never destroyed: the exit does not free what a run found.
Roots& kept = *new Roots();

// Descriptors of folders opened again while not trusted, closed some calls later: a caller may
// still hold one it was given for the call under way.
std::vector<int> retired;

void Retire(int descriptor) {
    retired.push_back(descriptor);
    if (retired.size() > 32) {
        ::close(retired.front());
        retired.erase(retired.begin());
    }
}

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        c = FoldAsciiUpper(c);
    }
    return folded;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Below(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return path.size() > 1 && path[0] == '/';
    }
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

void CloseEntry(Entry& entry) {
    if (entry.append >= 0) {
        ::close(entry.append);
        entry.append = -1;
    }
}

void CloseFolder(Folder& folder) {
    for (auto& entry : folder.entries) {
        CloseEntry(entry.second);
    }
    if (folder.descriptor >= 0) {
        ::close(folder.descriptor);
    }
}

// The adopted root the folder lies at or below, if any.
bool UnderRoot(const std::string& host) {
    for (const std::string& root : kept.roots) {
        if (host == root || Below(host, root)) {
            return true;
        }
    }
    return false;
}

void AddName(Folder& folder, const std::string& name) {
    if (!folder.listed || !folder.names.insert(name).second) {
        return;
    }
    auto found = folder.byFolded.find(Folded(name));
    if (found == folder.byFolded.end()) {
        folder.byFolded.emplace(Folded(name), name);
    } else if (name < found->second) {
        found->second = name;
    }
}

void RemoveName(Folder& folder, const std::string& name) {
    if (!folder.listed || folder.names.erase(name) == 0) {
        return;
    }
    std::string folded = Folded(name);
    folder.byFolded.erase(folded);
    // Another name of the same letters, if any, is now the one a lookup ignoring case finds.
    for (const std::string& other : folder.names) {
        if (Folded(other) != folded) {
            continue;
        }
        auto found = folder.byFolded.find(folded);
        if (found == folder.byFolded.end() || other < found->second) {
            folder.byFolded[folded] = other;
        }
    }
}

// The folder's listing, read once from its descriptor.
Folder* Listed(const std::string& host) {
    int descriptor = FolderDescriptor(host);
    if (descriptor < 0) {
        return nullptr;
    }
    Folder& folder = kept.folders[host];
    if (folder.listed && kept.trusted) {
        return &folder;
    }
    folder.listed = false;
    int copy = ::dup(descriptor);
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
        int error = errno;
        if (copy >= 0) {
            ::close(copy);
        }
        errno = error;
        return nullptr;
    }
    ::rewinddir(listing); // the copy shares its position with the kept descriptor
    folder.listed = true;
    folder.names.clear();
    folder.byFolded.clear();
    while (struct dirent* entry = ::readdir(listing)) {
        std::string name(entry->d_name);
        if (name != "." && name != "..") {
            AddName(folder, name);
        }
    }
    ::closedir(listing);
    return &folder;
}

} // namespace

void SplitHostPath(const std::string& host, std::string& folder, std::string& name) {
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = host;
        return;
    }
    folder = slash == 0 ? std::string("/") : host.substr(0, slash);
    name = host.substr(slash + 1);
}

void ForgetImageLookups() {
    // The roots stay open, with nothing found in them kept: every other folder goes.
    for (auto at = kept.folders.begin(); at != kept.folders.end();) {
        if (kept.roots.count(at->first) != 0) {
            int descriptor = at->second.descriptor;
            at->second.descriptor = -1;
            CloseFolder(at->second);
            at->second = Folder();
            at->second.descriptor = descriptor;
            ++at;
        } else {
            CloseFolder(at->second);
            at = kept.folders.erase(at);
        }
    }
    for (int old : retired) {
        ::close(old);
    }
    retired.clear();
}

void KeepImageLookupsForTheRun() {
    kept.trusted = true;
}

void AdoptRootFolder(const std::string& host, int descriptor) {
    for (auto& folder : kept.folders) {
        CloseFolder(folder.second);
    }
    kept = Roots();
    for (int old : retired) {
        ::close(old);
    }
    retired.clear();
    if (descriptor < 0) {
        return;
    }
    kept.folders[host].descriptor = descriptor;
    kept.roots.insert(host);
}

int FolderDescriptor(const std::string& host) {
    auto found = kept.folders.find(host);
    if (found != kept.folders.end() && found->second.descriptor >= 0) {
        if (kept.trusted || kept.roots.count(host) != 0) {
            return found->second.descriptor;
        }
        // Not trusted: the folder at this path now may be another; it is opened again.
        Retire(found->second.descriptor);
        found->second.descriptor = -1;
    }
    int descriptor = -1;
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (UnderRoot(host)) {
        // Each folder below a root is reached from its parent's descriptor, never through a
        // link: the path cannot be redirected after the walk that found it.
        std::string parent;
        std::string name;
        SplitHostPath(host, parent, name);
        int above = FolderDescriptor(parent);
        if (above < 0) {
            return -1;
        }
        do {
            descriptor = ::openat(above, name.c_str(), Flags | O_NOFOLLOW);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0 && errno == EACCES) {
            // A folder that may not be listed can still be looked in.
            descriptor =
                ::openat(above, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    } else {
        // A host path outside every root (the host's own paths) is the host's to resolve.
        descriptor = ::open(host.c_str(), Flags);
        if (descriptor < 0 && errno == EACCES) {
            descriptor = ::open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
    }
    if (descriptor < 0) {
        return -1;
    }
    kept.folders[host].descriptor = descriptor;
    return descriptor;
}

bool StatInFolder(const std::string& folder, const std::string& name, struct stat& info) {
    int descriptor = FolderDescriptor(folder);
    if (descriptor < 0) {
        return false;
    }
    Folder& cached = kept.folders[folder];
    auto found = cached.entries.find(name);
    if (kept.trusted && found != cached.entries.end() && found->second.looked) {
        info = found->second.info;
        return true;
    }
    // A name the folder's listing lacks is not there: no need to ask.
    if (kept.trusted && cached.listed && cached.names.find(name) == cached.names.end()) {
        errno = ENOENT;
        return false;
    }
    if (::fstatat(descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    Entry& entry = cached.entries[name];
    entry.looked = true;
    entry.info = info;
    return true;
}

bool FindInFolder(const std::string& folder, const std::string& name, std::string& found) {
    Folder* listed = Listed(folder);
    if (listed == nullptr) {
        return false;
    }
    auto match = listed->byFolded.find(Folded(name));
    if (match == listed->byFolded.end()) {
        return false;
    }
    found = match->second;
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    Folder* listed = Listed(folder);
    if (listed == nullptr) {
        return false;
    }
    names.assign(listed->names.begin(), listed->names.end());
    return true;
}

void NoteEntryChanged(const std::string& folder, const std::string& name) {
    auto found = kept.folders.find(folder);
    if (found == kept.folders.end()) {
        return;
    }
    auto entry = found->second.entries.find(name);
    if (entry != found->second.entries.end()) {
        entry->second.looked = false;
    }
    AddName(found->second, name);
}

void NoteEntryRemoved(const std::string& folder, const std::string& name) {
    auto found = kept.folders.find(folder);
    if (found != kept.folders.end()) {
        auto entry = found->second.entries.find(name);
        if (entry != found->second.entries.end()) {
            CloseEntry(entry->second);
            found->second.entries.erase(entry);
        }
        RemoveName(found->second, name);
    }
    std::string host = JoinHost(folder, name);
    for (auto at = kept.folders.begin(); at != kept.folders.end();) {
        if ((at->first == host || Below(at->first, host)) && kept.roots.count(at->first) == 0) {
            CloseFolder(at->second);
            at = kept.folders.erase(at);
        } else {
            ++at;
        }
    }
}

int KeptAppendDescriptor(const std::string& host) {
    std::string folder;
    std::string name;
    SplitHostPath(host, folder, name);
    auto found = kept.folders.find(folder);
    if (found == kept.folders.end()) {
        return -1;
    }
    auto entry = found->second.entries.find(name);
    if (!kept.trusted || entry == found->second.entries.end() || entry->second.append < 0) {
        return -1;
    }
    entry->second.looked = false; // the append changes its size and times
    return entry->second.append;
}

void KeepAppendDescriptor(const std::string& host, int descriptor) {
    if (!kept.trusted) {
        return;
    }
    std::string folder;
    std::string name;
    SplitHostPath(host, folder, name);
    auto found = kept.folders.find(folder);
    if (found == kept.folders.end()) {
        return;
    }
    Entry& entry = found->second.entries[name];
    CloseEntry(entry);
    entry.append = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}
