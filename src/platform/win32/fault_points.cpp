// The question the Windows layer's calls ask the failure points before they act.
#include "platform/win32/fault_points.h"

bool FaultStops(FaultOperation operation) {
    DWORD code = ERROR_SUCCESS;
    if (!FaultInjected(operation, code)) {
        return false;
    }
    SetLastError(code);
    return true;
}
