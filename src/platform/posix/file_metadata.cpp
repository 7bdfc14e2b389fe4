// What the host's file system keeps about a file besides its bytes, carried from a replaced file
// to the new file that takes its place.
#include "platform/posix/file_metadata.h"

#include "platform/platform_error.h"
#include "platform/posix/host_text.h"
#include "platform/posix/native_error.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// ntfs-3g's attributes that it does not list: the security descriptor, the DOS attributes and
// the creation time, each in the byte order of the host.
const char* const NtfsSecurityDescriptor = "system.ntfs_acl";
const char* const NtfsAttributes = "system.ntfs_attrib";
const char* const NtfsCreationTime = "system.ntfs_crtime";

constexpr std::uint32_t NtfsSparse = 0x200;
constexpr std::uint32_t NtfsCompressed = 0x800;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// What a person calls the attribute, for the line that says it could not be kept.
std::wstring DescriptionOf(const std::string& name) {
    std::wstring shown = WideFromHostBytes(name);
    if (name == NtfsSecurityDescriptor) {
        return L"security descriptor (" + shown + L")";
    }
    if (name == NtfsAttributes) {
        return L"attributes (" + shown + L")";
    }
    if (name == NtfsCreationTime) {
        return L"creation time (" + shown + L")";
    }
    if (StartsWith(name, "system.posix_acl_")) {
        return L"access control list (" + shown + L")";
    }
    if (StartsWith(name, "security.")) {
        return L"security label (" + shown + L")";
    }
    if (StartsWith(name, "user.")) {
        return L"named stream or extended attribute (" + shown + L")";
    }
    return L"extended attribute (" + shown + L")";
}

bool NotKept(const std::wstring& what) {
    return FailWithDetail(PlatformError::MetadataNotKept, what);
}

bool Absent(int error) {
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

enum class ReadState { Read, Absent, Failed };

// The value of one extended attribute of the file open at descriptor.
ReadState ReadAttribute(int descriptor, const std::string& name, std::string& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
        if (size < 0) {
            return Absent(errno) ? ReadState::Absent : ReadState::Failed;
        }
        value.assign(static_cast<std::size_t>(size), '\0');
        ssize_t got =
            size == 0 ? 0 : ::fgetxattr(descriptor, name.c_str(), &value[0], value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return ReadState::Read;
        }
        if (errno != ERANGE) { // ERANGE: it grew in between; ask its size again
            return Absent(errno) ? ReadState::Absent : ReadState::Failed;
        }
    }
    return ReadState::Failed;
}

// The names the file system lists for the file open at descriptor.
bool ListedNames(int descriptor, std::vector<std::string>& names) {
    std::string list;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::flistxattr(descriptor, nullptr, 0);
        if (size < 0) {
            return Absent(errno);
        }
        list.assign(static_cast<std::size_t>(size), '\0');
        ssize_t got = size == 0 ? 0 : ::flistxattr(descriptor, &list[0], list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return Absent(errno);
        }
        list.clear();
    }
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > at) {
            names.push_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    return true;
}

// Whether a listed attribute is part of a file's security: given first, and taken by a copy.
bool IsSecurity(const std::string& name) {
    return StartsWith(name, "security.") || name == "system.posix_acl_access" ||
           name == "system.posix_acl_default" || StartsWith(name, "system.nfs4_acl");
}

std::uint32_t AttributeBits(const std::string& value) {
    std::uint32_t bits = 0;
    if (value.size() == sizeof bits) {
        std::memcpy(&bits, value.data(), sizeof bits);
    }
    return bits;
}

// Reads the attributes of the open file into kept.
bool ReadAttributes(int descriptor, MetadataPart part, FileMetadata& kept) {
    const bool everything = part == MetadataPart::Everything;
    // ntfs-3g's own, which it does not list.
    const char* const unlisted[] = {NtfsSecurityDescriptor, NtfsAttributes, NtfsCreationTime};
    for (const char* name : unlisted) {
        if (!everything && std::strcmp(name, NtfsCreationTime) == 0) {
            continue;
        }
        std::string value;
        switch (ReadAttribute(descriptor, name, value)) {
        case ReadState::Absent:
            continue;
        case ReadState::Failed:
            return NotKept(DescriptionOf(name));
        case ReadState::Read:
            break;
        }
        if (name == NtfsAttributes && (AttributeBits(value) & NtfsEncrypted) != 0) {
            // ntfs-3g reads an encrypted file's stored bytes, not its content: such a file is
            // neither read nor replaced.
            return NotKept(L"encryption (" + WideFromHostBytes(name) + L")");
        }
        if (name == NtfsAttributes && value.size() == sizeof(std::uint32_t)) {
            // A sparse file is a way of storing the bytes, not something kept about the file:
            // the new file is written out whole.
            std::uint32_t bits = AttributeBits(value) & ~NtfsSparse;
            std::memcpy(&value[0], &bits, sizeof bits);
        }
        (name == NtfsSecurityDescriptor ? kept.security : kept.rest).push_back({name, value});
    }
    std::vector<std::string> names;
    if (!ListedNames(descriptor, names)) {
        return NotKept(L"extended attributes (they cannot be listed)");
    }
    for (const std::string& name : names) {
        if (name == NtfsSecurityDescriptor || name == NtfsAttributes || name == NtfsCreationTime) {
            continue; // a file system that lists them: read above already
        }
        bool security = IsSecurity(name);
        if (!everything && !security) {
            continue;
        }
        std::string value;
        ReadState state = ReadAttribute(descriptor, name, value);
        if (state == ReadState::Absent) {
            continue; // removed since it was listed
        }
        if (state == ReadState::Failed) {
            return NotKept(DescriptionOf(name));
        }
        (security ? kept.security : kept.rest).push_back({name, value});
    }
    return true;
}

bool GiveAttributes(int descriptor, const std::vector<ExtendedAttribute>& attributes) {
    for (const ExtendedAttribute& attribute : attributes) {
        if (::fsetxattr(descriptor, attribute.name.c_str(), attribute.value.data(),
                        attribute.value.size(), 0) != 0) {
            return NotKept(DescriptionOf(attribute.name));
        }
    }
    return true;
}

// Every attribute given reads back as it was given.
bool ReadBack(int descriptor, const std::vector<ExtendedAttribute>& attributes) {
    for (const ExtendedAttribute& attribute : attributes) {
        std::string value;
        if (ReadAttribute(descriptor, attribute.name, value) == ReadState::Read &&
            (value == attribute.value ||
             (attribute.name == NtfsAttributes &&
              (AttributeBits(value) & ~NtfsSparse) == AttributeBits(attribute.value)))) {
            continue;
        }
        if (attribute.name == NtfsAttributes &&
            ((AttributeBits(value) ^ AttributeBits(attribute.value)) & NtfsCompressed) != 0) {
            // ntfs-3g gives a new file no compression through its attributes.
            return NotKept(L"compression (" + WideFromHostBytes(attribute.name) + L")");
        }
        return NotKept(DescriptionOf(attribute.name));
    }
    return true;
}

} // namespace

bool ReadFileMetadata(int folder, const std::string& name, const struct stat& info,
                      MetadataPart part, FileMetadata& kept) {
    kept = FileMetadata();
    kept.present = true;
    kept.owner = info.st_uid;
    kept.group = info.st_gid;
    kept.mode = info.st_mode & 07777;
    if (!S_ISREG(info.st_mode)) {
        return true;
    }
    int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return FailWith(PlatformError::NotFound);
        }
        return NotKept(L"extended attributes (the file cannot be opened to read them)");
    }
    bool read = ReadAttributes(descriptor, part, kept);
    ::close(descriptor);
    return read;
}

bool GiveSecurity(int descriptor, const FileMetadata& kept) {
    if (!kept.present) {
        return true;
    }
    // An owner change needs rights a run without them lacks: the new file is then its own, with
    // the same mode. A mode that cannot be given would leave the new file more open than the old.
    if (::fchown(descriptor, kept.owner, kept.group) != 0) {
        // the new file keeps our own owner
    }
    if (::fchmod(descriptor, kept.mode) != 0) {
        return NotKept(L"mode");
    }
    return GiveAttributes(descriptor, kept.security);
}

bool GiveRemainingMetadata(int descriptor, const FileMetadata& kept) {
    if (!kept.present) {
        return true;
    }
    return GiveAttributes(descriptor, kept.rest) && ReadBack(descriptor, kept.security) &&
           ReadBack(descriptor, kept.rest);
}

bool DescriptorHasNtfsReadOnlyAttribute(int descriptor) {
    std::string value;
    return ReadAttribute(descriptor, NtfsAttributes, value) == ReadState::Read &&
           (AttributeBits(value) & NtfsReadOnly) != 0;
}

bool HasNtfsReadOnlyAttribute(int folder, const std::string& name) {
    int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bool readOnly = DescriptorHasNtfsReadOnlyAttribute(descriptor);
    ::close(descriptor);
    return readOnly;
}
