// Failure points that never fire: every program but the fault sweep's links these.
#include "platform/posix/fault_points.h"

bool FaultInjected(FaultOperation, PlatformError&) {
    return false;
}

void FaultPause(FaultOperation, const std::string&) {}
