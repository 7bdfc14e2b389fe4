// The walk of a path beneath a root folder, one component at a time, with the links it meets.
#include "platform/posix/image_walk.h"

#include "platform/posix/native_error.h"
#include "platform/text.h"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A component still to be looked up, and whether a link's target named it.
struct Pending {
    std::string name;
    bool fromLink = false;
};

std::string JoinHost(const std::string& folder, const std::string& name) {
    return (folder == "/") ? "/" + name : folder + "/" + name;
}

// The folder that holds the last component of path (an absolute path below its root).
std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Puts the components of text (separated by '/') in front of the pending ones, so that the first
// of them is looked up next. Empty components and "." name the folder they are in: dropped.
void PushComponents(const std::string& text, bool fromLink, std::vector<Pending>& pending) {
    std::vector<Pending> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t slash = text.find('/', at);
        std::size_t end = slash == std::string::npos ? text.size() : slash;
        std::string part = text.substr(at, end - at);
        if (!part.empty() && part != ".") {
            parts.push_back(Pending{part, fromLink});
        }
        if (slash == std::string::npos) {
            break;
        }
        at = slash + 1;
    }
    // pending is a stack: its last element is looked up next.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        pending.push_back(*part);
    }
}

bool ReadLinkText(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t count = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (count < 0) {
            return false;
        }
        if (static_cast<std::size_t>(count) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(count));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

ImageWalk Failed(PlatformError problem) {
    ImageWalk walk;
    walk.problem = problem;
    return walk;
}

// The walk's end when next and the pending components after it do not exist: the path as
// written from there on. A ".." after a missing folder leads nowhere.
ImageWalk Missing(const std::string& folder, const Pending& next, std::vector<Pending>& pending) {
    ImageWalk walk;
    walk.host = JoinHost(folder, next.name);
    walk.missingBehindLink = next.fromLink;
    while (!pending.empty()) {
        Pending part = pending.back();
        pending.pop_back();
        if (part.name == "..") {
            return Failed(PlatformError::NotFound);
        }
        walk.host = JoinHost(walk.host, part.name);
        walk.missingBehindLink = walk.missingBehindLink || part.fromLink;
    }
    return walk;
}

} // namespace

bool FindEntryIgnoringCase(const std::string& hostFolder, const std::string& name,
                           std::string& found) {
    DIR* folder = ::opendir(hostFolder.c_str());
    if (folder == nullptr) {
        return false;
    }
    bool any = false;
    while (struct dirent* entry = ::readdir(folder)) {
        std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == ".." || !EqualsIgnoreCase(candidate, name)) {
            continue;
        }
        if (!any || candidate < std::string_view(found)) {
            found.assign(candidate);
            any = true;
        }
    }
    ::closedir(folder);
    return any;
}

ImageWalk WalkBeneath(const std::string& root, const std::vector<std::string>& parts,
                      FinalLink final) {
    std::vector<Pending> pending;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!part->empty() && *part != ".") {
            pending.push_back(Pending{*part, false});
        }
    }
    std::string folder = root; // free of links, at or below root
    int linksFollowed = 0;
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        if (next.name == "..") {
            if (folder != root) {
                folder = ParentOf(folder);
            } else if (root != "/") {
                return Failed(PlatformError::LeadsOutside);
            }
            continue;
        }
        std::string candidate = JoinHost(folder, next.name);
        struct stat info;
        if (::lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return Failed(ErrorOfErrno(errno));
            }
            std::string found;
            if (!FindEntryIgnoringCase(folder, next.name, found)) {
                return Missing(folder, next, pending);
            }
            candidate = JoinHost(folder, found);
            if (::lstat(candidate.c_str(), &info) != 0) {
                return Failed(ErrorOfErrno(errno));
            }
        }
        bool last = pending.empty();
        if (S_ISLNK(info.st_mode)) {
            if (last && final == FinalLink::Keep) {
                ImageWalk walk;
                walk.host = candidate;
                walk.exists = true;
                return walk;
            }
            std::string target;
            if (++linksFollowed > MostLinksFollowed || !ReadLinkText(candidate, target) ||
                target.empty()) {
                return Failed(PlatformError::NotFound);
            }
            if (target[0] == '/') {
                folder = root; // the system installed beneath root sees its own root there
            }
            PushComponents(target, true, pending);
            continue;
        }
        if (!last && !S_ISDIR(info.st_mode)) {
            return Failed(PlatformError::NotFound);
        }
        folder = candidate;
    }
    ImageWalk walk;
    walk.host = folder;
    walk.exists = true;
    return walk;
}
