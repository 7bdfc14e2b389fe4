// Tilewright.ini, read once at the start of a run into one record that every part of the run is
// handed as it needs it: nothing below the mode reads the file again.
#pragma once

#include "base/tile_layout.h"

#include <string>
#include <vector>

struct Configuration {
    // [Path]
    std::wstring logPath;       // LogPath: folder of Tilewright.log
    std::wstring tilesDataPath; // TilesDataPath: folder of the add-on tile description files
    std::wstring reportPath;    // ReportPath: the layout report written after a default-mode run
    // [Default]: the layout HDIWRITE writes, WideTile1 ... SquareOrDesktopTile12 by slot.
    TileLayout defaultLayout;
    // [Default] SquareOrDesktopTile1, 2, ... as a numbered list (a gap ends it): these count as
    // square-only.
    std::vector<std::wstring> defaultSquareOrDesktop;
    // [Requirement] AppIdOrPath1, 2, ...: required applications.
    std::vector<std::wstring> required;
    // [OnlySupportSquare] AppIdOrPath1, 2, ...: identifiers that may only be shown square.
    std::vector<std::wstring> onlySupportSquare;
    // [BackupItem] AppIdOrPath: added to the square-or-desktop group when it holds an odd count.
    std::wstring backupItem;
};

// Reads every key the run uses from the configuration file at configFilePath (missing keys read
// empty, with the private-profile rules of the platform).
Configuration ReadConfiguration(const std::wstring& configFilePath);
