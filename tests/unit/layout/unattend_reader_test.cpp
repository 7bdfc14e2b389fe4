/*
 * Tests ReadUnattendLayoutStaged. It reads the StartTiles section of the answer file under
 * Windows/Panther into a TileLayout and copies the file without that section to
 * Tools/unattend.staged.xml. It also reports the override regions and whether the backup
 * unattend.save.xml was made. Each case builds a fresh test image, writes the answer file and runs
 * the reader. It then compares the slots, the staged copy, the unchanged answer file, the backup
 * and the log. Where a staged copy is expected, it starts with a byte-order mark and ends every
 * line with CR LF, whatever line ends the input had.
 */
#include "layout/unattend_store.h"

#include "answer_file_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// UTF-8 byte-order mark that each expected staged copy begins with.
const std::string Bom = "\xEF\xBB\xBF";

// Host path of the copy the reader writes instead of changing the answer file.
std::string StagedHost(const TestImage& image) {
    return ImagePath(image, "Tools/unattend.staged.xml");
}

// Compares all SlotCount slots one at a time, so a failure names the slot index instead of the
// whole layout.
void ExpectLayout(const TileLayout& actual, const TileLayout& expected, const std::string& what) {
    for (int index = 0; index < SlotCount; ++index) {
        EXPECT_EQ(actual.slots[index], expected.slots[index]) << what << ", slot " << index;
    }
}

} // namespace

// The writer's own output read back: the slots hold the base layout only (each run rebuilds the
// overrides from the add-on tiles), the override regions are reported, the section is gone and the
// rest of the file is kept line for line.
TEST(ReadUnattendLayoutStaged, TakesTheBaseTilesAndRemovesTheSection) {
    TestImage image = MakeTestImage();
    // The golden file is the writer's output, with a base layout and regional overrides whose
    // regions are DE, AT, CH, FR and JP in that order.
    std::string before = Golden("writer_overrides.xml");
    WriteHostFile(AnswerHost(image), before);

    TileLayout layout;
    AnswerFileStage found;
    // 1 means the layout was read and the staged copy written.
    EXPECT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 1);

    // Slots run wide 0–5, square 6–17 and square-or-desktop 18–29. So 8 is SquareTile3, 12 is
    // SquareTile7 and 29 is SquareOrDesktopTile12.
    TileLayout expected = LayoutOf({
        {0, L"Microsoft.BingNews_8wekyb3d8bbwe!AppexNews"},
        {2, L"Microsoft.BingWeather_8wekyb3d8bbwe!App"},
        {8, L"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
        {12, L"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic"},
        {18, L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\Paint.lnk"},
        {29, L"Microsoft.Camera_8wekyb3d8bbwe!App"},
    });
    ExpectLayout(layout, expected, "read layout");
    // The regions are reported even though the override tiles do not reach the slots.
    EXPECT_EQ(found.overrideRegions,
              (std::vector<std::wstring>{L"DE", L"AT", L"CH", L"FR", L"JP"}));
    EXPECT_TRUE(found.backupMade);
    // The input ended with a line break: the empty remainder after it is one more line.
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Tools/unattend.staged.xml")),
              Golden("answer_before.xml") + "\r\n\r\n");
    // The reader only stages, so the answer file and its backup both keep the original bytes.
    EXPECT_EQ(ReadHostFile(AnswerHost(image)), before);
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Windows/Panther/unattend.save.xml")), before);
    // A successful pass logs two lines, the backup first and then the open.
    EXPECT_EQ(LogWithoutTimestamps(image),
              "Backup unattend succeeded.\nOpen unattend succeeded!.\n");
    // The reader writes the staged copy directly and leaves no temporary copy behind.
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Tools/unattend.temp.xml")));
}

// Tiles as people and generators write them: each case is the content of a StartTiles element.
TEST(ReadUnattendLayoutStaged, TakesEachTileFromItsFirstChildElement) {
    struct Case {
        const char* name;
        std::string section; // between <StartTiles> and </StartTiles>
        // Slot index and expected text. Apart from slot 28, every slot not listed must stay empty.
        std::vector<std::pair<int, std::wstring>> filled;
    };
    // WideTile2 lands in slot 1, SquareTile1 in 6, SquareTile12 in 17 and SquareOrDesktopTile12 in
    // 29. Names are matched as written, so WideTile01, WideTile7, SquareTile13 and
    // SquareOrDesktopTile0 fill nothing. In the CR LF case the value keeps a single LF.
    const Case cases[] = {
        {"one element a line",
         "<WideTiles>\n<WideTile2>\n<AppId>X</AppId>\n</WideTile2>\n</WideTiles>",
         {{1, L"X"}}},
        {"tile and value on one line, the next tile too",
         "<WideTiles><WideTile1><AppId>X</AppId></WideTile1><WideTile2><AppId>Y</AppId>"
         "</WideTile2></WideTiles>",
         {{0, L"X"}, {1, L"Y"}}},
        {"blanks kept, the value element's name not examined",
         "<SquareTiles><SquareTile1>\n\t<AppId>  A B  </AppId></SquareTile1>"
         "<SquareTile12><Whatever>v</Whatever></SquareTile12></SquareTiles>",
         {{6, L"  A B  "}, {17, L"v"}}},
        {"start tags with attributes and blanks",
         "<WideTiles><WideTile3 note='x' ><AppId >Z</AppId ></WideTile3\n></WideTiles>",
         {{2, L"Z"}}},
        {"references decoded, CDATA taken as written",
         "<SquareTiles><SquareOrDesktopTile12><AppIdOrPath>A&amp;B &lt;&gt;&quot;&apos; "
         "&#65;&#x42;&#x65e5;&#x1F600;<![CDATA[<&amp;>]]></AppIdOrPath></SquareOrDesktopTile12>"
         "</SquareTiles>",
         {{29, L"A&B <>\"' AB\u65e5\U0001F600<&amp;>"}}},
        {"a value over two lines keeps one line break",
         "<WideTiles><WideTile1><AppId>a\r\nb</AppId></WideTile1></WideTiles>",
         {{0, L"a\nb"}}},
        {"comments and markup in comments are not tiles",
         "<!-- <WideTile1><AppId>no</AppId></WideTile1> --><WideTiles><WideTile1><!-- c -->"
         "<AppId>yes</AppId></WideTile1></WideTiles>",
         {{0, L"yes"}}},
        {"numbers outside the ranges are ignored",
         "<WideTile7><AppId>a</AppId></WideTile7><SquareTile13><AppId>b</AppId></SquareTile13>"
         "<SquareOrDesktopTile0><AppIdOrPath>c</AppIdOrPath></SquareOrDesktopTile0>"
         "<WideTile01><AppId>d</AppId></WideTile01>",
         {}},
        {"an empty value leaves the slot free; a later tile of the slot wins",
         "<WideTile1><AppId/></WideTile1><WideTile2><AppId>first</AppId></WideTile2>"
         "<WideTile2><AppId>second</AppId></WideTile2>",
         {{1, L"second"}}},
        {"a tile without a child element gives nothing", "<WideTile4>bare</WideTile4>", {}},
        {"an empty RegionalOverrides hides nothing after it",
         "<RegionalOverrides/><SquareTiles><SquareTile1><AppId>after</AppId></SquareTile1>"
         "</SquareTiles>",
         {{6, L"after"}}},
        {"regional overrides are not read",
         "<WideTiles><WideTile1><AppId>base</AppId></WideTile1></WideTiles><RegionalOverrides>"
         "<RegionalOverride><Order>01</Order><Regions><Region><Key>1</Key>"
         "<CountryOrRegionID>DE</CountryOrRegionID></Region></Regions><WideTiles><WideTile1>"
         "<AppId>de</AppId></WideTile1><WideTile2><AppId>de2</AppId></WideTile2></WideTiles>"
         "</RegionalOverride></RegionalOverrides>",
         {{0, L"base"}}},
    };
    // Each case gets a new image, so no file from the previous case carries over.
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        // The whole section shares one line with a tab. Cutting it leaves only that blank, so the
        // line goes and the staged copy holds just the root's two lines.
        std::string file =
            "<unattend>\r\n\t<StartTiles>" + c.section + "</StartTiles>\r\n</unattend>";
        WriteHostFile(AnswerHost(image), file);

        // A slot that no element names keeps what the caller put there.
        TileLayout layout = LayoutOf({{28, L"untouched"}});
        AnswerFileStage found;
        EXPECT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 1) << c.name;
        std::vector<std::pair<int, std::wstring>> expected = c.filled;
        expected.push_back({28, L"untouched"});
        ExpectLayout(layout, LayoutOf(expected), c.name);
        // The input has no final line break, so no empty line is added, yet the byte-order mark is
        // added although the input had none.
        EXPECT_EQ(ReadHostFile(StagedHost(image)), Bom + "<unattend>\r\n</unattend>\r\n") << c.name;
    }
}

// The section goes from its "<" to the end of its end tag; a line left holding only blanks goes
// too, text sharing a line with the section stays; the rest is copied line by line.
TEST(ReadUnattendLayoutStaged, CutsTheSectionAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // 10,011 bytes with a four-byte UTF-8 character between the two runs. It checks that a line of
    // any length and a character beyond 16 bits come through whole.
    const std::string longLine =
        "<a>" + std::string(5000, 'a') + "\xF0\x9F\x98\x80" + std::string(5000, 'b') + "</a>";
    // In "<y>a<StartTiles>…</StartTiles>b</y>" the cut runs from the section's "<" to the end of
    // its end tag, joining a and b into "<y>ab</y>". In the minified case both sections go and
    // leave "<x><y/></x>". A final line break in the input yields one extra CR LF line.
    const Case cases[] = {
        {"a final line break gives one empty line more", "<a>\n</a>\n",
         Bom + "<a>\r\n</a>\r\n\r\n"},
        {"no final line break", "<a>\r\n</a>", Bom + "<a>\r\n</a>\r\n"},
        {"the file's byte-order mark is not doubled", Bom + "<a>\r\n</a>", Bom + "<a>\r\n</a>\r\n"},
        {"text around the section stays on its line",
         "<x>\n<y>a<StartTiles>\n<WideTiles/>\n</StartTiles>b</y>\n</x>",
         Bom + "<x>\r\n<y>ab</y>\r\n</x>\r\n"},
        {"lines of the section and a line left blank go",
         "<x>\n  <StartTiles>\n  </StartTiles>  \n</x>", Bom + "<x>\r\n</x>\r\n"},
        {"self-closing, with attributes, or in a minified file",
         "<x><StartTiles/><y/><StartTiles a='1' >\n<b/></StartTiles ></x>",
         Bom + "<x><y/></x>\r\n"},
        {"blank lines that were blank before stay", "<x>\n\n<StartTiles/>\n</x>",
         Bom + "<x>\r\n\r\n</x>\r\n"},
        {"markup in comments, CDATA and attribute values is text",
         "<x a='StartTiles>'><!-- <StartTiles> --><![CDATA[<StartTiles>]]><?pi <StartTiles>?></x>",
         Bom + "<x a='StartTiles>'><!-- <StartTiles> --><![CDATA[<StartTiles>]]><?pi "
               "<StartTiles>?></x>\r\n"},
        {"long lines and characters beyond 16 bits are kept whole", longLine + "\n",
         Bom + longLine + "\r\n\r\n"},
    };
    // Every case here is accepted: the reader returns 1 and writes a staged copy.
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        WriteHostFile(AnswerHost(image), c.before);
        TileLayout layout;
        AnswerFileStage found;
        EXPECT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 1) << c.name;
        EXPECT_EQ(ReadHostFile(StagedHost(image)), c.after) << c.name;
        // The answer file and the backup both hold the input bytes, line ends included, while only
        // the staged copy is rewritten.
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.before) << c.name;
        EXPECT_EQ(ReadHostFile(ImagePath(image, "Windows/Panther/unattend.save.xml")), c.before)
            << c.name;
        EXPECT_FALSE(HostFileExists(ImagePath(image, "Tools/unattend.temp.xml"))) << c.name;
    }
}

// A file that is not well-formed XML is refused before anything changes, the backup included.
TEST(ReadUnattendLayoutStaged, RefusesAFileThatIsNotWellFormed) {
    struct Case {
        const char* name;
        std::string file;
        const char* logged; // the log line, from "(line"
    };
    // An empty file and a document type declaration are refused too, so only a single root element
    // with no document type passes.
    const Case cases[] = {
        {"mismatched tag", "<a>\n  <b></c>\n</a>", "(line 2, column 8: mismatched tag)"},
        {"unclosed element", "<a>\n<StartTiles>\n</a>", "(line 3, column 3: mismatched tag)"},
        {"no element at all", "", "(line 1, column 1: no element found)"},
        {"an unclosed comment", "<a><!-- x </a>", "(line 1, column 4: unclosed token)"},
        {"two root elements", "<a/><b/>", "(line 1, column 5: junk after document element)"},
        {"a stray ampersand", "<a>&</a>", "(line 1, column 5: not well-formed (invalid token))"},
        {"an undefined entity", "<a>&nbsp;</a>", "(line 1, column 4: undefined entity)"},
        {"a duplicate attribute", "<a x='1' x='2'/>", "(line 1, column 10: duplicate attribute)"},
        {"a document type", "<!DOCTYPE a><a/>",
         "(line 1, column 12: a document type declaration is not allowed)"},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        WriteHostFile(AnswerHost(image), c.file);
        TileLayout layout;
        AnswerFileStage found;
        // 0 means refused. The refusal comes before the backup, so neither a backup nor a staged
        // copy exists afterwards.
        EXPECT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 0) << c.name;
        EXPECT_FALSE(HostFileExists(StagedHost(image))) << c.name;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.file) << c.name;
        EXPECT_FALSE(HostFileExists(ImagePath(image, "Windows/Panther/unattend.save.xml")))
            << c.name;
        // The log holds only the refusal line, without the backup and open lines of a normal pass.
        EXPECT_EQ(LogWithoutTimestamps(image),
                  std::string("The answer file is not well-formed XML ") + c.logged +
                      "; it is left unchanged.\n")
            << c.name;
    }
}

// A temporary copy left in Tools must not be used by the reader or moved over the answer file by
// the writer.
TEST(ReadUnattendLayoutStaged, LeftoverTemporaryCopyNeverReachesTheAnswerFile) {
    TestImage image = MakeTestImage();
    // A copy left by an interrupted run, with the mark that would let lines be appended to it.
    WriteHostFile(ImagePath(image, "Tools/unattend.temp.xml"), Bom + "<leftover/>\r\n");
    // "<a/>" has no StartTiles section, so the writer has nowhere to put one back.
    WriteHostFile(AnswerHost(image), "<a/>");
    TileLayout layout;
    AnswerFileStage found;
    // The staged copy is built from the answer file alone, so the leftover's "<leftover/>" does
    // not appear in it.
    EXPECT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 1);
    EXPECT_EQ(ReadHostFile(StagedHost(image)), Bom + "<a/>\r\n");
    // One default RegionalOverride is passed with the staged state from the read. The write fails
    // because the answer file has no place for the section.
    EXPECT_EQ(WriteUnattendLayoutStaged(image.settings, image.log, std::vector<RegionalOverride>(1),
                                        found),
              0)
        << "no place for a section in <a/>";
    // The failed write did not move the leftover into place: the answer file keeps "<a/>" without
    // a byte-order mark or CR LF, and the temporary copy is gone.
    EXPECT_EQ(ReadHostFile(AnswerHost(image)), "<a/>");
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Tools/unattend.temp.xml")));
}
