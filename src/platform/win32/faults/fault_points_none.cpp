// Failure points that never fire: Tilewright.exe links these.
#include "platform/win32/fault_points.h"

bool FaultInjected(FaultOperation, DWORD&) {
    return false;
}

bool ReplaceFaultInjected(const std::wstring&, const std::wstring&, const std::wstring&, DWORD&) {
    return false;
}
