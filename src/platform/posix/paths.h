// How the stand-in layer maps Windows paths onto the host: C:\ into the image folder, Z:\ to the
// host's /, every component that does not exist with its exact spelling matched ignoring case.
#pragma once

#include <string>
#include <sys/stat.h>

// The host path of a Windows path: C:\ into the image, Z:\ to the host's /, a path without a
// drive relative to the current directory; every component that does not exist with its exact
// spelling is matched ignoring case. Other drives and UNC paths give the empty string.
std::string HostPathOf(const std::wstring& windowsPath);

// The Windows path of a host path: C:\... inside the image, Z:\... elsewhere.
std::wstring WindowsPathOf(const std::string& hostPath);

// The host path of a Windows path (as HostPathOf gives it) and the stat() of what is there. One
// system call when the path exists with its exact spelling. False, with errno set, when nothing
// is there.
bool StatWindowsPath(const std::wstring& windowsPath, std::string& host, struct stat& info);

// The host path of a Windows path with every component spelled as written, without looking at
// the disk: the path HostPathOf gives whenever it exists as written. Empty when it names nothing.
std::string ExactHostPathOf(const std::wstring& windowsPath);

// The name of the entry of host folder that equals name ignoring ASCII case (the first in byte
// order when several do); false when there is none or the folder cannot be read.
bool FindEntryIgnoringCase(const std::string& hostFolder, const std::string& name,
                           std::string& found);
