// Helpers for the unit tests: a fresh image folder per test, with the stand-in layer pointed at it.
#pragma once

#include "base/configuration.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "platform/platform.h"

#include <string>
#include <vector>

struct TestImage {
    std::string root;     // host folder standing for drive C:
    std::string registry; // host path of the .reg file standing for HKEY_LOCAL_MACHINE
    RunSettings settings; // handed to the code under test as the program entry hands them
    Configuration config; // the configuration the run has read; tests fill in what they need
    LogFile log;          // the run's log, made from settings
};

// A new empty image folder under the system's temporary folder, the stand-in layer pointed at
// it, and the run settings of a program at C:\Tools\ logging to C:\Logs\Tilewright.log with
// tiles in C:\Tiles, with that log.
TestImage MakeTestImage();
// The same with the image's state folder C:\ProgramData\Tilewright\, which the program makes when
// it takes the image's lock, before a mode runs.
TestImage MakeModeTestImage();

// Host path of a path relative to the image root, e.g. ImagePath(image, "Windows/Panther").
std::string ImagePath(const TestImage& image, const std::string& relative);

// Writes bytes to a host file, creating its folders, as a change made between two runs: the
// stand-in layer looks at the image afresh afterwards.
void WriteHostFile(const std::string& path, const std::string& bytes);
// The whole content of a host file, or the empty string when it cannot be read.
std::string ReadHostFile(const std::string& path);
bool HostFileExists(const std::string& path);

// The lines of the run's log with their timestamp prefix removed (each checked to be
// "[YYYY/MM/DD hh:mm:ss]\t"); CR LF line ends are required and removed.
std::string LogWithoutTimestamps(const TestImage& image);

// Opens an existing registry key of the stand-in store; a key that cannot be opened fails the test.
RegistryKey OpenTestKey(const std::wstring& path);
// The names of a key's subkeys in the order the store lists them.
std::vector<std::wstring> SubKeyNames(const std::wstring& path);
