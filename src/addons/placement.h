// Region placement: one copy of the merged layout per region, the region's add-on tiles placed
// into it and the copy balanced.
#pragma once

#include "addons/tile_info.h"
#include "base/configuration.h"
#include "base/regional_override.h"
#include "base/tile_layout.h"

#include <string>
#include <unordered_map>
#include <vector>

// Why an add-on tile has no place of its own in a record.
enum class MissReason {
    NotForRegion,       // its SupportRegion leaves this record's region out
    NoIdentifier,       // it names no AppIdOrPath
    UnknownKind,        // its Type, or a modern tile's DefaultSize, is none placement knows
    AlreadyPlaced,      // an earlier add-on tile of the record put the same tile in
    NoFreeSlot,         // no free slot of its size, and every slot it may take is protected
    DroppedByBalancing, // it was placed, and balancing left it out
};

struct TileMiss {
    std::size_t tile = 0; // index into the add-on tiles
    MissReason reason = MissReason::NotForRegion;
};

// What placement did besides the records, for the layout report.
struct PlacementTrace {
    std::vector<TileLayout> placed;            // per record, its layout after placing
    std::vector<std::vector<TileMiss>> misses; // per record, the tiles without a place, in order
};

// One record per entry of regionList, in that order, numbered from 0, balanced by the lists of the
// configuration. trace, when given, receives each record's layout as it stood after placing and
// before balancing, and the add-on tiles that got no place in it and why, in the same order.
std::vector<RegionalOverride> BuildRegionalOverrides(const Configuration& config,
                                                     const TileLayout& merged,
                                                     const std::vector<TileInfo>& addOnTiles,
                                                     const std::vector<TileInfo>& protectedTiles,
                                                     const std::vector<std::wstring>& regionList,
                                                     PlacementTrace* trace = nullptr);

// Answers IsProtected for slot texts, remembering each answer: within one run of placements the
// protected list does not change. A text equal to some protected identifier is protected without
// a search (it is a substring of itself): known starts with those. While the regions are built,
// every other slot text comes from the merged layout, so only those few texts are ever searched
// for.
struct ProtectionCheck {
    const std::vector<TileInfo>& protectedTiles; // must outlive the check
    std::unordered_map<std::wstring, bool> known;
};

// The check for one run of placements against protectedTiles.
ProtectionCheck ProtectionCheckOf(const std::vector<TileInfo>& protectedTiles);

// Puts tile into layout by the slot-search and replacement rules, or leaves layout unchanged; a
// slot whose text check finds protected is never replaced. True when the tile was put in.
bool PlaceTile(TileLayout& layout, const TileInfo& tile, ProtectionCheck& check);

// True when some slot's text equals identifier ignoring case.
bool IsInLayout(const TileLayout& layout, const std::wstring& identifier);
