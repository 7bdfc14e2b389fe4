// Host files as the stand-in layer's parts look at, read and write them.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

// Writes all size bytes to an open descriptor, going on after short writes and interruptions.
bool WriteAllToDescriptor(int descriptor, const char* data, std::size_t size);

// A file that has no write permission bit counts as read-only, for root as well: that is how a
// Windows read-only attribute looks on the host.
bool IsReadOnlyMode(mode_t mode);

// The whole content of a host file that a walk reached (opened with OpenWalkedPath); false when it
// cannot be read (a folder cannot, nor a link).
bool ReadWholeHostFile(const std::string& hostPath, std::string& bytes);

// The whole content behind an open descriptor, which is closed; false when it cannot be read.
bool ReadWholeDescriptor(int descriptor, std::string& bytes);

// What tells whether a file changed since it was read.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified = 0; // nanoseconds
    long long changed = 0;  // nanoseconds
};
FileIdentity IdentityOf(const struct stat& info);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);
