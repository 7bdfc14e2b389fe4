// Failure points of the stand-in layer, for the tests that try every failure a run can meet.
// FaultInjected lives outside the layer's library: each program links one of faults/. The fault
// sweep's program links fault_points_armed.cpp; every other one (the tool, the unit tests, the
// fuzz targets, the benchmarks) fault_points_none.cpp, where no call ever fails on purpose.
#pragma once

#include "platform/platform.h"

#include <string>

enum class FaultOperation {
    Open,             // opening an existing file for reading or writing
    Create,           // creating or truncating a file
    Write,            // writing bytes to a file
    Flush,            // forcing a file onto the disk
    Rename,           // renaming a file (also the last step of an atomic replace)
    Delete,           // deleting a file
    RegistryOpen,     // opening a registry key
    RegistrySet,      // setting a registry value
    RegistryDelete,   // deleting a registry value
    RegistrySave,     // writing the registry store's changes to its file
    RegistryReadBack, // reading a newly written hive back before it replaces the store (a
                      // failure stands for a hive that did not read back as meant)
};

// Asked at the start of each such call. True when the call must fail now, with error set to the
// reason to report. May also end the process on the spot, to stand for a kill at that point.
bool FaultInjected(FaultOperation operation, PlatformError& error);

// A pause point, between the walk that found host and the call of operation that uses it: the
// fault sweep's program can wait here while a test changes the image (see
// fault_points_armed.cpp); every other program goes on at once.
void FaultPause(FaultOperation operation, const std::string& host);

// Asks the failure points about operation; true (with the reason recorded) when the call must
// fail now.
bool FaultStops(FaultOperation operation);
