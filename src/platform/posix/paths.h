// How the stand-in layer maps Windows paths onto the host: C:\ into the image folder, resolved
// beneath it so that no path of drive C: ever leads out of the image; Z:\ to the host's /; every
// component that does not exist with its exact spelling matched ignoring case.
#pragma once

#include "platform/posix/image_walk.h"

#include <string>
#include <sys/stat.h>

// Makes folder (a host path) drive C:, looking up its real path and opening it once for the
// walks beneath it.
void UseImageFolder(const std::string& folder);

// The absolute form of a host path, with "." and ".." and repeated slashes removed lexically.
std::string NormaliseHostPath(const std::string& path);

// Where a Windows path leads on the host. C:\ paths are walked beneath the image folder's real
// path (see WalkBeneath): a link with an absolute target is taken from the image's root, as the
// installed system sees it, and nothing outside the image is ever reached. Z:\ paths are walked
// beneath the host's /. A path without a drive is relative to the current directory. Other drives
// and UNC paths fail with NotFound. A trailing separator is kept on the host path, and a link
// before it is followed whatever final says.
ImageWalk ResolveWindowsPath(const std::wstring& windowsPath, FinalLink final);

// The host path of a Windows path, links followed (ResolveWindowsPath with Follow); the empty
// string when it cannot be resolved.
std::string HostPathOf(const std::wstring& windowsPath);

// The Windows path of a host path: C:\... inside the image, Z:\... elsewhere.
std::wstring WindowsPathOf(const std::string& hostPath);

// The host path of a Windows path, links followed, and the lstat() of what is there. False, with
// the platform error recorded, when nothing is there or the path cannot be resolved.
bool StatWindowsPath(const std::wstring& windowsPath, std::string& host, struct stat& info);

// The lstat() of a host path that ResolveWindowsPath gave, from its folder's descriptor and
// looked at once per run (folder_cache.h). False with errno set when nothing is there.
bool StatWalkedPath(const std::string& host, struct stat& info);

// Opens a host path that ResolveWindowsPath gave, with the flags of open(), from the descriptor
// of its folder kept since the walk, never following a link at its name: should a link be put on
// the path after the walk, it is not followed (a folder below the image's root is opened from
// its parent's descriptor, never through a link). -1, with errno set, on failure.
int OpenWalkedPath(const std::string& host, int flags, mode_t mode = 0666);
