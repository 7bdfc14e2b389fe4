/*
 * Divides a path at a leading drive colon and at its last separator, and gives the
 * drive-and-folder prefix.
 */
#include "platform/path_split.h"

#include <algorithm>

PathSplit SplitPath(const std::wstring& path) {
    PathSplit split;
    split.driveEnd = (path.size() >= 2 && path[1] == L':') ? 2 : 0;
    std::size_t separator = path.find_last_of(L"\\/");
    split.nameStart = separator == std::wstring::npos ? split.driveEnd : separator + 1;
    std::size_t boundary = path.find_last_of(L"\\/:");
    split.leafStart = boundary == std::wstring::npos ? 0 : boundary + 1;
    return split;
}

std::wstring DriveAndFolderOf(const std::wstring& path) {
    PathSplit split = SplitPath(path);
    // The max keeps the drive in "\:x", whose separator precedes the colon, giving "\:".
    return path.substr(0, std::max(split.nameStart, split.driveEnd));
}
