/*
 * Checks the answer file writer against golden files and hand-built expectations: where the
 * StartTiles section goes, how records are spelt, what is backed up and logged, and when the file
 * is left as it was. Each test builds a fresh TestImage, puts an answer file in it through
 * WriteOver, runs WriteUnattendLayout and compares the resulting answer file, the
 * unattend.save.xml backup, the temporary file and the log. The last test reads the written values
 * back with ReadUnattendLayoutStaged to show nothing is lost between writer and reader.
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

// Every answer file the writer produces is expected to start with Bom, even when its input had
// none, which is why the expected texts below prepend it to inputs that lacked it.
const std::string Bom = "\xEF\xBB\xBF";
// What the writer inserts for an empty override list: StartTiles opened and closed at three tabs
// of indentation, each line ended with a carriage return and line feed.
const std::string EmptySection = "\t\t\t<StartTiles>\r\n\t\t\t</StartTiles>\r\n";
// The whole log of a write that finds no place for the section; unlike a successful write, no
// backup line comes before it.
const std::string NoPlaceLine = "The answer file has no oobeSystem Microsoft-Windows-Shell-Setup "
                                "component to hold the Start layout; it is left unchanged.\n";

// Builds a record from its order, its regions and pairs of slot index and tile text, which
// LayoutOf turns into the record's layout.
RegionalOverride Record(std::int32_t order, std::vector<std::wstring> regions,
                        const std::vector<std::pair<int, std::wstring>>& slots) {
    RegionalOverride record;
    record.order = order;
    record.regions = std::move(regions);
    record.layout = LayoutOf(slots);
    return record;
}

// The records behind the golden files.
const RegionalOverride Base = Record(
    0, {},
    {{0, L"Microsoft.BingNews_8wekyb3d8bbwe!AppexNews"},
     {2, L"Microsoft.BingWeather_8wekyb3d8bbwe!App"},
     {8, L"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
     {12, L"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic"},
     {18, L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\Paint.lnk"},
     {29, L"Microsoft.Camera_8wekyb3d8bbwe!App"}});
// Besides the base, the records cover one region and two, a record with no tiles (Order12), and an
// order of three digits with non-ASCII tile text (Order100).
const RegionalOverride Order1 =
    Record(1, {L"DE"}, {{1, L"Contoso.Atlas_1a2b3c!App"}, {6, L"Contoso.Radio_1a2b3c!App"}});
const RegionalOverride Order9 =
    Record(9, {L"AT", L"CH"}, {{22, L"C:\\Program Files\\Contoso\\Viewer.lnk"}});
const RegionalOverride Order12 = Record(12, {L"FR"}, {});
const RegionalOverride Order100 =
    Record(100, {L"JP"}, {{5, L"Contoso.\u65e5\u672c_1a2b3c!App"}, {17, L"X"}});

// Runs the writer on an answer file holding before; gives its result.
int WriteOver(TestImage& image, const std::string& before,
              const std::vector<RegionalOverride>& overrides) {
    // The answer file is replaced whole, so each call starts from before alone; the writer's
    // result, 1 after a write and 0 when no place was found, is passed back.
    WriteHostFile(AnswerHost(image), before);
    return WriteUnattendLayout(image.settings, image.log, overrides);
}

} // namespace

// Every case runs on the same golden input and compares the whole output byte for byte; the backup
// must hold that input unchanged, the log must hold only the backup line, and no temporary file
// may remain.
TEST(WriteUnattendLayout, WritesTheSectionByteForByte) {
    struct Case {
        const char* golden;
        std::vector<RegionalOverride> overrides;
    };
    // The third case differs from the second only in where Base stands and expects the same golden
    // file; writer_ampersand covers tile and region texts holding characters with meaning in XML,
    // and one already spelt like an entity.
    const Case cases[] = {
        {"writer_base_only.xml", {Base}},
        {"writer_overrides.xml", {Base, Order1, Order9, Order12, Order100}},
        // The base record is taken wherever it stands; the others keep their order.
        {"writer_overrides.xml", {Order1, Order9, Base, Order12, Order100}},
        {"writer_empty_list.xml", {}},
        {"writer_empty_layouts.xml", {Record(0, {}, {}), Record(1, {L"DE"}, {})}},
        {"writer_ampersand.xml",
         {Record(0, {},
                 {{0, L"Contoso.Tools&Games_1a2b3c!App"}, {19, L"C:\\Games\\<Best> & Co.lnk"}}),
          Record(1, {L"A&B"}, {{0, L"&amp;"}})}},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        std::string before = Golden("answer_before.xml");
        EXPECT_EQ(WriteOver(image, before, c.overrides), 1) << c.golden;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), Golden(c.golden)) << c.golden;
        EXPECT_EQ(ReadHostFile(ImagePath(image, "Windows/Panther/unattend.save.xml")), before)
            << c.golden;
        EXPECT_EQ(LogWithoutTimestamps(image), "Backup unattend succeeded.\n") << c.golden;
        EXPECT_FALSE(HostFileExists(ImagePath(image, "Tools/unattend.temp.xml"))) << c.golden;
    }
}

// With no order-0 record the section holds only RegionalOverrides and no top-level tile lists. The
// expected text also shows the order written as 03, the first region given Key 1, empty WideTiles
// and SquareTiles still written, a line break put after the component start tag, and one added at
// the end of a file that had none.
TEST(WriteUnattendLayout, WithoutABaseRecordWritesOnlyTheOverrides) {
    TestImage image = MakeTestImage();
    std::string head = "<settings pass=\"oobeSystem\">\r\n"
                       "<component name=\"Microsoft-Windows-Shell-Setup\">";
    std::string tail = "\r\n</component>\r\n</settings>";
    EXPECT_EQ(WriteOver(image, head + tail, {Record(3, {L"DE"}, {})}), 1);
    EXPECT_EQ(ReadHostFile(AnswerHost(image)),
              Bom + head + "\r\n" +
                  "\t\t\t<StartTiles>\r\n"
                  "\t\t\t\t<RegionalOverrides>\r\n"
                  "\t\t\t\t\t<RegionalOverride>\r\n"
                  "\t\t\t\t\t\t<Order>03</Order>\r\n"
                  "\t\t\t\t\t\t<Regions>\r\n"
                  "\t\t\t\t\t\t\t<Region>\r\n"
                  "\t\t\t\t\t\t\t\t<Key>1</Key>\r\n"
                  "\t\t\t\t\t\t\t\t<CountryOrRegionID>DE</CountryOrRegionID>\r\n"
                  "\t\t\t\t\t\t\t</Region>\r\n"
                  "\t\t\t\t\t\t</Regions>\r\n"
                  "\t\t\t\t\t\t<WideTiles>\r\n"
                  "\t\t\t\t\t\t</WideTiles>\r\n"
                  "\t\t\t\t\t\t<SquareTiles>\r\n"
                  "\t\t\t\t\t\t</SquareTiles>\r\n"
                  "\t\t\t\t\t</RegionalOverride>\r\n"
                  "\t\t\t\t</RegionalOverrides>\r\n"
                  "\t\t\t</StartTiles>\r\n" +
                  "</component>\r\n</settings>\r\n");
}

// The section goes in as the first child of each Shell-Setup component that is a child of an
// oobeSystem settings element, however the start tags are written.
TEST(WriteUnattendLayout, InsertsTheSectionIntoEachShellSetupComponentOfTheOobeSystemPass) {
    // Pieces the cases join; end closes both the component and the oobeSystem pass.
    const std::string pass = "<settings pass=\"oobeSystem\">\r\n";
    const std::string component = "<component name=\"Microsoft-Windows-Shell-Setup\">\r\n";
    const std::string end = "</component>\r\n</settings>\r\n";
    struct Case {
        const char* name;
        std::string before; // the content of the root element
        std::string after;
    };
    // In each case the only change is EmptySection after every matching start tag. Where other
    // content follows that tag on its line, a line break is put between them; a self-closing
    // component keeps its space but loses the slash and gets an end tag with the same indentation.
    // Text inside comments, CDATA sections and attribute values is never taken for a start tag.
    const Case cases[] = {
        {"names and values in capitals",
         "<SETTINGS PASS=\"OOBESYSTEM\">\r\n<COMPONENT NAME=\"MICROSOFT-WINDOWS-SHELL-SETUP\">\r\n"
         "<x/>\r\n</COMPONENT>\r\n</SETTINGS>\r\n",
         "<SETTINGS PASS=\"OOBESYSTEM\">\r\n<COMPONENT "
         "NAME=\"MICROSOFT-WINDOWS-SHELL-SETUP\">\r\n" +
             EmptySection + "<x/>\r\n</COMPONENT>\r\n</SETTINGS>\r\n"},
        {"a start tag over several lines, the name not first, single quotes, blanks around =",
         pass +
             "<component\r\n  language='neutral'\r\n  name = 'Microsoft-Windows-Shell-Setup'\r\n"
             ">\r\n" +
             end,
         pass +
             "<component\r\n  language='neutral'\r\n  name = 'Microsoft-Windows-Shell-Setup'\r\n"
             ">\r\n" +
             EmptySection + end},
        {"both start tags on one line, more after them",
         "<settings pass=\"oobeSystem\"><component "
         "name=\"Microsoft-Windows-Shell-Setup\"><x/>\r\n" +
             end,
         "<settings pass=\"oobeSystem\"><component name=\"Microsoft-Windows-Shell-Setup\">\r\n" +
             EmptySection + "<x/>\r\n" + end},
        {"a self-closing component",
         pass + "\t\t<component name=\"Microsoft-Windows-Shell-Setup\" />\r\n</settings>\r\n",
         pass + "\t\t<component name=\"Microsoft-Windows-Shell-Setup\" >\r\n" + EmptySection +
             "\t\t</component>\r\n</settings>\r\n"},
        {"a commented-out component before the real one",
         pass + "<!-- <component name=\"Microsoft-Windows-Shell-Setup\"> -->\r\n" + component + end,
         pass + "<!-- <component name=\"Microsoft-Windows-Shell-Setup\"> -->\r\n" + component +
             EmptySection + end},
        {"the marker texts in an attribute value, a CDATA section and a comment",
         pass +
             "<component name=\"x\" note='name=\"Microsoft-Windows-Shell-Setup\">'>"
             "<![CDATA[<component name=\"Microsoft-Windows-Shell-Setup\">]]></component>\r\n" +
             component + end,
         pass +
             "<component name=\"x\" note='name=\"Microsoft-Windows-Shell-Setup\">'>"
             "<![CDATA[<component name=\"Microsoft-Windows-Shell-Setup\">]]></component>\r\n" +
             component + EmptySection + end},
        {"a Shell-Setup component of another pass comes first",
         "<settings pass=\"specialize\">\r\n" + component + end + pass + component + end,
         "<settings pass=\"specialize\">\r\n" + component + end + pass + component + EmptySection +
             end},
        {"one for each processor architecture",
         pass +
             "<component name=\"Microsoft-Windows-Shell-Setup\" processorArchitecture=\"x86\">"
             "</component>\r\n" +
             component + end,
         pass +
             "<component name=\"Microsoft-Windows-Shell-Setup\" processorArchitecture=\"x86\">"
             "\r\n" +
             EmptySection + "</component>\r\n" + component + EmptySection + end},
        {"a second oobeSystem pass gets a section of its own",
         pass + component + end + pass + component + end,
         pass + component + EmptySection + end + pass + component + EmptySection + end},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        // The cases give only the root's content; the root end tag has no line break after it
        // here, and the expected file has one added as well as Bom.
        EXPECT_EQ(WriteOver(image, "<unattend>\r\n" + c.before + "</unattend>", {}), 1) << c.name;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)),
                  Bom + "<unattend>\r\n" + c.after + "</unattend>\r\n")
            << c.name;
    }
}

// Each case returns 0 and leaves the file byte for byte as it was, without even Bom added, makes
// neither backup nor temporary file and logs only NoPlaceLine. The component counts only as a
// direct child of an oobeSystem settings element, outside any comment; an empty file has no place
// either.
TEST(WriteUnattendLayout, WithoutAPlaceForTheSectionChangesNothing) {
    struct Case {
        const char* name;
        std::string before;
    };
    const Case cases[] = {
        {"no oobeSystem pass", "<u><settings pass=\"windowsPE\">\r\n<component "
                               "name=\"Microsoft-Windows-Shell-Setup\"/></settings></u>\r\n"},
        {"the component only before the pass",
         "<u><component name=\"Microsoft-Windows-Shell-Setup\"/>\r\n<settings "
         "pass=\"oobeSystem\"/></u>"},
        {"the component only in a later specialize pass",
         "<u><settings pass=\"oobeSystem\"><component name=\"x\"/></settings>\r\n<settings "
         "pass=\"specialize\"><component name=\"Microsoft-Windows-Shell-Setup\"/></settings></u>"},
        {"the component deeper than a child of the pass",
         "<u><settings pass=\"oobeSystem\"><x><component "
         "name=\"Microsoft-Windows-Shell-Setup\"/></x></settings></u>"},
        {"the component only in a comment",
         "<u><settings pass=\"oobeSystem\"><!-- <component "
         "name=\"Microsoft-Windows-Shell-Setup\"/> --></settings></u>"},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        EXPECT_EQ(WriteOver(image, c.before, {Base}), 0) << c.name;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.before) << c.name;
        EXPECT_FALSE(HostFileExists(ImagePath(image, "Windows/Panther/unattend.save.xml")))
            << c.name;
        EXPECT_FALSE(HostFileExists(ImagePath(image, "Tools/unattend.temp.xml"))) << c.name;
        EXPECT_EQ(LogWithoutTimestamps(image), NoPlaceLine) << c.name;
    }
}

// What the writer puts in and the reader takes out are the same values, however they are spelt.
TEST(UnattendStore, ValuesComeBackUnchangedThroughWriteAndRead) {
    TestImage image = MakeTestImage();
    // Values chosen to break a careless round trip: XML-special characters, text spelt like
    // entities, leading and trailing blanks, line breaks around a fake closing tag, a character
    // outside the Basic Multilingual Plane, and a 6001-character value with an ampersand in its
    // middle.
    const TileLayout written = LayoutOf({
        {0, L"Contoso.Tools&Games_1a2b3c!App"},
        {1, L"<x>"},
        {2, L"&amp;"},
        {3, L"&#65;"},
        {4, L"  spaced  "},
        {5, L"two\r\nlines\n</StartTiles>\r"},
        {6, L"C:\\Users\\Ren\u00e9\\\u65e5\u672c \U0001F600.lnk"},
        {18, std::wstring(3000, L'w') + L"&" + std::wstring(3000, L'z')},
    });
    RegionalOverride base;
    base.layout = written;
    std::string before = Golden("answer_before.xml");
    ASSERT_EQ(WriteOver(image, before, {base}), 1);

    TileLayout read;
    AnswerFileStage found;
    EXPECT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, read, found), 1);
    // Every slot is compared, so slots never written must also read back equal to written's, and
    // none may gain text from a neighbour.
    for (int index = 0; index < SlotCount; ++index) {
        EXPECT_EQ(read.slots[index], written.slots[index]) << "slot " << index;
    }
    // Each pass reads the empty remainder after the final line break as one more line.
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Tools/unattend.staged.xml")), before + "\r\n\r\n");
}
