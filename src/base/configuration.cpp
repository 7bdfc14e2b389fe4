/*
 * Fills the configuration in one pass over the file, reading each value by section and key name:
 * the three [Path] entries, one [Default] key per slot named by SlotName for every index below
 * SlotCount, the three numbered lists, and the single backup item. The order of the reads carries
 * no meaning, since each is independent of the others.
 */
#include "base/configuration.h"

#include "base/numbered_list.h"
#include "platform/platform.h"

Configuration ReadConfiguration(const std::wstring& configFilePath) {
    Configuration config;
    config.logPath = ReadProfileString(configFilePath, L"Path", L"LogPath");
    config.tilesDataPath = ReadProfileString(configFilePath, L"Path", L"TilesDataPath");
    config.reportPath = ReadProfileString(configFilePath, L"Path", L"ReportPath");
    for (int index = 0; index < SlotCount; ++index) {
        config.defaultLayout.slots[index] =
            ReadProfileString(configFilePath, L"Default", SlotName(index));
    }
    config.defaultSquareOrDesktop =
        ReadNumberedList(configFilePath, L"Default", L"SquareOrDesktopTile");
    config.required = ReadNumberedList(configFilePath, L"Requirement", L"AppIdOrPath");
    config.onlySupportSquare =
        ReadNumberedList(configFilePath, L"OnlySupportSquare", L"AppIdOrPath");
    config.backupItem = ReadProfileString(configFilePath, L"BackupItem", L"AppIdOrPath");
    return config;
}
