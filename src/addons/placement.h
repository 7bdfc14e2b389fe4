// Region placement: one copy of the merged layout per region, the region's add-on tiles placed
// into it and the copy balanced.
#pragma once

#include "addons/tile_info.h"
#include "base/run_settings.h"
#include "layout/regional_override.h"
#include "layout/tile_layout.h"

#include <string>
#include <vector>

// One record per entry of regionList, in that order, numbered from 0, balanced by the lists of the
// configuration file of settings. placed, when given, receives each record's layout as it stood
// after placing and before balancing, in the same order.
std::vector<RegionalOverride> BuildRegionalOverrides(const RunSettings& settings,
                                                     const TileLayout& merged,
                                                     const std::vector<TileInfo>& addOnTiles,
                                                     const std::vector<TileInfo>& protectedTiles,
                                                     const std::vector<std::wstring>& regionList,
                                                     std::vector<TileLayout>* placed = nullptr);

// Puts tile into layout by the slot-search and replacement rules, or leaves layout unchanged.
void PlaceTile(TileLayout& layout, const TileInfo& tile,
               const std::vector<TileInfo>& protectedTiles);

// True when some slot's text equals identifier ignoring case.
bool IsInLayout(const TileLayout& layout, const std::wstring& identifier);
