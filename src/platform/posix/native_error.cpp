// How the stand-in layer turns the errno values of the host calls into a PlatformError.
#include "platform/posix/native_error.h"

#include "platform/platform_error.h"

#include <cerrno>

// ENOTDIR counts as NotFound, ENOTEMPTY as AlreadyExists and EISDIR as AccessDenied. Every
// unlisted value becomes Other.
PlatformError ErrorOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return PlatformError::NotFound;
    case EEXIST:
    case ENOTEMPTY:
        return PlatformError::AlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return PlatformError::AccessDenied;
    case ETXTBSY:
    case EBUSY:
        return PlatformError::InUse;
    case ENOSPC:
    case EDQUOT:
        return PlatformError::DiskFull;
    case ENAMETOOLONG:
        return PlatformError::TooLong;
    default:
        return PlatformError::Other;
    }
}

// Always returns false after recording, so callers can end with return FailWithErrno(errno).
bool FailWithErrno(int error) {
    return FailWith(ErrorOfErrno(error));
}
