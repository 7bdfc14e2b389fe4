#include "addons/placement.h"

#include "addons/balance.h"
#include "addons/catalogue.h"
#include "base/configuration.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <unordered_map>

namespace {

enum class TileClass { None, ModernWide, ModernSquare, Desktop };

TileClass ClassOf(const TileInfo& tile) {
    if (EqualsIgnoreCase(tile.Type, L"Modern")) {
        if (EqualsIgnoreCase(tile.DefaultSize, L"Wide")) {
            return TileClass::ModernWide;
        }
        if (EqualsIgnoreCase(tile.DefaultSize, L"Square")) {
            return TileClass::ModernSquare;
        }
        return TileClass::None;
    }
    if (EqualsIgnoreCase(tile.Type, L"Desktop")) {
        return TileClass::Desktop;
    }
    return TileClass::None;
}

bool IsProtectedText(ProtectionCheck& check, const std::wstring& text) {
    auto found = check.known.find(text);
    if (found != check.known.end()) {
        return found->second;
    }
    bool isProtected = IsProtected(check.protectedTiles, text);
    check.known.emplace(text, isProtected);
    return isProtected;
}

// A number for text that two texts equal but for ASCII letter case share (FNV-1a over the folded
// characters), so that a slot is compared with an identifier only when their numbers agree.
std::uint64_t FoldedKey(const std::wstring& text) {
    std::uint64_t key = 14695981039346656037ULL;
    for (wchar_t c : text) {
        key ^= static_cast<std::uint64_t>(
            static_cast<std::make_unsigned_t<wchar_t>>(FoldAsciiUpper(c)));
        key *= 1099511628211ULL;
    }
    return key;
}

// What the placements into one layout know of its slots: per slot, its protection, unknown (-1),
// not protected (0) or protected (1), and the folded key of its text. A slot's answer holds until
// a placement writes the slot, so a layout filled up is looked up once per slot text rather than
// at every replacement, and an identifier is looked for among the slots by key first.
struct SlotProtection {
    std::array<signed char, SlotCount> state;
    std::array<std::uint64_t, SlotCount> key;
};

SlotProtection UnknownSlots(const TileLayout& layout) {
    SlotProtection known;
    known.state.fill(-1);
    for (int index = 0; index < SlotCount; ++index) {
        known.key[index] = FoldedKey(layout.slots[index]);
    }
    return known;
}

void WriteSlot(TileLayout& layout, int index, const std::wstring& text, SlotProtection* known) {
    layout.slots[index] = text;
    if (known != nullptr) {
        known->state[index] = -1;
        known->key[index] = FoldedKey(text);
    }
}

// IsInLayout for an identifier whose folded key is key, with the slots' keys known.
bool HoldsIdentifier(const TileLayout& layout, const SlotProtection& known, std::uint64_t key,
                     const std::wstring& identifier) {
    for (int index = 0; index < SlotCount; ++index) {
        if (known.key[index] == key && EqualsIgnoreCase(layout.slots[index], identifier)) {
            return true;
        }
    }
    return false;
}

bool SlotIsProtected(const TileLayout& layout, int index, ProtectionCheck& check,
                     SlotProtection* known) {
    if (known == nullptr) {
        return IsProtectedText(check, layout.slots[index]);
    }
    if (known->state[index] < 0) {
        known->state[index] = IsProtectedText(check, layout.slots[index]) ? 1 : 0;
    }
    return known->state[index] == 1;
}

// Puts text into the lowest-numbered free slot of the group. False when the group is full.
bool PutIntoFreeSlot(TileLayout& layout, const std::wstring& text, int first, int count,
                     SlotProtection* known) {
    for (int index = first; index < first + count; ++index) {
        if (layout.slots[index].empty()) {
            WriteSlot(layout, index, text, known);
            return true;
        }
    }
    return false;
}

// Overwrites the highest-numbered slot of the group whose text is not protected. False, the
// layout unchanged, when every slot of the group is protected.
bool ReplaceFromEnd(TileLayout& layout, const std::wstring& text, int first, int count,
                    ProtectionCheck& check, SlotProtection* known) {
    for (int index = first + count - 1; index >= first; --index) {
        if (!SlotIsProtected(layout, index, check, known)) {
            WriteSlot(layout, index, text, known);
            return true;
        }
    }
    return false;
}

} // namespace

ProtectionCheck ProtectionCheckOf(const std::vector<TileInfo>& protectedTiles) {
    ProtectionCheck check{protectedTiles, {}};
    for (const TileInfo& tile : protectedTiles) {
        check.known.emplace(tile.AppIdOrPath, true);
    }
    return check;
}

namespace {

// PlaceTile for a tile with an identifier that no slot holds yet; known, when given, is what
// earlier placements into this layout found out about its slots.
bool PlaceNewTile(TileLayout& layout, const TileInfo& tile, TileClass tileClass,
                  ProtectionCheck& check, SlotProtection* known) {
    const std::wstring& text = tile.AppIdOrPath;
    // Every placement puts text, which no slot holds yet, into a slot: it changes the layout.
    switch (tileClass) {
    case TileClass::ModernWide:
        return PutIntoFreeSlot(layout, text, FirstWideSlot, WideSlotCount, known) ||
               PutIntoFreeSlot(layout, text, FirstSquareSlot, SquareSlotCount, known) ||
               PutIntoFreeSlot(layout, text, FirstSquareOrDesktopSlot, SquareOrDesktopSlotCount,
                               known) ||
               ReplaceFromEnd(layout, text, FirstWideSlot, WideSlotCount, check, known);
    case TileClass::ModernSquare:
        return PutIntoFreeSlot(layout, text, FirstSquareSlot, SquareSlotCount, known) ||
               PutIntoFreeSlot(layout, text, FirstSquareOrDesktopSlot, SquareOrDesktopSlotCount,
                               known) ||
               (!tile.OnlySupportSquare &&
                PutIntoFreeSlot(layout, text, FirstWideSlot, WideSlotCount, known)) ||
               ReplaceFromEnd(layout, text, FirstSquareSlot, SquareSlotCount, check, known);
    case TileClass::Desktop:
        return PutIntoFreeSlot(layout, text, FirstSquareOrDesktopSlot, SquareOrDesktopSlotCount,
                               known) ||
               ReplaceFromEnd(layout, text, FirstSquareOrDesktopSlot, SquareOrDesktopSlotCount,
                              check, known);
    case TileClass::None:
        return false;
    }
    return false;
}

} // namespace

bool PlaceTile(TileLayout& layout, const TileInfo& tile, ProtectionCheck& check) {
    // A tile without an identifier would only ever empty a slot: it is never placed.
    return !tile.AppIdOrPath.empty() && !IsInLayout(layout, tile.AppIdOrPath) &&
           PlaceNewTile(layout, tile, ClassOf(tile), check, nullptr);
}

namespace {

// For each region, in order, the indices of the add-on tiles eligible for it, in tile order: for
// "ALL" the tiles that name no region; for any other region those tiles together with the tiles
// whose SupportRegion names it (ignoring case). Built from one pass over the tiles' region names.
std::vector<std::vector<std::size_t>> EligibleTiles(const std::vector<TileInfo>& addOnTiles,
                                                    const std::vector<std::wstring>& regionList) {
    std::vector<std::size_t> everywhere;
    std::unordered_map<std::wstring, std::vector<std::size_t>> byRegion; // folded name -> tiles
    for (std::size_t tile = 0; tile < addOnTiles.size(); ++tile) {
        if (addOnTiles[tile].SupportRegion.empty()) {
            everywhere.push_back(tile);
        }
        for (const std::wstring& region : addOnTiles[tile].SupportRegion) {
            std::vector<std::size_t>& tiles = byRegion[ToAsciiUpper(region)];
            if (tiles.empty() || tiles.back() != tile) {
                tiles.push_back(tile);
            }
        }
    }

    std::vector<std::vector<std::size_t>> eligible;
    for (const std::wstring& region : regionList) {
        auto named = byRegion.find(ToAsciiUpper(region));
        if (EqualsIgnoreCase(region, L"ALL") || named == byRegion.end()) {
            eligible.push_back(everywhere);
            continue;
        }
        // Both lists are in tile order and share no tile: merge them.
        const std::vector<std::size_t>& own = named->second;
        std::vector<std::size_t> merged;
        merged.reserve(everywhere.size() + own.size());
        std::size_t a = 0;
        std::size_t b = 0;
        while (a < everywhere.size() || b < own.size()) {
            if (b == own.size() || (a < everywhere.size() && everywhere[a] < own[b])) {
                merged.push_back(everywhere[a++]);
            } else {
                merged.push_back(own[b++]);
            }
        }
        eligible.push_back(std::move(merged));
    }
    return eligible;
}

} // namespace

namespace {

// Places the record's eligible tiles in order into layout and, with misses, tells of each tile
// that did not get a place of its own.
void PlaceEligibleTiles(TileLayout& layout, const std::vector<TileInfo>& addOnTiles,
                        const std::vector<TileClass>& classes,
                        const std::vector<std::uint64_t>& keys,
                        const std::vector<std::size_t>& eligible, ProtectionCheck& check,
                        std::vector<TileMiss>* misses, std::vector<std::size_t>& placedTiles) {
    SlotProtection known = UnknownSlots(layout);
    if (misses != nullptr) {
        misses->reserve(addOnTiles.size());
    }
    std::size_t next = 0; // the next eligible tile, in tile order
    for (std::size_t tile = 0; tile < addOnTiles.size(); ++tile) {
        if (next == eligible.size() || eligible[next] != tile) {
            if (misses != nullptr) {
                misses->push_back({tile, MissReason::NotForRegion});
            }
            continue;
        }
        ++next;
        const TileInfo& info = addOnTiles[tile];
        bool alreadyIn = !info.AppIdOrPath.empty() &&
                         HoldsIdentifier(layout, known, keys[tile], info.AppIdOrPath);
        const bool placed = !info.AppIdOrPath.empty() && !alreadyIn &&
                            PlaceNewTile(layout, info, classes[tile], check, &known);
        if (misses == nullptr) {
            continue;
        }
        if (info.AppIdOrPath.empty()) {
            misses->push_back({tile, MissReason::NoIdentifier});
        } else if (alreadyIn) {
            // A tile the layout held before any add-on tile has its place; one an earlier add-on
            // tile put in is a second description of it.
            for (std::size_t earlier : placedTiles) {
                if (EqualsIgnoreCase(addOnTiles[earlier].AppIdOrPath, info.AppIdOrPath)) {
                    misses->push_back({tile, MissReason::AlreadyPlaced});
                    break;
                }
            }
        } else if (classes[tile] == TileClass::None) {
            misses->push_back({tile, MissReason::UnknownKind});
        } else if (!placed) {
            misses->push_back({tile, MissReason::NoFreeSlot});
        } else {
            placedTiles.push_back(tile);
        }
    }
}

} // namespace

std::vector<RegionalOverride> BuildRegionalOverrides(const Configuration& config,
                                                     const TileLayout& merged,
                                                     const std::vector<TileInfo>& addOnTiles,
                                                     const std::vector<TileInfo>& protectedTiles,
                                                     const std::vector<std::wstring>& regionList,
                                                     PlacementTrace* trace) {
    BalanceLists lists = BalanceListsOf(config);
    IndexAddOnTiles(lists, addOnTiles);
    ProtectionCheck check = ProtectionCheckOf(protectedTiles);
    const std::vector<std::vector<std::size_t>> eligible = EligibleTiles(addOnTiles, regionList);
    // Each tile's kind and the folded key of its identifier, worked out once for every region.
    std::vector<TileClass> classes;
    std::vector<std::uint64_t> keys;
    classes.reserve(addOnTiles.size());
    keys.reserve(addOnTiles.size());
    for (const TileInfo& tile : addOnTiles) {
        classes.push_back(ClassOf(tile));
        keys.push_back(FoldedKey(tile.AppIdOrPath));
    }

    std::vector<RegionalOverride> overrides;
    for (std::size_t n = 0; n < regionList.size(); ++n) {
        RegionalOverride record;
        record.order = static_cast<std::int32_t>(n);
        record.regions.push_back(regionList[n]);
        record.layout = merged;
        std::vector<TileMiss> misses;
        std::vector<std::size_t> placedTiles;
        PlaceEligibleTiles(record.layout, addOnTiles, classes, keys, eligible[n], check,
                           trace != nullptr ? &misses : nullptr, placedTiles);
        if (trace != nullptr) {
            trace->placed.push_back(record.layout);
        }
        BalanceLayout(record.layout, lists);
        if (trace != nullptr) {
            for (std::size_t tile : placedTiles) {
                if (!IsInLayout(record.layout, addOnTiles[tile].AppIdOrPath)) {
                    misses.push_back({tile, MissReason::DroppedByBalancing});
                }
            }
            std::stable_sort(misses.begin(), misses.end(),
                             [](const TileMiss& a, const TileMiss& b) { return a.tile < b.tile; });
            trace->misses.push_back(std::move(misses));
        }
        overrides.push_back(std::move(record));
    }
    return overrides;
}

bool IsInLayout(const TileLayout& layout, const std::wstring& identifier) {
    for (const std::wstring& slot : layout.slots) {
        if (EqualsIgnoreCase(slot, identifier)) {
            return true;
        }
    }
    return false;
}
