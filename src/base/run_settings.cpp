#include "base/run_settings.h"

#include "platform/text.h"

RunSettings SettingsOfProgramIn(const std::wstring& moduleFolder) {
    RunSettings settings;
    settings.moduleFolder = moduleFolder;
    settings.configFilePath = moduleFolder + L"Tilewright.ini";
    return settings;
}

void UseLogFolder(RunSettings& settings, const std::wstring& logFolder) {
    settings.logFolder = logFolder;
    settings.logFilePath = logFolder + L"\\Tilewright.log";
}
