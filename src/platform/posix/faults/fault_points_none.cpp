#include "platform/posix/fault_points.h"

bool FaultInjected(FaultOperation, PlatformError&) {
    return false;
}
