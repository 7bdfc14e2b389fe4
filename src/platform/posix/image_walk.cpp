// The walk of a path beneath a root folder, one component at a time, with the links it meets.
#include "platform/posix/image_walk.h"

#include "platform/posix/folder_cache.h"
#include "platform/posix/native_error.h"
#include "platform/text.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The text of the link name in the folder at host, read from the folder's descriptor.
bool ReadLinkText(const std::string& folder, const std::string& name, std::string& target) {
    int descriptor = FolderDescriptor(folder);
    if (descriptor < 0) {
        return false;
    }
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t count = ::readlinkat(descriptor, name.c_str(), buffer.data(), buffer.size());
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
        // Each name is looked up in the folder's descriptor, with what the run found there
        // before: one listing and one lstat() per entry.
        std::string name = next.name;
        struct stat info;
        if (!StatInFolder(folder, name, info)) {
            if (errno != ENOENT) {
                return Failed(ErrorOfErrno(errno));
            }
            if (!FindInFolder(folder, next.name, name)) {
                return Missing(folder, next, pending);
            }
            if (!StatInFolder(folder, name, info)) {
                return Failed(ErrorOfErrno(errno));
            }
        }
        std::string candidate = JoinHost(folder, name);
        bool last = pending.empty();
        if (S_ISLNK(info.st_mode)) {
            if (last && final == FinalLink::Keep) {
                ImageWalk walk;
                walk.host = candidate;
                walk.exists = true;
                return walk;
            }
            std::string target;
            if (++linksFollowed > MostLinksFollowed || !ReadLinkText(folder, name, target) ||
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
