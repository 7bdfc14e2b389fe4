// How the stand-in layer turns the errno values of the host calls into a PlatformError.
#pragma once

#include "platform/platform.h"

// The platform error that stands for a host errno value.
PlatformError ErrorOfErrno(int error);
// Records the error that stands for the errno value and returns false.
bool FailWithErrno(int error);
