// The image folder that stands for drive C:, and the mapping between Windows paths and host
// paths.
#include "platform/posix/paths.h"

#include "platform/platform_error.h"
#include "platform/posix/folder_cache.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::string imageFolder;     // absolute and normalised, as the settings name it
std::string imageRealFolder; // the same with symbolic links resolved (empty when it has none)
std::string imageRoot;       // the root of every walk on drive C: the real path of the image

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return buffer.data();
        }
        if (errno != ERANGE) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string RealFolder(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return std::string();
    }
    std::string result(real);
    std::free(real);
    return result;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The rest of host path below root ("" for root itself), or false when it lies elsewhere.
bool RelativeBelow(const std::string& path, const std::string& root, std::string& rest) {
    if (root.empty()) {
        return false;
    }
    if (root == "/") {
        rest = path.substr(1);
        return true;
    }
    if (path == root) {
        rest.clear();
        return true;
    }
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/') {
        rest = path.substr(root.size() + 1);
        return true;
    }
    return false;
}

} // namespace

std::string NormaliseHostPath(const std::string& path) {
    std::string full = (!path.empty() && path[0] == '/') ? path : CurrentFolder() + "/" + path;
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = (slash == std::string_view::npos) ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result.empty() ? "/" : result;
}

void UseImageFolder(const std::string& folder) {
    imageFolder = NormaliseHostPath(folder);
    imageRealFolder = RealFolder(imageFolder);
    // Every walk on drive C: starts from the image's real path, looked up once here.
    imageRoot = imageRealFolder.empty() ? imageFolder : imageRealFolder;
    if (imageRealFolder == imageFolder) {
        imageRealFolder.clear();
    }
    // A new image: nothing found in another is kept. The root is opened once; every folder
    // below it is opened from it (folder_cache.h).
    AdoptRootFolder(imageRoot, ::open(imageRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// A Windows path taken apart: the host folder of its drive and its components below it, with
// "." and ".." already applied.
struct WindowsPathParts {
    std::string root;
    std::vector<std::wstring> parts;
    bool trailingSeparator = false;
};

// False when the path names nothing on the host (other drives, UNC paths, embedded nulls).
bool SplitWindowsPath(const std::wstring& windowsPath, WindowsPathParts& split) {
    if (windowsPath.empty() || windowsPath.find(L'\0') != std::wstring::npos) {
        return false;
    }
    if (windowsPath.size() >= 2 && IsSeparator(windowsPath[0]) && IsSeparator(windowsPath[1])) {
        return false; // UNC paths and device paths name nothing here
    }
    std::wstring absolute;
    if (windowsPath.size() >= 2 && IsDriveLetter(windowsPath[0]) && windowsPath[1] == L':') {
        // "C:name" (relative to the drive's current folder) is taken from the drive's root.
        absolute = windowsPath.substr(0, 2) + L"\\" + windowsPath.substr(2);
    } else {
        std::wstring current = WindowsPathOf(CurrentFolder());
        if (IsSeparator(windowsPath[0])) {
            absolute = current.substr(0, 2) + windowsPath;
        } else {
            absolute = current + L"\\" + windowsPath;
        }
    }
    wchar_t drive = FoldAsciiUpper(absolute[0]);
    if (drive == L'C') {
        split.root = imageRoot;
    } else if (drive == L'Z') {
        split.root = "/";
    }
    if (split.root.empty()) {
        return false;
    }

    std::size_t at = 2;
    while (at < absolute.size()) {
        std::size_t end = at;
        while (end < absolute.size() && !IsSeparator(absolute[end])) {
            ++end;
        }
        std::wstring part = absolute.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == L".") {
            continue;
        }
        if (part == L"..") {
            if (!split.parts.empty()) {
                split.parts.pop_back();
            }
            continue;
        }
        split.parts.push_back(part);
    }
    split.trailingSeparator = !split.parts.empty() && IsSeparator(windowsPath.back());
    return true;
}

} // namespace

ImageWalk ResolveWindowsPath(const std::wstring& windowsPath, FinalLink final) {
    WindowsPathParts split;
    if (!SplitWindowsPath(windowsPath, split)) {
        ImageWalk nowhere;
        nowhere.problem = PlatformError::NotFound;
        return nowhere;
    }
    std::vector<std::string> parts;
    parts.reserve(split.parts.size());
    for (const std::wstring& part : split.parts) {
        parts.push_back(Utf8FromWide(part));
    }
    // A trailing separator names the folder a link there leads to, as on Windows; the host path
    // then holds no link at all, so that no call made with it follows one.
    ImageWalk walk =
        WalkBeneath(split.root, parts, split.trailingSeparator ? FinalLink::Follow : final);
    if (split.trailingSeparator && !walk.host.empty()) {
        walk.host += '/';
    }
    return walk;
}

std::string HostPathOf(const std::wstring& windowsPath) {
    return ResolveWindowsPath(windowsPath, FinalLink::Follow).host;
}

bool StatWindowsPath(const std::wstring& windowsPath, std::string& host, struct stat& info) {
    ImageWalk walk = ResolveWindowsPath(windowsPath, FinalLink::Follow);
    host = walk.host;
    if (host.empty()) {
        return FailWith(walk.problem);
    }
    if (!walk.exists) {
        return FailWith(PlatformError::NotFound);
    }
    // The walk leaves no link on the path: what is there is looked at without following one.
    if (!StatWalkedPath(host, info)) {
        return FailWithErrno(errno);
    }
    return true;
}

bool StatWalkedPath(const std::string& host, struct stat& info) {
    std::string trimmed = host;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    if (trimmed == "/") {
        int descriptor = FolderDescriptor(trimmed);
        return descriptor >= 0 && ::fstat(descriptor, &info) == 0;
    }
    std::string folder;
    std::string name;
    SplitHostPath(trimmed, folder, name);
    return StatInFolder(folder, name, info);
}

std::wstring WindowsPathOf(const std::string& hostPath) {
    std::string path = NormaliseHostPath(hostPath);
    std::string rest;
    std::wstring windows;
    if (RelativeBelow(path, imageFolder, rest) || RelativeBelow(path, imageRealFolder, rest)) {
        windows = L"C:\\" + WideFromHostBytes(rest);
    } else {
        windows = L"Z:\\" + WideFromHostBytes(path.substr(1));
    }
    for (wchar_t& c : windows) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return windows;
}

int OpenWalkedPath(const std::string& host, int flags, mode_t mode) {
    std::string trimmed = host;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    std::string folder;
    std::string name;
    SplitHostPath(trimmed, folder, name);
    int descriptor = name.empty() ? -1 : FolderDescriptor(folder);
    if (descriptor < 0) {
        if (name.empty()) {
            errno = ENOENT;
        }
        return -1;
    }
    // From the folder's descriptor, and never through a link at the name: nothing put on the
    // path since the walk can lead elsewhere.
    int opened;
    do {
        opened = ::openat(descriptor, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0 && (flags & O_CREAT) != 0) {
        NoteEntryChanged(folder, name);
    }
    return opened;
}
