// Region placement: one copy of the merged layout per region, the region's add-on tiles placed
// into it and the copy balanced.
#pragma once

#include "addons/tile_info.h"
#include "base/configuration.h"
#include "base/tile_layout.h"
#include "layout/regional_override.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One record per entry of regionList, in that order, numbered from 0, balanced by the lists of the
// configuration. placed, when given, receives each record's layout as it stood
// after placing and before balancing, in the same order.
std::vector<RegionalOverride> BuildRegionalOverrides(const Configuration& config,
                                                     const TileLayout& merged,
                                                     const std::vector<TileInfo>& addOnTiles,
                                                     const std::vector<TileInfo>& protectedTiles,
                                                     const std::vector<std::wstring>& regionList,
                                                     std::vector<TileLayout>* placed = nullptr);

// Answers IsProtected for slot texts, remembering each answer: within one run of placements the
// protected list does not change. A text equal to some protected identifier is protected without
// a search (it is a substring of itself). While the regions are built, every other slot text
// comes from the merged layout, so only those few texts are ever searched for.
struct ProtectionCheck {
    const std::vector<TileInfo>& protectedTiles; // must outlive the check
    std::unordered_set<std::wstring> identifiers;
    std::unordered_map<std::wstring, bool> known;
};

// The check for one run of placements against protectedTiles.
ProtectionCheck ProtectionCheckOf(const std::vector<TileInfo>& protectedTiles);

// Puts tile into layout by the slot-search and replacement rules, or leaves layout unchanged; a
// slot whose text check finds protected is never replaced.
void PlaceTile(TileLayout& layout, const TileInfo& tile, ProtectionCheck& check);

// True when some slot's text equals identifier ignoring case.
bool IsInLayout(const TileLayout& layout, const std::wstring& identifier);
