// For the platform implementations: records why the current call failed.
#pragma once

#include "platform/platform.h"

#include <string>

// Records error as the reason of the current failure and returns false, so that a failing call
// can end with "return FailWith(PlatformError::NotFound);".
bool FailWith(PlatformError error);
// The same for an error whose text names a detail of the failure (MetadataNotKept: what could
// not be kept, e.g. L"security descriptor (system.ntfs_acl)"; OldFileSetAside: where it lies).
bool FailWithDetail(PlatformError error, const std::wstring& detail);
