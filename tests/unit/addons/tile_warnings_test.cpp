/*
 * Checks the warning lines that TileWarnings gives for add-on tile files and for required tiles
 * missing from a layout. WarningsOf writes the given tile files under the image's Tiles folder
 * together with one existing shortcut, reads the catalogue with ReadAddOnCatalogue, and returns
 * the warnings for the image's configuration, the catalogue and the layout. The table test empties
 * the Tiles folder before each case, so each case sees only its own files.
 */
#include "addons/tile_warnings.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// One tile file and the exact warning text it must produce; the returned list must equal that
// single line, or be empty when the text is "".
struct WarningCase {
    const char* name;
    const char* tileFile; // written as C:\Tiles\<name>.ini
    const char* warning;  // the one line it gives; "" for none
};

// Each tile file on its own, beside a good one that names the same region so that the
// catalogue has company.
const WarningCase Cases[] = {
    {"good_modern",
     "[TileInfo]\nType=Modern\nAppIdOrPath=A.Good_1!App\nDefaultSize=Wide\n"
     "SortScore=-12\n[SupportRegion]\nRegion1=de\n",
     ""},
    {"good_desktop", "[TileInfo]\nType=Desktop\nAppIdOrPath=C:\\Shortcuts\\Here.lnk\n", ""},
    {"no_identifier", "[TileInfo]\nType=Modern\nDefaultSize=Square\n",
     "Warning: C:\\Tiles\\no_identifier.ini: no AppIdOrPath; the tile is never placed."},
    {"unknown_type", "[TileInfo]\nType=Widget\nAppIdOrPath=A.Widget_1!App\nDefaultSize=Wide\n",
     "Warning: C:\\Tiles\\unknown_type.ini: Type \"Widget\" is neither Modern nor Desktop; the "
     "tile is never placed."},
    {"unknown_size", "[TileInfo]\nType=Modern\nAppIdOrPath=A.Big_1!App\nDefaultSize=Large\n",
     "Warning: C:\\Tiles\\unknown_size.ini: DefaultSize \"Large\" is neither Wide nor Square; the "
     "tile is never placed."},
    {"modern_without_size", "[TileInfo]\nType=Modern\nAppIdOrPath=A.NoSize_1!App\n",
     "Warning: C:\\Tiles\\modern_without_size.ini: DefaultSize \"\" is neither Wide nor Square; "
     "the tile is never placed."},
    {"desktop_odd_size",
     "[TileInfo]\nType=Desktop\nAppIdOrPath=C:\\Shortcuts\\Here.lnk\nDefaultSize=Huge\n",
     "Warning: C:\\Tiles\\desktop_odd_size.ini: DefaultSize \"Huge\" is neither Wide nor Square; "
     "a desktop tile is placed square."},
    {"score_with_text",
     "[TileInfo]\nType=Modern\nAppIdOrPath=A.Score_1!App\nDefaultSize=Wide\nSortScore=12abc\n",
     "Warning: C:\\Tiles\\score_with_text.ini: SortScore \"12abc\" is not a number; it counts as "
     "12."},
    {"score_word",
     "[TileInfo]\nType=Modern\nAppIdOrPath=A.Word_1!App\nDefaultSize=Wide\nSortScore=high\n",
     "Warning: C:\\Tiles\\score_word.ini: SortScore \"high\" is not a number; it counts as 0."},
    {"region_three_letters",
     "[TileInfo]\nType=Modern\nAppIdOrPath=A.Region_1!App\nDefaultSize=Wide\n"
     "[SupportRegion]\nRegion1=USA\n",
     "Warning: C:\\Tiles\\region_three_letters.ini: region \"USA\" is not a code of two letters; "
     "it gets a layout of its own all the same."},
    {"region_digits",
     "[TileInfo]\nType=Modern\nAppIdOrPath=A.Digits_1!App\nDefaultSize=Wide\n"
     "[SupportRegion]\nRegion1=49\n",
     "Warning: C:\\Tiles\\region_digits.ini: region \"49\" is not a code of two letters; it gets "
     "a layout of its own all the same."},
    {"same_tile_again", "[TileInfo]\nType=Modern\nAppIdOrPath=a.good_1!APP\nDefaultSize=Square\n",
     "Warning: C:\\Tiles\\same_tile_again.ini: the tile a.good_1!APP is described already by "
     "C:\\Tiles\\good_modern.ini; this file adds nothing."},
    {"shortcut_missing", "[TileInfo]\nType=Desktop\nAppIdOrPath=C:\\Shortcuts\\Gone.lnk\n",
     "Warning: C:\\Tiles\\shortcut_missing.ini: the shortcut C:\\Shortcuts\\Gone.lnk of this "
     "desktop tile does not exist in the image."},
};

class TileWarningsTest : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(image.root); }
    // Files are written in the order given; each test starts from a fresh image because the
    // fixture removes the image root in TearDown.
    std::vector<std::wstring> WarningsOf(const std::vector<const WarningCase*>& files,
                                         const TileLayout& layout) {
        for (const WarningCase* file : files) {
            WriteHostFile(ImagePath(image, std::string("Tiles/") + file->name + ".ini"),
                          file->tileFile);
        }
        // Here.lnk exists so that the good desktop tiles raise no missing-shortcut warning, while
        // Gone.lnk is never written.
        WriteHostFile(ImagePath(image, "Shortcuts/Here.lnk"), "L");
        return TileWarnings(image.config, ReadAddOnCatalogue(image.config), layout);
    }

    TestImage image = MakeTestImage();
};

} // namespace

TEST_F(TileWarningsTest, EachTileFileGivesItsWarningLine) {
    for (const WarningCase& c : Cases) {
        // Without this, the files of earlier cases would still be in the folder and add their own
        // warnings, the repeated tile among them.
        std::filesystem::remove_all(ImagePath(image, "Tiles"));
        // The tile described twice needs the first description beside it.
        std::vector<const WarningCase*> files{&c};
        if (std::string(c.name) == "same_tile_again") {
            // good_modern raises no warning of its own, so the expected list stays at the single
            // line that names it as the first description.
            files.insert(files.begin(), &Cases[0]);
        }
        std::vector<std::wstring> warnings = WarningsOf(files, TileLayout());
        std::vector<std::wstring> expected;
        // An empty warning text means that no line is expected at all.
        if (*c.warning != '\0') {
            const std::string text = c.warning;
            // Widening byte by byte is correct only because every expected warning is plain ASCII.
            expected.emplace_back(text.begin(), text.end());
        }
        EXPECT_EQ(warnings, expected) << c.name;
    }
}

TEST_F(TileWarningsTest, ARequiredTileMissingFromTheLayoutIsNamed) {
    // The second identifier is the one missing; its warning names the key AppIdOrPath2, its
    // 1-based position in the list.
    image.config.required = {L"Req.Here_1!App", L"Req.Gone_1!App"};
    TileLayout layout;
    // Slot 7 holds the first required identifier in another case, and it still counts as present,
    // so only the second is reported.
    layout.slots[7] = L"REQ.HERE_1!app";
    EXPECT_EQ(WarningsOf({}, layout),
              std::vector<std::wstring>{L"Warning: the required tile Req.Gone_1!App "
                                        L"([Requirement] AppIdOrPath2) is not in the layout."});
}
