// Existence tests, folder listings with Windows wildcards, and folder creation.
#include "platform/name_matching.h"
#include "platform/path_split.h"
#include "platform/platform_error.h"
#include "platform/posix/folder_cache.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/posix/paths.h"

#include <algorithm>
#include <cerrno>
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
    // The folder's one listing, read from its descriptor: a link put on the path since the walk
    // is not followed.
    std::string host = walk.host;
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    std::vector<std::string> entries;
    if (!ListFolder(host, entries)) {
        FailWithErrno(errno);
        return names;
    }
    for (const std::string& raw : entries) {
        std::wstring name = WideFromHostBytes(raw);
        if (MatchesWildcard(name, namePattern)) {
            names.push_back(name);
        }
    }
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
    // The deepest folder of the path that exists, then every missing folder below it made from
    // the top down, each from its parent's descriptor: the walk's path has no link up to the
    // first missing folder, and the folders made below it are new.
    std::vector<std::string> missing;
    std::string folder = host;
    struct stat info;
    while (!StatWalkedPath(folder, info)) {
        std::string parent;
        std::string name;
        SplitHostPath(folder, parent, name);
        if (errno != ENOENT || name.empty()) {
            return FailWithErrno(errno);
        }
        missing.push_back(name);
        folder = parent;
    }
    if (!S_ISDIR(info.st_mode)) {
        return FailWith(PlatformError::NotFound);
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        int descriptor = FolderDescriptor(folder);
        if (descriptor < 0 ||
            (::mkdirat(descriptor, name->c_str(), 0777) != 0 && errno != EEXIST)) {
            return FailWithErrno(errno);
        }
        NoteEntryChanged(folder, *name);
        folder = (folder == "/" ? "" : folder) + "/" + *name;
        if (!StatWalkedPath(folder, info) || !S_ISDIR(info.st_mode)) {
            return FailWith(PlatformError::NotFound);
        }
    }
    return true;
}
