// The add-on tile catalogue: every description file of the tiles data folder and the required
// applications of the configuration file, gathered into the three lists placement works from.
#pragma once

#include "addons/tile_info.h"
#include "base/configuration.h"

#include <string>
#include <vector>

// One description file of the tiles data folder as the catalogue met it.
struct CatalogueFile {
    std::wstring iniPath;
    bool pathTooLong = false;   // the path does not fit its buffer: the file is not read
    bool describesTile = false; // it has a Type; tile holds what it says
    TileInfo tile;
    std::wstring sortScoreText; // [TileInfo] SortScore as written
};

// Everything the add-on tiles of a run come from, read once: AddOnTiles (one per description
// file with a Type), ProtectedTiles (the required applications, then every add-on tile) and
// RegionList ("ALL" first, then every region an add-on tile names, first spelling kept).
struct AddOnCatalogue {
    bool folderMissing = false;  // TilesDataPath names no folder
    bool patternTooLong = false; // the search pattern does not fit its buffer: nothing is listed
    std::wstring pattern;        // TilesDataPath + "\*.ini"
    std::vector<CatalogueFile> files;
    std::vector<TileInfo> addOnTiles;
    std::vector<TileInfo> protectedTiles;
    std::vector<std::wstring> regionList;
};

// Reads the tiles data folder and the required applications of the configuration. Logs nothing.
AddOnCatalogue ReadAddOnCatalogue(const Configuration& config);
// The log lines of what the catalogue found, file by file, as the run reports it.
std::vector<std::wstring> CatalogueLines(const Configuration& config,
                                         const AddOnCatalogue& catalogue);

// True when value occurs, case-sensitively, inside the AppIdOrPath of some protected tile.
bool IsProtected(const std::vector<TileInfo>& protectedTiles, const std::wstring& value);
