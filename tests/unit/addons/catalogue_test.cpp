/*
 * Tests how the add-on catalogue is gathered from the tiles folder and the configuration file:
 * which description files are read and in what order, how their fields are parsed and logged,
 * which tiles become protected, which regions are listed, and how unusable tiles data paths are
 * reported. Collect reads the configuration as a run does, points it at the test image's tiles
 * folder and logs the catalogue lines. Each test can then check both the returned lists and the
 * log.
 */
#include "addons/catalogue.h"
#include "layout_text.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class Catalogue : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(image.root); }
    void WriteTile(const std::string& name, const std::string& text) {
        WriteHostFile(ImagePath(image, "Tiles/" + name), text);
    }
    void WriteConfig(const std::string& text) {
        WriteHostFile(ImagePath(image, "Tools/Tilewright.ini"), text);
    }
    // Each call replaces the three member lists, so a test can change the configuration and call
    // Collect again.
    void Collect() {
        // The configuration as the run reads it, with the test image's tiles folder.
        Configuration config = ReadConfiguration(image.settings.configFilePath);
        config.tilesDataPath = image.config.tilesDataPath;
        AddOnCatalogue catalogue = ReadAddOnCatalogue(config);
        LogLines(image.log, CatalogueLines(config, catalogue));
        addOnTiles = catalogue.addOnTiles;
        protectedTiles = catalogue.protectedTiles;
        regionList = catalogue.regionList;
    }
    std::vector<std::wstring> Ids(const std::vector<TileInfo>& tiles) {
        std::vector<std::wstring> ids;
        for (const TileInfo& tile : tiles) {
            ids.push_back(tile.AppIdOrPath);
        }
        return ids;
    }

    TestImage image = MakeTestImage();
    std::vector<TileInfo> addOnTiles;
    std::vector<TileInfo> protectedTiles;
    std::vector<std::wstring> regionList;
};

// An empty tiles folder with no configuration still gives ALL as the only region, and nothing is
// logged.
TEST_F(Catalogue, NothingToReadGivesAllAloneAndNoLogLines) {
    std::filesystem::create_directories(ImagePath(image, "Tiles"));
    Collect();
    EXPECT_TRUE(addOnTiles.empty());
    EXPECT_TRUE(protectedTiles.empty());
    EXPECT_EQ(regionList, std::vector<std::wstring>{L"ALL"});
    EXPECT_EQ(LogWithoutTimestamps(image), "");
}

TEST_F(Catalogue, ATilesDataPathThatNamesNoFolderIsLoggedFirst) {
    WriteTile("a.ini", "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Example.A!App\r\n");
    WriteHostFile(ImagePath(image, "Other/readme.txt"), "not a folder of tiles");
    struct Case {
        const wchar_t* tilesDataPath;
        bool named; // the first log line names the path
        std::size_t tiles;
    };
    // A folder spelled in another case or with a trailing backslash is accepted. A real folder
    // without .ini files, and an empty path, are not reported. A path that names no folder is
    // reported on the first log line.
    const Case cases[] = {
        {L"C:\\Tiles", false, 1},
        {L"C:\\Tiles\\", false, 1},
        {L"c:\\TILES", false, 1},
        {L"C:\\Other", false, 0},       // a folder without description files
        {L"", false, 0},                // no folder named: a choice, not a mistake
        {L"C:\\Tile", true, 0},         // a typo
        {L"C:\\Tiles\\a.ini", true, 0}, // a file
        {L"C:\\Other\\readme.txt", true, 0},
        {L"D:\\Tiles", true, 0}, // a drive that names nothing
    };
    for (const Case& c : cases) {
        // Removing the log folder leaves only this case's lines in the log.
        std::filesystem::remove_all(ImagePath(image, "Logs"));
        image.config.tilesDataPath = c.tilesDataPath;
        Collect();
        const std::string log = LogWithoutTimestamps(image);
        const std::string line =
            "Tiles data path not found: " + Utf8FromWide(c.tilesDataPath) + "\n";
        if (c.named) {
            EXPECT_EQ(log.substr(0, line.size()), line);
        } else {
            EXPECT_EQ(log.find("Tiles data path not found"), std::string::npos) << log;
        }
        EXPECT_EQ(addOnTiles.size(), c.tiles) << Utf8FromWide(c.tilesDataPath);
    }
}

// The list stops at the missing AppIdOrPath2, and required applications appear only among the
// protected tiles.
TEST_F(Catalogue, RequiredApplicationsEndAtTheFirstGap) {
    WriteConfig("[Requirement]\r\nAppIdOrPath1=A\r\nAppIdOrPath3=C\r\n");
    Collect();
    EXPECT_EQ(Ids(protectedTiles), std::vector<std::wstring>{L"A"});
    EXPECT_TRUE(addOnTiles.empty());
}

TEST_F(Catalogue, ReadsEveryDescriptionFileInNameOrderAndLogsIt) {
    WriteConfig("[Requirement]\r\nAppIdOrPath1=Req.One\r\nAppIdOrPath2=Req.Two\r\n");
    WriteTile("b.ini", "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Example.B!App\r\n"
                       "DefaultSize=Wide\r\nOnlySupportSquare=TRUE\r\nSortScore=-5\r\n"
                       "[SupportRegion]\r\nRegion1=us\r\nRegion2=all\r\nRegion3=DE\r\n");
    WriteTile("A.ini", "[TileInfo]\r\nType=desktop\r\nAppIdOrPath=C:\\x.lnk\r\n"
                       "DefaultSize=Square\r\nOnlySupportSquare=False\r\nSortScore=12abc\r\n"
                       "[SupportRegion]\r\nRegion1=US\r\nRegion3=FR\r\n");
    WriteTile("c.ini", "[TileInfo]\r\nAppIdOrPath=NoType!App\r\n");
    WriteTile("d.ini", "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Example.D!App\r\n"
                       "OnlySupportSquare=1\r\nSortScore=abc\r\n");
    WriteTile("e.txt", "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Text!App\r\n");
    std::filesystem::create_directories(ImagePath(image, "Tiles/f.ini"));

    Collect();

    // c.ini without a Type and the folder f.ini are logged as found but give no fields and no
    // tile; e.txt is never read. The desktop tile is logged as square-only although its file says
    // False, while d.ini's "1" reads as False. SortScore keeps leading digits, so "12abc" gives
    // 12, and reads 0 without them. Regions stop at the gap before Region3, each is followed by
    // two spaces, and a file with no regions shows <All Region>.
    EXPECT_EQ(LogWithoutTimestamps(image), "Found ini: C:\\Tiles\\A.ini\n"
                                           "  --- Type = desktop\n"
                                           "  --- AppIdOrPath = C:\\x.lnk\n"
                                           "  --- DefaultSize = Square\n"
                                           "  --- OnlySupportSquare = True\n"
                                           "  --- SupportRegion = US  \n"
                                           "  --- SortScore = 12\n"
                                           "Found ini: C:\\Tiles\\b.ini\n"
                                           "  --- Type = Modern\n"
                                           "  --- AppIdOrPath = Example.B!App\n"
                                           "  --- DefaultSize = Wide\n"
                                           "  --- OnlySupportSquare = True\n"
                                           "  --- SupportRegion = us  all  DE  \n"
                                           "  --- SortScore = -5\n"
                                           "Found ini: C:\\Tiles\\c.ini\n"
                                           "Found ini: C:\\Tiles\\d.ini\n"
                                           "  --- Type = Modern\n"
                                           "  --- AppIdOrPath = Example.D!App\n"
                                           "  --- DefaultSize = \n"
                                           "  --- OnlySupportSquare = False\n"
                                           "  --- SupportRegion = <All Region>\n"
                                           "  --- SortScore = 0\n"
                                           "Found ini: C:\\Tiles\\f.ini\n");

    EXPECT_EQ(Ids(addOnTiles),
              (std::vector<std::wstring>{L"C:\\x.lnk", L"Example.B!App", L"Example.D!App"}));
    // The required identifiers come first, then every add-on tile in file order.
    EXPECT_EQ(Ids(protectedTiles), (std::vector<std::wstring>{L"Req.One", L"Req.Two", L"C:\\x.lnk",
                                                              L"Example.B!App", L"Example.D!App"}));
    // ALL comes first. Each new region is added in file order, ignoring case: US from A.ini;
    // b.ini's us and all are already listed, and DE is added.
    EXPECT_EQ(regionList, (std::vector<std::wstring>{L"ALL", L"US", L"DE"}));

    ASSERT_EQ(addOnTiles.size(), 3u);
    const TileInfo& desktop = addOnTiles[0];
    EXPECT_EQ(desktop.Type, L"desktop");
    EXPECT_EQ(desktop.DefaultSize, L"Square");
    EXPECT_TRUE(desktop.OnlySupportSquare);
    EXPECT_EQ(desktop.SupportRegion, std::vector<std::wstring>{L"US"});
    EXPECT_EQ(desktop.SortScore, 12);
    const TileInfo& modern = addOnTiles[1];
    EXPECT_TRUE(modern.OnlySupportSquare);
    EXPECT_EQ(modern.SupportRegion, (std::vector<std::wstring>{L"us", L"all", L"DE"}));
    EXPECT_EQ(modern.SortScore, -5);
    EXPECT_FALSE(addOnTiles[2].OnlySupportSquare);
    EXPECT_TRUE(addOnTiles[2].SupportRegion.empty());
    EXPECT_EQ(addOnTiles[2].SortScore, 0);
    // The protected entry at index 3 is b.ini's tile, with its whole region list.
    EXPECT_EQ(protectedTiles[3].SupportRegion, modern.SupportRegion)
        << "protected copies are whole";
}

TEST_F(Catalogue, PathsTooLongForTheBufferAreRefusedNotCut) {
    const std::string longName = std::string(247, 'n') + ".ini"; // C:\Tiles\ + 251 = 260
    WriteTile(longName, "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Long!App\r\n");
    WriteTile("ok.ini", "[TileInfo]\r\nType=Modern\r\nAppIdOrPath=Ok!App\r\n");
    Collect();
    // The too-long name is skipped without being cut short, and the other file in the folder is
    // still read.
    EXPECT_EQ(Ids(addOnTiles), std::vector<std::wstring>{L"Ok!App"});
    const std::string log = LogWithoutTimestamps(image);
    // The refusal is the first log line.
    EXPECT_EQ(log.substr(0, log.find('\n') + 1),
              "Ini path too long, skipped: C:\\Tiles\\" + longName + "\n");

    // C:\ and 251 characters: the folder itself fits, the pattern "\*.ini" after it does not.
    const std::string longFolder = std::string(251, 't');
    image.config.tilesDataPath = L"C:\\" + std::wstring(longFolder.begin(), longFolder.end());
    WriteHostFile(ImagePath(image, longFolder + "/x.ini"), "[TileInfo]\r\nType=Modern\r\n");
    // Removing the old log leaves only the second Collect's lines.
    std::filesystem::remove(ImagePath(image, "Logs/Tilewright.log"));
    Collect();
    EXPECT_TRUE(addOnTiles.empty());
    EXPECT_EQ(regionList, std::vector<std::wstring>{L"ALL"});
    // Nothing is searched, the log names the whole pattern, and ALL stays the only region.
    EXPECT_EQ(LogWithoutTimestamps(image),
              "Tiles data path too long, no ini searched: C:\\" + longFolder + "\\*.ini\n");
}

} // namespace
