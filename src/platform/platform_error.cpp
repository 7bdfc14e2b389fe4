/*
 * Keeps, for each thread, the reason and detail text of its last failed platform call, and turns a
 * reason into a message. FailWith and FailWithDetail record both and return false;
 * PlatformErrorText reads the calling thread's detail for two reasons.
 */
#include "platform/platform_error.h"

namespace {
// Thread-local, so a failure on one thread never overwrites another thread's reason.
thread_local PlatformError lastError = PlatformError::None;
thread_local std::wstring lastDetail;
} // namespace

bool FailWith(PlatformError error) {
    lastError = error;
    // Cleared so a detail from an earlier failure cannot show up in a later message.
    lastDetail.clear();
    return false;
}

bool FailWithDetail(PlatformError error, const std::wstring& detail) {
    lastError = error;
    lastDetail = detail;
    return false;
}

PlatformError LastPlatformError() {
    return lastError;
}

std::wstring PlatformErrorText(PlatformError error) {
    switch (error) {
    case PlatformError::None:
        return L"no error";
    case PlatformError::NotFound:
        return L"not found";
    case PlatformError::AlreadyExists:
        return L"the target exists already";
    case PlatformError::AccessDenied:
        return L"access denied";
    case PlatformError::InUse:
        return L"the file is in use";
    case PlatformError::DiskFull:
        return L"the disk is full";
    case PlatformError::BadFormat:
        return L"the data cannot be read";
    case PlatformError::TooLong:
        return L"the path is too long";
    case PlatformError::LeadsOutside:
        return L"the path leads outside the image";
    case PlatformError::IsLink:
        return L"the name is a symbolic link";
    case PlatformError::ExtraName:
        return L"the file has more than one name (a hard link)";
    case PlatformError::NotReadBack:
        return L"the written hive did not read back right";
    case PlatformError::MetadataNotKept:
        // With no detail recorded this reads "its metadata could not be kept on the new file".
        return L"its " + (lastDetail.empty() ? std::wstring(L"metadata") : lastDetail) +
               L" could not be kept on the new file";
    case PlatformError::OldFileSetAside:
        // Uses this thread's last recorded detail, whichever call recorded it.
        return L"the replacement was cut off and the old file could not be put back; it lies at " +
               lastDetail;
    case PlatformError::Other:
        break;
    }
    // Other, and any value the switch does not list, ends here.
    return L"the system reported an error";
}
