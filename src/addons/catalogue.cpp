#include "addons/catalogue.h"

#include "addons/sort_score.h"
#include "base/configuration.h"
#include "base/log_file.h"
#include "base/numbered_list.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

#include <unordered_set>
#include <utility>

namespace {

// Reads one description file into tile. False when its Type is empty: the file describes no tile.
bool ReadTileInfo(const std::wstring& iniPath, TileInfo& tile, std::wstring& sortScoreText) {
    tile.Type = ReadProfileString(iniPath, L"TileInfo", L"Type");
    if (tile.Type.empty()) {
        return false;
    }
    tile.AppIdOrPath = ReadProfileString(iniPath, L"TileInfo", L"AppIdOrPath");
    tile.DefaultSize = ReadProfileString(iniPath, L"TileInfo", L"DefaultSize");
    // A desktop program's shortcut is always shown square; the key is not read for it.
    if (EqualsIgnoreCase(tile.Type, L"Desktop")) {
        tile.OnlySupportSquare = true;
    } else {
        tile.OnlySupportSquare = EqualsIgnoreCase(
            ReadProfileString(iniPath, L"TileInfo", L"OnlySupportSquare"), L"True");
    }
    tile.SupportRegion = ReadNumberedList(iniPath, L"SupportRegion", L"Region");
    sortScoreText = ReadProfileString(iniPath, L"TileInfo", L"SortScore");
    tile.SortScore = ParseSortScore(sortScoreText);
    return true;
}

void AddTileInfoLines(std::vector<std::wstring>& lines, const TileInfo& tile) {
    std::wstring regionText;
    for (const std::wstring& region : tile.SupportRegion) {
        regionText += region + L"  ";
    }
    if (tile.SupportRegion.empty()) {
        regionText = L"<All Region>";
    }
    lines.push_back(L"  --- Type = " + tile.Type);
    lines.push_back(L"  --- AppIdOrPath = " + tile.AppIdOrPath);
    lines.push_back(L"  --- DefaultSize = " + tile.DefaultSize);
    lines.push_back(tile.OnlySupportSquare ? L"  --- OnlySupportSquare = True"
                                           : L"  --- OnlySupportSquare = False");
    lines.push_back(L"  --- SupportRegion = " + regionText);
    lines.push_back(L"  --- SortScore = " + std::to_wstring(tile.SortScore));
}

} // namespace

AddOnCatalogue ReadAddOnCatalogue(const Configuration& config) {
    AddOnCatalogue catalogue;
    const std::wstring& folder = config.tilesDataPath;
    // A folder that is not there (a typo, most often) would give no add-on tiles and no regional
    // layouts without a word: it is named. An empty TilesDataPath is a choice, not a mistake.
    catalogue.folderMissing = !folder.empty() && !IsFolder(folder);

    catalogue.regionList.push_back(L"ALL");
    // The region names already in regionList, folded: a region enters the list once, in the
    // spelling of its first mention, whatever the letter case of later ones.
    std::unordered_set<std::wstring> knownRegions{ToAsciiUpper(L"ALL")};

    for (const std::wstring& required : config.required) {
        TileInfo tile;
        tile.AppIdOrPath = required;
        catalogue.protectedTiles.push_back(tile);
    }

    catalogue.pattern = folder + L"\\*.ini";
    if (!FitsPathBuffer(catalogue.pattern)) {
        catalogue.patternTooLong = true;
        return catalogue;
    }
    for (const std::wstring& name : ListMatchingNames(catalogue.pattern)) {
        CatalogueFile file;
        file.iniPath = folder + L"\\" + name;
        if (!FitsPathBuffer(file.iniPath)) {
            file.pathTooLong = true;
            catalogue.files.push_back(file);
            continue;
        }
        file.tile.DescriptionFile = name;
        file.describesTile = ReadTileInfo(file.iniPath, file.tile, file.sortScoreText);
        if (file.describesTile) {
            const TileInfo& tile = file.tile;
            for (const std::wstring& region : tile.SupportRegion) {
                if (knownRegions.insert(ToAsciiUpper(region)).second) {
                    catalogue.regionList.push_back(region);
                }
            }
            catalogue.protectedTiles.push_back(tile);
            catalogue.addOnTiles.push_back(tile);
        }
        catalogue.files.push_back(std::move(file));
    }
    return catalogue;
}

std::vector<std::wstring> CatalogueLines(const Configuration& config,
                                         const AddOnCatalogue& catalogue) {
    std::vector<std::wstring> lines;
    if (catalogue.folderMissing) {
        lines.push_back(L"Tiles data path not found: " + config.tilesDataPath);
    }
    if (catalogue.patternTooLong) {
        lines.push_back(L"Tiles data path too long, no ini searched: " + catalogue.pattern);
        return lines;
    }
    for (const CatalogueFile& file : catalogue.files) {
        if (file.pathTooLong) {
            lines.push_back(L"Ini path too long, skipped: " + file.iniPath);
            continue;
        }
        lines.push_back(L"Found ini: " + file.iniPath);
        if (file.describesTile) {
            AddTileInfoLines(lines, file.tile);
        }
    }
    return lines;
}

bool IsProtected(const std::vector<TileInfo>& protectedTiles, const std::wstring& value) {
    for (const TileInfo& tile : protectedTiles) {
        if (tile.AppIdOrPath.find(value) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}
