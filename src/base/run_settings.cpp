/*
 * Builds a run's starting settings from the program's folder, and later points them at a log
 * folder.
 */
#include "base/run_settings.h"

#include "platform/text.h"

const wchar_t* const RunStateFolder = L"C:\\ProgramData\\Tilewright\\";

RunSettings SettingsOfProgramIn(const std::wstring& moduleFolder) {
    RunSettings settings;
    settings.moduleFolder = moduleFolder;
    // moduleFolder must end in a backslash, since the file name is appended directly.
    settings.configFilePath = moduleFolder + L"Tilewright.ini";
    settings.stateFolder = RunStateFolder;
    return settings;
}

void UseLogFolder(RunSettings& settings, const std::wstring& logFolder) {
    settings.logFolder = logFolder;
    settings.logFilePath = logFolder + L"\\Tilewright.log";
}
