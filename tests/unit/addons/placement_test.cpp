/*
 * Checks where PlaceTile puts one add-on tile, how IsInLayout and IsProtected match identifiers,
 * and how BuildRegionalOverrides builds one layout per region from a merged layout. Layouts are
 * written with LayoutOf and compared through TextOf, so a failure prints the whole layout in the
 * compact form. Place turns a list of protected tiles into a ProtectionCheck and calls PlaceTile;
 * the table test runs each case on a copy of its before layout. The RegionalOverrides fixture
 * gives each test a fresh test image, whose configuration is read with ReadConfiguration, and
 * deletes the image folder afterwards.
 */
#include "addons/catalogue.h"
#include "addons/placement.h"
#include "layout_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Six wide, twelve square and twelve square-or-desktop identifiers; the cases that call a group
// full rely on these counts filling it, and "w6", "s12" and "d12" are the last slot of each group.
const std::wstring FullWide = Filled(L"w", 6);
const std::wstring FullSquare = Filled(L"s", 12);
const std::wstring FullDesktop = Filled(L"d", 12);

// One placement as a run of placements makes it, against the protected tiles given.
void Place(TileLayout& layout, const TileInfo& tile, const std::vector<TileInfo>& protectedTiles) {
    // A new check is built on every call, so nothing carries over from one case to the next.
    ProtectionCheck check = ProtectionCheckOf(protectedTiles);
    PlaceTile(layout, tile, check);
}

// One row of the table: protectedIds are bare identifiers that ProtectedIds wraps into TileInfo
// records, and after is the whole layout expected once the tile is placed.
struct PlaceCase {
    const char* name;
    TileLayout before;
    TileInfo tile;
    std::vector<std::wstring> protectedIds;
    TileLayout after;
};

// The rows trace the order of each kind. Wide: wide, square, then square-or-desktop slots, then
// replacement from the last wide slot down. Square: square, square-or-desktop, then wide.
// Square-only: square slots only. Desktop: square-or-desktop only. A slot counts as protected when
// its text occurs inside a protected identifier, so "w2w3w4w5w6" guards w2 to w6 and "s12" guards
// s12 but not s11.
TEST(PlaceTile, FollowsTheSlotSearchAndReplacementOrders) {
    const TileInfo wide = Tile(L"Modern", L"N", L"Wide");
    const TileInfo square = Tile(L"Modern", L"N", L"Square");
    const TileInfo squareOnly = Tile(L"Modern", L"N", L"Square", true);
    const TileInfo desktop = Tile(L"Desktop", L"N", L"Wide");
    // Tile N is the same identifier in every row; the row "already shown in other case" finds it
    // as "n" and leaves the layout untouched. An empty identifier matches a free slot, so it
    // counts as placed there; in a full layout it replaces nothing.
    const PlaceCase cases[] = {
        {"wide: first free wide slot", LayoutOf(L"a . b"), wide, {}, LayoutOf(L"a N b")},
        {"wide: wide group full, first free square slot",
         LayoutOf(FullWide, L"a b . c"),
         wide,
         {},
         LayoutOf(FullWide, L"a b N c")},
        {"wide: then first free square-or-desktop slot",
         LayoutOf(FullWide, FullSquare, L"a . ."),
         wide,
         {},
         LayoutOf(FullWide, FullSquare, L"a N")},
        {"wide: full layout, last wide slot replaced",
         LayoutOf(FullWide, FullSquare, FullDesktop),
         wide,
         {},
         LayoutOf(L"w1 w2 w3 w4 w5 N", FullSquare, FullDesktop)},
        {"wide: protected by substring, next wide slot down",
         LayoutOf(FullWide, FullSquare, FullDesktop),
         wide,
         {L"Example.w6!App"},
         LayoutOf(L"w1 w2 w3 w4 N w6", FullSquare, FullDesktop)},
        {"wide: all but the first wide slot protected",
         LayoutOf(FullWide, FullSquare, FullDesktop),
         wide,
         {L"w2w3w4w5w6"},
         LayoutOf(L"N w2 w3 w4 w5 w6", FullSquare, FullDesktop)},
        {"wide: every wide slot protected, not placed",
         LayoutOf(FullWide, FullSquare, FullDesktop),
         wide,
         {L"w1w2w3w4w5w6"},
         LayoutOf(FullWide, FullSquare, FullDesktop)},
        {"wide: square-only flag is not looked at",
         LayoutOf(L". a"),
         Tile(L"Modern", L"N", L"Wide", true),
         {},
         LayoutOf(L"N a")},
        {"wide: type and size in lower case",
         LayoutOf(L"a"),
         Tile(L"modern", L"N", L"wide"),
         {},
         LayoutOf(L"a N")},
        {"square: first free square slot, wide group free",
         LayoutOf(L"", L"a . b ."),
         square,
         {},
         LayoutOf(L"", L"a N b")},
        {"square: then first free square-or-desktop slot",
         LayoutOf(L"", FullSquare, L"a b . ."),
         square,
         {},
         LayoutOf(L"", FullSquare, L"a b N")},
        {"square: then first free wide slot",
         LayoutOf(L"a b c . .", FullSquare, FullDesktop),
         square,
         {},
         LayoutOf(L"a b c N", FullSquare, FullDesktop)},
        {"square-only: highest unprotected square slot, wide slot left free",
         LayoutOf(L"a b c . .", FullSquare, FullDesktop),
         squareOnly,
         {L"s12"},
         LayoutOf(L"a b c", L"s1 s2 s3 s4 s5 s6 s7 s8 s9 s10 N s12", FullDesktop)},
        {"square: full layout, last square slot replaced",
         LayoutOf(FullWide, FullSquare, FullDesktop),
         square,
         {},
         LayoutOf(FullWide, L"s1 s2 s3 s4 s5 s6 s7 s8 s9 s10 s11 N", FullDesktop)},
        {"square-only: every square slot protected, not placed",
         LayoutOf(L"", FullSquare, FullDesktop),
         squareOnly,
         {FullSquare},
         LayoutOf(L"", FullSquare, FullDesktop)},
        {"desktop: first free square-or-desktop slot, other groups free",
         LayoutOf(L"", L"", L"a ."),
         desktop,
         {},
         LayoutOf(L"", L"", L"a N")},
        {"desktop: group full, highest unprotected slot",
         LayoutOf(L"", L"", FullDesktop),
         desktop,
         {L"d12"},
         LayoutOf(L"", L"", L"d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 N d12")},
        {"desktop: every slot of its group protected",
         LayoutOf(L"", L"", FullDesktop),
         desktop,
         {FullDesktop},
         LayoutOf(L"", L"", FullDesktop)},
        {"other size: no class", LayoutOf(L""), Tile(L"Modern", L"N", L"Large"), {}, LayoutOf(L"")},
        {"other type: no class", LayoutOf(L""), Tile(L"Widget", L"N", L"Wide"), {}, LayoutOf(L"")},
        {"already shown in other case", LayoutOf(L"a", L"n"), wide, {}, LayoutOf(L"a", L"n")},
        {"empty identifier, free slots",
         LayoutOf(L"a"),
         Tile(L"Modern", L"", L"Wide"),
         {},
         LayoutOf(L"a")},
        {"empty identifier never empties a slot",
         LayoutOf(FullWide, FullSquare, FullDesktop),
         Tile(L"Desktop", L""),
         {},
         LayoutOf(FullWide, FullSquare, FullDesktop)},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, so the table's before layout is not changed by the placement.
        TileLayout layout = c.before;
        Place(layout, c.tile, ProtectedIds(c.protectedIds));
        // Comparing the texts rather than the slots puts both whole layouts into the failure
        // message.
        EXPECT_EQ(TextOf(layout), TextOf(c.after));
    }
}

// Placement looks for a tile in the layout ignoring case and by whole text; protection is a
// case-sensitive substring test.
TEST(PlaceTile, LayoutSearchIgnoresCaseWhereProtectionDoesNot) {
    // Slot 0 holds the long identifier, and the square-or-desktop group has a free first slot
    // before "x".
    const TileLayout layout = LayoutOf(L"Example.Notes_1a2b!App", L"", L". x");
    EXPECT_TRUE(IsInLayout(layout, L"example.notes_1A2B!app"));
    // A part of a slot's text is not enough: the whole text must match.
    EXPECT_FALSE(IsInLayout(layout, L"Notes_1a2b"));
    EXPECT_TRUE(IsInLayout(layout, L"X"));
    // The free wide and square slots are what make the empty identifier match here.
    EXPECT_TRUE(IsInLayout(layout, L"")) << "an empty identifier matches a free slot";
    EXPECT_FALSE(IsInLayout(LayoutOf(FullWide, FullSquare, FullDesktop), L""));

    const std::vector<TileInfo> guarded = ProtectedIds({L"Example.Notes_1a2b!App"});
    // The text asked about must occur within a protected identifier, here as part of it.
    EXPECT_TRUE(IsProtected(guarded, L"Notes_1a2b"));
    EXPECT_TRUE(IsProtected(guarded, L"Example.Notes_1a2b!App"));
    EXPECT_FALSE(IsProtected(guarded, L"notes_1a2b"));
    // Longer than the protected identifier, so it cannot occur within it.
    EXPECT_FALSE(IsProtected(guarded, L"Example.Notes_1a2b!App2"));
    EXPECT_FALSE(IsProtected({}, L"x"));

    // A full layout whose last wide slot differs from a protected identifier only in case: not
    // protected, so a new wide tile takes it.
    TileLayout full = LayoutOf(L"w1 w2 w3 w4 w5 notes", FullSquare, FullDesktop);
    // "notes" does not occur in "Example.Notes!App" with its case, so slot 5 is replaced.
    Place(full, Tile(L"Modern", L"N", L"Wide"), ProtectedIds({L"Example.Notes!App"}));
    EXPECT_EQ(full.slots[5], L"N");
    // With "Notes" the last wide slot is protected and the tile goes one wide slot down, to slot
    // 4.
    full = LayoutOf(L"w1 w2 w3 w4 w5 Notes", FullSquare, FullDesktop);
    Place(full, Tile(L"Modern", L"N", L"Wide"), ProtectedIds({L"Example.Notes!App"}));
    EXPECT_EQ(TextOf(full), TextOf(LayoutOf(L"w1 w2 w3 w4 N Notes", FullSquare, FullDesktop)));
}

// Each test gets its own image; WriteConfig puts the configuration file into that image before the
// test reads it.
class RegionalOverrides : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(image.root); }
    void WriteConfig(const std::string& text) {
        WriteHostFile(ImagePath(image, "Tools/Tilewright.ini"), text);
    }
    TestImage image = MakeTestImage();
};

// Desktop tiles and no backup item: balancing leaves these layouts as placed.
TEST_F(RegionalOverrides, EachRegionGetsItsOwnTilesOnACopyOfTheMergedLayout) {
    // Region matching ignores case ("us" for "US", "DE" for "De"), and the ALL record takes only
    // the tile that names no region: tiles listing "all" or "All" get no place there. FR matches
    // nothing and gets only A. Desktop tiles fill the square-or-desktop group from its first slot.
    const TileLayout merged = LayoutOf(L"m1", L"m2 m3");
    const std::vector<TileInfo> tiles = {
        Tile(L"Desktop", L"A"),
        Tile(L"Desktop", L"B", L"", false, 0, {L"us"}),
        Tile(L"Desktop", L"C", L"", false, 0, {L"DE", L"all"}),
        Tile(L"Desktop", L"D", L"", false, 0, {L"All"}),
        Tile(L"Desktop", L"a"), // the same identifier as the first tile: never placed twice
    };
    // One record per region, in this order; order is the region's index and regions holds just
    // that region.
    const std::vector<std::wstring> regions = {L"ALL", L"US", L"De", L"FR"};

    const std::vector<RegionalOverride> records = BuildRegionalOverrides(
        ReadConfiguration(image.settings.configFilePath), merged, tiles, tiles, regions);

    const std::wstring expected[] = {L"A", L"A B", L"A C", L"A"};
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t n = 0; n < records.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(records[n].order, static_cast<std::int32_t>(n));
        EXPECT_EQ(records[n].regions, std::vector<std::wstring>{regions[n]});
        EXPECT_EQ(TextOf(records[n].layout), TextOf(LayoutOf(L"m1", L"m2 m3", expected[n])));
    }
}

TEST_F(RegionalOverrides, TilesPlacedEarlierAndProtectedTextsAreNotDisplaced) {
    // Every group is full, so each wide tile must replace a wide slot. In the ALL record P takes
    // w6; Q then finds P protected, since its own record is in the list, and "Pro", which occurs
    // in "Program!App", protected too, so it takes w4. In the US record R takes w3, which shows
    // that each record starts again from the merged layout.
    const TileLayout merged = LayoutOf(L"w1 w2 w3 w4 Pro w6", FullSquare, FullDesktop);
    const std::vector<TileInfo> tiles = {
        Tile(L"Modern", L"P", L"Wide"),
        Tile(L"Modern", L"Q", L"Wide"),
        Tile(L"Modern", L"R", L"Wide", false, 0, {L"US"}),
    };
    std::vector<TileInfo> protectedTiles = ProtectedIds({L"Program!App"});
    protectedTiles.insert(protectedTiles.end(), tiles.begin(), tiles.end());

    const std::vector<RegionalOverride> records =
        BuildRegionalOverrides(ReadConfiguration(image.settings.configFilePath), merged, tiles,
                               protectedTiles, {L"ALL", L"US"});

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(TextOf(records[0].layout),
              TextOf(LayoutOf(L"w1 w2 w3 Q Pro P", FullSquare, FullDesktop)));
    EXPECT_EQ(TextOf(records[1].layout),
              TextOf(LayoutOf(L"w1 w2 R Q Pro P", FullSquare, FullDesktop)));
}

TEST_F(RegionalOverrides, EveryLayoutIsBalancedWithTheConfiguredLists) {
    // The ini text names w6 as a required tile and Backup!App as the backup item that balancing
    // may add.
    WriteConfig("[Requirement]\r\nAppIdOrPath1=w6\r\n[BackupItem]\r\nAppIdOrPath=Backup!App\r\n");
    const TileLayout merged = LayoutOf(FullWide, L"s1 s2", L"d1 d2");
    const std::vector<TileInfo> tiles = {Tile(L"Desktop", L"X", L"", false, 5),
                                         Tile(L"Modern", L"Y", L"Square")};

    const std::vector<RegionalOverride> records = BuildRegionalOverrides(
        ReadConfiguration(image.settings.configFilePath), merged, tiles, tiles, {L"ALL"});

    // The square group held s1 s2 Y: w5, the last wide tile not required, became square. The
    // square-or-desktop group held d1 d2 X: the backup item filled it up, and X scores highest.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(TextOf(records[0].layout),
              TextOf(LayoutOf(L"w1 w2 w3 w4 w6", L"s1 s2 Y w5", L"X d1 d2 Backup!App")));
}

// With no tiles the record still exists; balancing moves d, the last square tile, into the wide
// group.
TEST_F(RegionalOverrides, WithoutAddOnTilesTheMergedLayoutIsOnlyBalanced) {
    const std::vector<RegionalOverride> records =
        BuildRegionalOverrides(ReadConfiguration(image.settings.configFilePath),
                               LayoutOf(L"a", L"b c d"), {}, {}, {L"ALL"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].order, 0);
    EXPECT_EQ(records[0].regions, std::vector<std::wstring>{L"ALL"});
    EXPECT_EQ(TextOf(records[0].layout), TextOf(LayoutOf(L"a d", L"b c")));
}

} // namespace

// In each record A takes the one free desktop slot, and the eleven protected tiles together with A
// leave no slot for a later desktop tile. Misses are listed in tile order by index into tiles. The
// empty identifier is reported as NoIdentifier rather than matching a free slot, "a" is
// AlreadyPlaced because A went in first, and m1 (index 5) appears in neither list.
TEST_F(RegionalOverrides, TellsWhichAddOnTilesGotNoPlaceInEachLayoutAndWhy) {
    // Eleven protected desktop tiles leave one desktop slot: the first desktop tile takes it.
    const TileLayout merged = LayoutOf(L"m1", L"", Filled(L"d", 11));
    const std::vector<TileInfo> tiles = {
        Tile(L"Desktop", L"A"),
        Tile(L"Desktop", L"B", L"", false, 0, {L"US"}),
        Tile(L"Modern", L"", L"Wide"),
        Tile(L"Modern", L"W", L"Huge"),
        Tile(L"Desktop", L"a"),
        Tile(L"Modern", L"m1", L"Wide"), // in the merged layout already: it has its place
        Tile(L"Desktop", L"Z"),
    };
    std::vector<TileInfo> protectedTiles;
    for (int number = 1; number <= 11; ++number) {
        protectedTiles.push_back(Tile(L"", L"d" + std::to_wstring(number)));
    }
    protectedTiles.insert(protectedTiles.end(), tiles.begin(), tiles.end());

    PlacementTrace trace;
    BuildRegionalOverrides(ReadConfiguration(image.settings.configFilePath), merged, tiles,
                           protectedTiles, {L"ALL", L"US"}, &trace);

    using M = TileMiss;
    // In the US record B qualifies, but A already took the last free slot, so B becomes NoFreeSlot
    // instead of NotForRegion.
    const std::vector<std::vector<TileMiss>> expected = {
        {M{1, MissReason::NotForRegion}, M{2, MissReason::NoIdentifier},
         M{3, MissReason::UnknownKind}, M{4, MissReason::AlreadyPlaced},
         M{6, MissReason::NoFreeSlot}},
        {M{1, MissReason::NoFreeSlot}, M{2, MissReason::NoIdentifier},
         M{3, MissReason::UnknownKind}, M{4, MissReason::AlreadyPlaced},
         M{6, MissReason::NoFreeSlot}},
    };
    ASSERT_EQ(trace.misses.size(), expected.size());
    // placed is only counted here, one entry per record; its contents are not checked.
    ASSERT_EQ(trace.placed.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(trace.misses[n].size(), expected[n].size());
        for (std::size_t i = 0; i < expected[n].size(); ++i) {
            EXPECT_EQ(trace.misses[n][i].tile, expected[n][i].tile) << i;
            EXPECT_EQ(trace.misses[n][i].reason, expected[n][i].reason) << i;
        }
    }
}
