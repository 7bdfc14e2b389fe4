// Existence tests, folder listings with Windows wildcards, and folder creation.
#include "platform/name_matching.h"
#include "platform/path_split.h"
#include "platform/platform_error.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PathExists(const std::wstring& path) {
    struct stat info;
    std::string host;
    return StatWindowsPath(path, host, info);
}

bool IsFolder(const std::wstring& path) {
    struct stat info;
    std::string host;
    if (!StatWindowsPath(path, host, info)) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        return FailWith(PlatformError::NotFound);
    }
    return true;
}

std::vector<std::wstring> ListMatchingNames(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    // The folder ends with the last separator, or with the drive; without either it is the
    // current one.
    std::size_t nameStart = SplitPath(pattern).nameStart;
    std::wstring folder = nameStart == 0 ? std::wstring(L".") : pattern.substr(0, nameStart);
    std::wstring namePattern = pattern.substr(nameStart);
    if (namePattern.empty()) {
        FailWith(PlatformError::NotFound);
        return names;
    }
    // "*.*" stands for every name, with or without a dot, as on Windows.
    if (namePattern == L"*.*") {
        namePattern = L"*";
    }
    ImageWalk walk = ResolveWindowsPath(folder, FinalLink::Follow);
    if (walk.host.empty()) {
        FailWith(walk.problem);
        return names;
    }
    // The walk left no link on the path; one put there since is not followed.
    int descriptor = OpenWalkedPath(walk.host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (listing == nullptr) {
        FailWithErrno(errno);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return names;
    }
    while (struct dirent* entry = ::readdir(listing)) {
        std::string raw(entry->d_name);
        if (raw == "." || raw == "..") {
            continue;
        }
        std::wstring name = WideFromHostBytes(raw);
        if (MatchesWildcard(name, namePattern)) {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end(), ComesBeforeInListing);
    if (names.empty()) {
        FailWith(PlatformError::NotFound);
    }
    return names;
}

bool CreateFolderTree(const std::wstring& path) {
    ImageWalk walk = ResolveWindowsPath(path, FinalLink::Follow);
    if (walk.host.empty()) {
        return FailWith(walk.problem);
    }
    if (walk.exists) {
        return FailWith(PlatformError::AlreadyExists);
    }
    // Folders are made where the path was written, never where a dangling link points.
    if (walk.missingBehindLink) {
        return FailWith(PlatformError::NotFound);
    }
    std::string host = walk.host;
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    // Create every missing folder from the top down: the walk's path has no link up to the first
    // missing folder, and the folders made below it are new.
    for (std::size_t at = host.find('/', 1);; at = host.find('/', at + 1)) {
        std::string prefix = host.substr(0, at);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return FailWithErrno(errno);
        }
        if (at == std::string::npos) {
            break;
        }
    }
    struct stat info;
    if (::lstat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FailWith(PlatformError::NotFound);
    }
    return true;
}
