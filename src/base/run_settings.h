// The run settings: filled by the program's start (RunProgram: the program's folder, the command
// line, then the log's place from the configuration) before any mode runs, and handed down
// const to whatever needs one of them.
#pragma once

#include "platform/windows_limits.h"

#include <cstddef>
#include <string>

struct RunSettings {
    std::wstring commandLine;    // the arguments after the program's name, upper-cased
    std::wstring moduleFolder;   // drive and folder of the executable, ending in a backslash
    std::wstring configFilePath; // moduleFolder + "Tilewright.ini"
    std::wstring logFolder;      // [Path] LogPath
    std::wstring logFilePath;    // logFolder + "\Tilewright.log"
};

// The settings a run of the program in moduleFolder (drive and folder, ending in a backslash)
// starts from: that folder and the configuration file in it.
RunSettings SettingsOfProgramIn(const std::wstring& moduleFolder);

// Points the settings' log at logFolder: its file is logFolder + "\Tilewright.log".
void UseLogFolder(RunSettings& settings, const std::wstring& logFolder);
