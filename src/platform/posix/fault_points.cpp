// The question the stand-in layer's calls ask the failure points before they act.
#include "platform/posix/fault_points.h"

#include "platform/platform_error.h"

bool FaultStops(FaultOperation operation) {
    PlatformError error = PlatformError::None;
    if (FaultInjected(operation, error)) {
        return !FailWith(error == PlatformError::None ? PlatformError::Other : error);
    }
    return false;
}
