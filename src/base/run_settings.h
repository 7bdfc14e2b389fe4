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
    // Where a run keeps its state in the image it serves (its lock, the record of a stopped run):
    // C:\ProgramData\Tilewright\, the common application data folder of the installed Windows,
    // never beside the program, which may serve many images and machines at once.
    std::wstring stateFolder;
    std::wstring logFolder;   // [Path] LogPath
    std::wstring logFilePath; // logFolder + "\Tilewright.log"
};

extern const wchar_t* const RunStateFolder; // L"C:\\ProgramData\\Tilewright\\"

// The settings a run of the program in moduleFolder (drive and folder, ending in a backslash)
// starts from: that folder, the configuration file in it and the image's state folder.
RunSettings SettingsOfProgramIn(const std::wstring& moduleFolder);

// Points the settings' log at logFolder: its file is logFolder + "\Tilewright.log".
void UseLogFolder(RunSettings& settings, const std::wstring& logFolder);
