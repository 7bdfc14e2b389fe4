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
#include <sys/stat.h>

bool PathExists(const std::wstring& path) {
    struct stat info;
    std::string host;
    if (!StatWindowsPath(path, host, info)) {
        return host.empty() ? FailWith(PlatformError::NotFound) : FailWithErrno(errno);
    }
    return true;
}

bool IsFolder(const std::wstring& path) {
    struct stat info;
    std::string host;
    if (!StatWindowsPath(path, host, info)) {
        return host.empty() ? FailWith(PlatformError::NotFound) : FailWithErrno(errno);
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
    std::string host = HostPathOf(folder);
    DIR* listing = host.empty() ? nullptr : ::opendir(host.c_str());
    if (listing == nullptr) {
        FailWithErrno(host.empty() ? ENOENT : errno);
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

bool CreateOneFolder(const std::wstring& path) {
    std::string host = HostPathOf(path);
    if (host.empty()) {
        return FailWith(PlatformError::NotFound);
    }
    if (::mkdir(host.c_str(), 0777) != 0) {
        return FailWithErrno(errno);
    }
    return true;
}

bool CreateFolderTree(const std::wstring& path) {
    struct stat info;
    std::string host;
    if (StatWindowsPath(path, host, info)) {
        return FailWith(PlatformError::AlreadyExists);
    }
    if (host.empty()) {
        return FailWith(PlatformError::NotFound);
    }
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    if (::stat(host.c_str(), &info) == 0) {
        return FailWith(PlatformError::AlreadyExists); // a file named with a trailing separator
    }
    // Create every missing folder from the top down.
    for (std::size_t at = host.find('/', 1);; at = host.find('/', at + 1)) {
        std::string prefix = host.substr(0, at);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return FailWithErrno(errno);
        }
        if (at == std::string::npos) {
            break;
        }
    }
    if (::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FailWith(PlatformError::NotFound);
    }
    return true;
}
