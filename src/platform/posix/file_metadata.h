// What the host's file system keeps about a file besides its bytes, read from a file about to be
// replaced and given to the new file that takes its place.
//
// On an NTFS volume mounted with ntfs-3g a file's security descriptor, its DOS attributes and its
// creation time are extended attributes that the file system does not list (system.ntfs_acl,
// system.ntfs_attrib, system.ntfs_crtime) and its named streams are listed ones (user.<stream>).
// Other file systems list everything they keep: user.*, security.*, trusted.* and the POSIX
// access control lists. A replacement that dropped any of them would widen who may read the file
// (the answer file holds passwords) or lose what Windows keeps about it, so each is read from the
// old file, given to the new one, and read back; what cannot be given stops the replacement.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

struct ExtendedAttribute {
    std::string name;
    std::string value;
};

// What is kept of a file: owner and mode, and the extended attributes in the order given.
struct FileMetadata {
    bool present = false; // there was a file to read it from
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    // Given before the new file holds any byte, so that it is never more open than the old one:
    // the security descriptor, the security labels and access control lists.
    std::vector<ExtendedAttribute> security;
    // Given once the bytes are written, which change some of them: the NTFS attributes and
    // creation time, named streams and the other extended attributes.
    std::vector<ExtendedAttribute> rest;
};

// Which part of a file's metadata a replacement takes from the file it reads it from.
enum class MetadataPart {
    Everything,    // the file replaced: all of it
    SecurityAlone, // another file whose copy the new file is: owner, mode, security, attributes
};

// The NTFS attribute bits this layer looks at (system.ntfs_attrib).
constexpr std::uint32_t NtfsReadOnly = 0x1;
constexpr std::uint32_t NtfsEncrypted = 0x4000;

// Reads the metadata of the file name in the folder open at folder (info is its lstat()). False,
// with MetadataNotKept naming what, when an extended attribute the file has cannot be read, or
// the file is encrypted the NTFS way (its bytes as read are not its content).
bool ReadFileMetadata(int folder, const std::string& name, const struct stat& info,
                      MetadataPart part, FileMetadata& kept);

// Gives the new file open at descriptor the owner, mode and security of kept; to be called before
// anything is written to it. False with MetadataNotKept naming what could not be given.
bool GiveSecurity(int descriptor, const FileMetadata& kept);
// Gives the rest of kept, once the file's bytes are written and flushed, then reads back every
// attribute given. False with MetadataNotKept naming what could not be given or read back.
bool GiveRemainingMetadata(int descriptor, const FileMetadata& kept);

// True when the file name in the folder open at folder carries the NTFS read-only attribute
// (ntfs-3g shows every file with mode 0777 and lets root write a read-only one; Windows does not).
bool HasNtfsReadOnlyAttribute(int folder, const std::string& name);
// The same for a file open at descriptor.
bool DescriptorHasNtfsReadOnlyAttribute(int descriptor);
