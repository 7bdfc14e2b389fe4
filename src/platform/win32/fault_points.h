// Failure points of the Windows layer, for the tests that fail or cut off every Windows call a
// run makes. FaultInjected lives outside the layer's library: each program links one of faults/.
// The fault sweep's tilewright_faults.exe links fault_points_armed.cpp; Tilewright.exe links
// fault_points_none.cpp, where no call ever fails on purpose and nothing is read from the
// environment.
#pragma once

#include <windows.h>

#include <string>

// The Windows calls that can be failed, each counted on its own.
enum class FaultOperation {
    CreateFileRead,   // CreateFileW opening a file for reading
    CreateFileWrite,  // CreateFileW opening or creating a file for writing
    ReadFile,         // ReadFile
    WriteFile,        // WriteFile
    FlushFileBuffers, // FlushFileBuffers
    ReplaceFile,      // ReplaceFileW putting a new file in the place of an existing one
    MoveFileEx,       // MoveFileExW renaming a file
    DeleteFile,       // DeleteFileW
    LockFileEx,       // LockFileEx taking the image's lock
    RegOpenKeyEx,     // RegOpenKeyExW
    RegQueryValueEx,  // RegQueryValueExW
    RegSetValueEx,    // RegSetValueExW
    RegDeleteValue,   // RegDeleteValueW
    RegEnumKey,       // RegEnumKeyW / RegEnumKeyExW
    XmlRead,          // XmlLite's reader reading one document
};

// Asked just before each such call. True when the call must fail now, with code set to the
// Windows error it fails with. May also end the process on the spot (TerminateProcess on itself),
// to stand for a kill at that point.
bool FaultInjected(FaultOperation operation, DWORD& code);

// Asked instead of FaultInjected just before ReplaceFileW puts replacement in the place of target,
// with the replaced file to be set aside as aside. True when the replacement must fail now with
// code; for a failure half-way the files are left as Windows leaves them for that code (for
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the replaced file under aside, nothing named target).
bool ReplaceFaultInjected(const std::wstring& target, const std::wstring& replacement,
                          const std::wstring& aside, DWORD& code);

// For the calls that report through GetLastError: true when the call must fail now, with the
// thread's last error set to the injected code.
bool FaultStops(FaultOperation operation);
