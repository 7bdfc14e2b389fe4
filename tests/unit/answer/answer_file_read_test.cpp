// Reading the answer file: what the scan finds (the base-layout tiles, the regions of the old
// overrides, the places for a new section), the content without its StartTiles sections, and the
// files that are refused, with the log line that says why.
#include "answer/answer_file.h"

#include "answer_file_fixture.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// The content of a file as the cuts leave it: no section put in anywhere.
std::string CutBytes(const AnswerFile& file) {
    return NewAnswerFileBytes(file, {});
}

} // namespace

// The writer's own output read back from the disk: the tiles of the base layout only (each run
// rebuilds the overrides from the add-on tiles), the override regions, the one place; reading
// changes nothing on the disk. Cut, the file is the one the section was written into, line for
// line (its Shell-Setup start tag ends its line, so an empty insertion there changes nothing).
TEST(ReadAnswerFile, TakesTheBaseTilesTheOverrideRegionsAndThePlaces) {
    TestImage image = MakeTestImage();
    std::string before = Golden("writer_overrides.xml");
    WriteHostFile(AnswerHost(image), before);

    AnswerFile file = ReadAnswerFile(AnswerFilePath, false);
    ASSERT_EQ(file.state, AnswerFileState::Good) << Utf8FromWide(file.problem);
    EXPECT_EQ(file.problem, L"");
    EXPECT_EQ(file.bytes, before);
    EXPECT_FALSE(RefusedBeforeBackup(file));

    TileLayout expected = LayoutOf({
        {0, L"Microsoft.BingNews_8wekyb3d8bbwe!AppexNews"},
        {2, L"Microsoft.BingWeather_8wekyb3d8bbwe!App"},
        {8, L"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
        {12, L"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic"},
        {18, L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\Paint.lnk"},
        {29, L"Microsoft.Camera_8wekyb3d8bbwe!App"},
    });
    ExpectLayout(file.scan.tiles, expected, "read layout");
    EXPECT_EQ(file.scan.overrideRegions,
              (std::vector<std::wstring>{L"DE", L"AT", L"CH", L"FR", L"JP"}));
    EXPECT_EQ(file.scan.places, 1);
    // Cut, the file is the one the section was written into, byte for byte.
    EXPECT_EQ(CutBytes(file), Golden("answer_before.xml"));

    EXPECT_EQ(ReadHostFile(AnswerHost(image)), before);
    EXPECT_EQ(FolderNames(ImagePath(image, "Windows/Panther")),
              std::vector<std::string>{"unattend.xml"});
}

// Tiles as people and generators write them: each case is the content of a StartTiles element.
TEST(AnswerFileOfBytes, TakesEachTileFromItsFirstChildElement) {
    struct Case {
        const char* name;
        std::string section; // between <StartTiles> and </StartTiles>
        std::vector<std::pair<int, std::wstring>> filled;
    };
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
        {"regional overrides are not read as the base layout",
         "<WideTiles><WideTile1><AppId>base</AppId></WideTile1></WideTiles><RegionalOverrides>"
         "<RegionalOverride><Order>01</Order><Regions><Region><Key>1</Key>"
         "<CountryOrRegionID>DE</CountryOrRegionID></Region></Regions><WideTiles><WideTile1>"
         "<AppId>de</AppId></WideTile1><WideTile2><AppId>de2</AppId></WideTile2></WideTiles>"
         "</RegionalOverride></RegionalOverrides>",
         {{0, L"base"}}},
    };
    for (const Case& c : cases) {
        AnswerFile file = AnswerFileOfBytes(
            "<unattend>\r\n\t<StartTiles>" + c.section + "</StartTiles>\r\n</unattend>", false);
        ASSERT_EQ(file.state, AnswerFileState::Good)
            << c.name << ": " << Utf8FromWide(file.problem);
        ExpectLayout(file.scan.tiles, LayoutOf(c.filled), c.name);
        EXPECT_EQ(file.scan.places, 0) << c.name;
        EXPECT_EQ(CutBytes(file), "<unattend>\r\n</unattend>") << c.name;
    }
}

// The section goes from its "<" to the end of its end tag; a line left holding only blanks goes
// too, with its line break; text sharing a line with the section stays. Every other byte stays as
// it was: line ends (LF, CR LF or both), the byte-order mark or its lack, the last line with or
// without its line break.
TEST(AnswerFileOfBytes, CutsTheSectionAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::string longLine =
        "<a>" + std::string(5000, 'a') + "\xF0\x9F\x98\x80" + std::string(5000, 'b') + "</a>";
    const Case cases[] = {
        {"LF line ends and the last line break", "<a>\n</a>\n", "<a>\n</a>\n"},
        {"CR LF line ends", "<a>\r\n</a>\r\n", "<a>\r\n</a>\r\n"},
        {"no last line break", "<a>\r\n</a>", "<a>\r\n</a>"},
        {"empty lines at the end", "<a>\n</a>\n\n\n", "<a>\n</a>\n\n\n"},
        {"blanks after the last line break", "<a/>\n  ", "<a/>\n  "},
        {"the file's byte-order mark", Bom + "<a>\r\n</a>", Bom + "<a>\r\n</a>"},
        {"text around the section stays on its line",
         "<x>\n<y>a<StartTiles>\n<WideTiles/>\n</StartTiles>b</y>\n</x>", "<x>\n<y>ab</y>\n</x>"},
        {"lines of the section and a line left blank go, LF",
         "<x>\n  <StartTiles>\n  </StartTiles>  \n</x>", "<x>\n</x>"},
        {"lines of the section and a line left blank go, CR LF",
         Bom + "<x>\r\n\t<StartTiles>\r\n\t</StartTiles>\r\n</x>\r\n", Bom + "<x>\r\n</x>\r\n"},
        {"mixed line ends: each kept line keeps its own",
         "<x>\r\n  <StartTiles>\n  </StartTiles>\r\n<y/>\n</x>", "<x>\r\n<y/>\n</x>"},
        {"two sections on one line with blanks between go with their line",
         "<x>\n  <StartTiles/> <StartTiles></StartTiles>\t\n</x>", "<x>\n</x>"},
        {"blanks before the section and an end tag after it: the end tag keeps the line",
         "<x>\n  <StartTiles/></x>\n", "<x>\n  </x>\n"},
        {"self-closing, with attributes, or in a minified file",
         "<x><StartTiles/><y/><StartTiles a='1' >\n<b/></StartTiles ></x>", "<x><y/></x>"},
        {"blank lines that were blank before stay", "<x>\n\n<StartTiles/>\n</x>", "<x>\n\n</x>"},
        {"markup in comments, CDATA and attribute values is text",
         "<x a='StartTiles>'><!-- <StartTiles> --><![CDATA[<StartTiles>]]><?pi <StartTiles>?></x>",
         "<x a='StartTiles>'><!-- <StartTiles> --><![CDATA[<StartTiles>]]><?pi "
         "<StartTiles>?></x>"},
        {"long lines and characters beyond 16 bits are kept whole", longLine + "\n",
         longLine + "\n"},
    };
    for (const Case& c : cases) {
        AnswerFile file = AnswerFileOfBytes(c.before, false);
        ASSERT_EQ(file.state, AnswerFileState::Good)
            << c.name << ": " << Utf8FromWide(file.problem);
        EXPECT_EQ(file.bytes, c.before) << c.name;
        EXPECT_EQ(CutBytes(file), c.after) << c.name;
        // What the cut leaves is cut again to the same bytes: the file does not change from run
        // to run.
        EXPECT_EQ(CutBytes(AnswerFileOfBytes(c.after, false)), c.after) << c.name;
    }
}

// A file that is not well-formed XML is refused, where and why as the parser says, before the
// run writes anything (its backup included).
TEST(AnswerFileOfBytes, RefusesAFileThatIsNotWellFormed) {
    struct Case {
        const char* name;
        std::string file;
        const char* where; // the log line, from "(line"
    };
    const Case cases[] = {
        {"mismatched tag", "<a>\n  <b></c>\n</a>", "(line 2, column 8: mismatched tag)"},
        {"unclosed element", "<a>\n<StartTiles>\n</a>", "(line 3, column 3: mismatched tag)"},
        {"a StartTiles section that is never closed",
         "<unattend>\r\n<StartTiles>\r\n<WideTile1>\r\n<AppId>A</AppId>\r\n</unattend>\r\n",
         "(line 5, column 3: mismatched tag)"},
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
        AnswerFile file = AnswerFileOfBytes(c.file, false);
        EXPECT_EQ(file.state, AnswerFileState::NotWellFormed) << c.name;
        EXPECT_EQ(Utf8FromWide(file.problem),
                  std::string("The answer file is not well-formed XML ") + c.where +
                      "; it is left unchanged.")
            << c.name;
        EXPECT_TRUE(RefusedBeforeBackup(file)) << c.name;
        EXPECT_EQ(file.bytes, c.file) << c.name;
    }
}

// A file that is not text is named as such, whatever the parser says of it: without a UTF-16
// mark it must be UTF-8, with one it must be UTF-16. The run has made its backup by then, as it
// always has.
TEST(AnswerFileOfBytes, RefusesAFileThatIsNotText) {
    const std::string good = Golden("writer_base_only.xml");
    struct Case {
        const char* name;
        std::string file;
        AnswerFileState state;
    };
    const Case cases[] = {
        {"an invalid byte after valid lines", good + "<x>\xFF</x>\r\n", AnswerFileState::NotUtf8},
        {"an invalid byte in a comment of the first line", "<a><!-- \xC0\xAF --></a>",
         AnswerFileState::NotUtf8},
        {"a surrogate written as UTF-8", "<a>\xED\xA0\x80</a>", AnswerFileState::NotUtf8},
        {"an ANSI letter", "<a>caf\xE9</a>", AnswerFileState::NotUtf8},
        {"UTF-16 with an odd number of bytes", std::string("\xFF\xFE<\0a\0/\0>\0\n", 11),
         AnswerFileState::NotUtf16},
        {"UTF-16 with a high surrogate alone",
         std::string("\xFF\xFE<\0a\0>\0\x00\xD8<\0/\0a\0>\0", 18), AnswerFileState::NotUtf16},
        {"UTF-16BE with a low surrogate alone",
         std::string("\xFE\xFF\0<\0a\0>\xDC\x00\0<\0/\0a\0>", 18), AnswerFileState::NotUtf16},
    };
    for (const Case& c : cases) {
        AnswerFile file = AnswerFileOfBytes(c.file, false);
        EXPECT_EQ(file.state, c.state) << c.name;
        EXPECT_EQ(file.problem,
                  c.state == AnswerFileState::NotUtf8
                      ? L"The answer file is not UTF-8 text; it is left unchanged."
                      : L"The answer file begins with a UTF-16 byte-order mark but is not UTF-16 "
                        L"text; it is left unchanged.")
            << c.name;
        EXPECT_FALSE(RefusedBeforeBackup(file)) << c.name;
    }
}

// A file that is not there, and one that cannot be read, are told apart; neither is touched.
TEST(ReadAnswerFile, TellsAMissingFileFromOneThatCannotBeRead) {
    TestImage missing = MakeTestImage();
    AnswerFile file = ReadAnswerFile(AnswerFilePath, false);
    EXPECT_EQ(file.state, AnswerFileState::Missing);
    EXPECT_EQ(file.problem, L"The answer file C:\\Windows\\Panther\\unattend.xml does not exist.");
    EXPECT_FALSE(RefusedBeforeBackup(file));
    EXPECT_FALSE(HostFileExists(AnswerHost(missing)));

    TestImage folder = MakeTestImage();
    std::filesystem::create_directories(AnswerHost(folder));
    file = ReadAnswerFile(AnswerFilePath, false);
    EXPECT_EQ(file.state, AnswerFileState::Unreadable);
    EXPECT_EQ(file.problem,
              L"Reading the answer file failed (access denied); it is left unchanged.");
    EXPECT_TRUE(RefusedBeforeBackup(file));
    EXPECT_TRUE(std::filesystem::is_directory(AnswerHost(folder)));
}
