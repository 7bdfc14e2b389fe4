// Writing the new content in memory: the StartTiles section the default mode builds, put in as
// the first child of each Shell-Setup component of the oobeSystem pass, byte for byte against the
// golden files; the rest of the file as it was.
#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"

#include "answer_file_fixture.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The section the writer puts in when it is given no records at all: three tabs of indent, CR LF
// line ends, and nothing between the start and end tags; the insertion tests expect it at each
// place they set up.
const std::string EmptySection = "\t\t\t<StartTiles>\r\n\t\t\t</StartTiles>\r\n";

// Builds one record from an order, its regions and its filled slots. The regions are taken by
// value and moved in, and LayoutOf turns the (slot, value) pairs into the record's TileLayout.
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
// Orders 1, 9, 12 and 100, written in this order, give the regions DE, AT, CH, FR, JP that the
// read test finds again. Order9 has two regions, Order12 has no tile, and Order100 holds
// characters beyond ASCII.
const RegionalOverride Order1 =
    Record(1, {L"DE"}, {{1, L"Contoso.Atlas_1a2b3c!App"}, {6, L"Contoso.Radio_1a2b3c!App"}});
const RegionalOverride Order9 =
    Record(9, {L"AT", L"CH"}, {{22, L"C:\\Program Files\\Contoso\\Viewer.lnk"}});
const RegionalOverride Order12 = Record(12, {L"FR"}, {});
const RegionalOverride Order100 =
    Record(100, {L"JP"}, {{5, L"Contoso.\u65e5\u672c_1a2b3c!App"}, {17, L"X"}});

// The new content of an answer file holding before, with the section built from overrides.
std::string WriteOver(const std::string& before, const std::vector<RegionalOverride>& overrides) {
    // EXPECT rather than ASSERT lets the helper still return a string. A file that is not Good is
    // reported here, and the comparison the caller makes fails as well.
    AnswerFile file = AnswerFileOfBytes(before, false);
    EXPECT_EQ(file.state, AnswerFileState::Good) << Utf8FromWide(file.problem);
    // NewAnswerFileBytes cuts every old StartTiles section and puts these lines in at each place
    // the scan found, so the result does not depend on what the old sections held.
    return NewAnswerFileBytes(file, StartTilesSectionLines(overrides));
}

} // namespace

// Each golden file is answer_before.xml with the section built from its records. Two cases share
// writer_overrides.xml, which shows that the output does not depend on where the base record
// stands in the list.
TEST(NewAnswerFileBytes, WritesTheSectionByteForByte) {
    struct Case {
        const char* golden;
        std::vector<RegionalOverride> overrides;
    };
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
    // Every case starts from the same file, so any difference between the outputs comes only from
    // the records.
    for (const Case& c : cases) {
        std::string written = WriteOver(Golden("answer_before.xml"), c.overrides);
        // The first check compares the bytes with the golden file. The second writes over that
        // output again, which has to cut the section just written and give the same bytes.
        EXPECT_EQ(written, Golden(c.golden)) << c.golden;
        // A run over its own output writes the same bytes again: the old section is replaced, and
        // the file's final line break gains no empty line.
        EXPECT_EQ(WriteOver(written, c.overrides), written) << c.golden;
        // The content is well-formed: the replacement takes it.
        EXPECT_TRUE(CheckXmlBytes(written).wellFormed) << c.golden;
    }
}

// A list with no order-0 record gives RegionalOverrides alone, with no base WideTiles or
// SquareTiles. Order 3 is written as "03", the one region gets Key 1, and an empty layout still
// writes an empty WideTiles and an empty SquareTiles pair.
TEST(NewAnswerFileBytes, WithoutABaseRecordWritesOnlyTheOverrides) {
    // The component's start tag ends without a line break, and the tail supplies the CR LF after
    // it. That CR LF ends the start tag's line, the section's lines follow it, and the end tag
    // comes straight after the section's last CR LF.
    std::string head = "<settings pass=\"oobeSystem\">\r\n"
                       "<component name=\"Microsoft-Windows-Shell-Setup\">";
    std::string tail = "\r\n</component>\r\n</settings>";
    EXPECT_EQ(WriteOver(head + tail, {Record(3, {L"DE"}, {})}),
              head + "\r\n" +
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
                  "</component>\r\n</settings>");
}

// The section goes in as the first child of each Shell-Setup component that is a child of an
// oobeSystem settings element, however the start tags are written.
TEST(NewAnswerFileBytes, InsertsTheSectionIntoEachShellSetupComponentOfTheOobeSystemPass) {
    // These pieces build the cases. end closes both the component and the pass, so pass +
    // component + end is one complete oobeSystem pass.
    const std::string pass = "<settings pass=\"oobeSystem\">\r\n";
    const std::string component = "<component name=\"Microsoft-Windows-Shell-Setup\">\r\n";
    const std::string end = "</component>\r\n</settings>\r\n";
    struct Case {
        const char* name;
        std::string before; // the content of the root element
        std::string after;
        // The count the scan must find, which is also the number of EmptySection copies in after.
        int places; // Shell-Setup components of an oobeSystem pass
    };
    // A self-closing component is opened: "/>" becomes ">", and an end tag is added on a line of
    // its own with the component line's indent. Where content follows a start tag on the same
    // line, a line break is put after the start tag and the content moves below the section.
    const Case cases[] = {
        {"names and values in capitals",
         "<SETTINGS PASS=\"OOBESYSTEM\">\r\n<COMPONENT NAME=\"MICROSOFT-WINDOWS-SHELL-SETUP\">\r\n"
         "<x/>\r\n</COMPONENT>\r\n</SETTINGS>\r\n",
         "<SETTINGS PASS=\"OOBESYSTEM\">\r\n<COMPONENT "
         "NAME=\"MICROSOFT-WINDOWS-SHELL-SETUP\">\r\n" +
             EmptySection + "<x/>\r\n</COMPONENT>\r\n</SETTINGS>\r\n",
         1},
        {"a start tag over several lines, the name not first, single quotes, blanks around =",
         pass +
             "<component\r\n  language='neutral'\r\n  name = 'Microsoft-Windows-Shell-Setup'\r\n"
             ">\r\n" +
             end,
         pass +
             "<component\r\n  language='neutral'\r\n  name = 'Microsoft-Windows-Shell-Setup'\r\n"
             ">\r\n" +
             EmptySection + end,
         1},
        {"both start tags on one line, more after them",
         "<settings pass=\"oobeSystem\"><component "
         "name=\"Microsoft-Windows-Shell-Setup\"><x/>\r\n" +
             end,
         "<settings pass=\"oobeSystem\"><component name=\"Microsoft-Windows-Shell-Setup\">\r\n" +
             EmptySection + "<x/>\r\n" + end,
         1},
        {"a self-closing component",
         pass + "\t\t<component name=\"Microsoft-Windows-Shell-Setup\" />\r\n</settings>\r\n",
         pass + "\t\t<component name=\"Microsoft-Windows-Shell-Setup\" >\r\n" + EmptySection +
             "\t\t</component>\r\n</settings>\r\n",
         1},
        {"a commented-out component before the real one",
         pass + "<!-- <component name=\"Microsoft-Windows-Shell-Setup\"> -->\r\n" + component + end,
         pass + "<!-- <component name=\"Microsoft-Windows-Shell-Setup\"> -->\r\n" + component +
             EmptySection + end,
         1},
        {"the marker texts in an attribute value, a CDATA section and a comment",
         pass +
             "<component name=\"x\" note='name=\"Microsoft-Windows-Shell-Setup\">'>"
             "<![CDATA[<component name=\"Microsoft-Windows-Shell-Setup\">]]></component>\r\n" +
             component + end,
         pass +
             "<component name=\"x\" note='name=\"Microsoft-Windows-Shell-Setup\">'>"
             "<![CDATA[<component name=\"Microsoft-Windows-Shell-Setup\">]]></component>\r\n" +
             component + EmptySection + end,
         1},
        {"a Shell-Setup component of another pass comes first",
         "<settings pass=\"specialize\">\r\n" + component + end + pass + component + end,
         "<settings pass=\"specialize\">\r\n" + component + end + pass + component + EmptySection +
             end,
         1},
        {"one for each processor architecture",
         pass +
             "<component name=\"Microsoft-Windows-Shell-Setup\" processorArchitecture=\"x86\">"
             "</component>\r\n" +
             component + end,
         pass +
             "<component name=\"Microsoft-Windows-Shell-Setup\" processorArchitecture=\"x86\">"
             "\r\n" +
             EmptySection + "</component>\r\n" + component + EmptySection + end,
         2},
        {"a second oobeSystem pass gets a section of its own",
         pass + component + end + pass + component + end,
         pass + component + EmptySection + end + pass + component + EmptySection + end, 2},
    };
    // The root element wraps each case so that the file is well-formed and its scan succeeds.
    for (const Case& c : cases) {
        std::string before = "<unattend>\r\n" + c.before + "</unattend>";
        // places is checked on its own, apart from the write, because an unchanged output would
        // also result from finding no place at all.
        EXPECT_EQ(AnswerFileOfBytes(before, false).scan.places, c.places) << c.name;
        // With an empty list, each place gets EmptySection, which makes the insertion points easy
        // to see in after.
        EXPECT_EQ(WriteOver(before, {}), "<unattend>\r\n" + c.after + "</unattend>") << c.name;
    }
}

// Without such a component the scan finds no place, and the default mode writes nothing.
TEST(AnswerFileOfBytes, FindsNoPlaceOutsideAShellSetupComponentOfTheOobeSystemPass) {
    // Each case is well-formed but has no Shell-Setup component that is a direct child of an
    // oobeSystem settings element.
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
    };
    for (const Case& c : cases) {
        AnswerFile file = AnswerFileOfBytes(c.before, false);
        // The file is not refused; it simply has nowhere for a section.
        EXPECT_EQ(file.state, AnswerFileState::Good) << c.name;
        EXPECT_EQ(file.scan.places, 0) << c.name;
        // The list of positions must agree with the count, so that the writer has nothing to
        // insert into.
        EXPECT_TRUE(file.scan.placesAt.empty()) << c.name;
    }
}

// What the writer puts in and the reader takes out are the same values, however they are spelt.
TEST(NewAnswerFileBytes, ValuesComeBackUnchangedThroughWriteAndRead) {
    // Each value needs care when written: markup characters, text that already looks escaped and
    // must stay literal, blanks at both ends, and a fake end tag. Slot 6 holds characters outside
    // the basic plane, and slot 18 is 6001 characters long with one ampersand in the middle.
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
    // The reader turns a literal CR LF into LF. Slot 5 holds CR LF and a lone CR, so it can come
    // back unchanged only if the writer spells those CRs in a form the reader keeps.
    RegionalOverride base;
    base.layout = written;
    // The region has blanks and markup around it; it is read back trimmed but unescaped.
    RegionalOverride region = Record(1, {L" <A&B> "}, {{0, L"region"}});
    std::string before = Golden("answer_before.xml");

    // The output of the base record and the region record together is read back with the same
    // reader the runs use.
    AnswerFile read = AnswerFileOfBytes(WriteOver(before, {base, region}), false);
    ASSERT_EQ(read.state, AnswerFileState::Good) << Utf8FromWide(read.problem);
    ExpectLayout(read.scan.tiles, written, "read back");
    // A region is read back without the blanks around it.
    EXPECT_EQ(read.scan.overrideRegions, std::vector<std::wstring>{L"<A&B>"});
    // Cut again, the file is the one before.
    EXPECT_EQ(NewAnswerFileBytes(read, {}), before);
}

// The section's check accepts exactly the values whose written content expat takes as
// well-formed, and names the first character it refuses.
TEST(CheckNewSection, AcceptsWhatXmlTextCanHold) {
    // One value goes into two slots, base slot 3 and override slot 25, so that both kinds of tile
    // are checked; region is the override's only region.
    struct Case {
        const char* name;
        std::wstring slotValue;
        std::wstring region;
        // The problem names the character as "U+" followed by four hex digits, for example U+001F.
        const wchar_t* refused; // the character named in the problem; null when accepted
    };
    // Tab, CR and LF are the only controls XML text can hold. U+FFFE and U+FFFF are refused even
    // though they fit in one wchar_t.
    const std::vector<Case> cases = {
        {"markup characters and a CDATA end", L"<a>&b]]>\"'", L"DE", nullptr},
        {"tab, CR and LF", L"a\tb\r\nc", L"D\tE", nullptr},
        {"characters outside the basic plane", L"\U0001F600\u65e5", L"JP", nullptr},
        {"the highest characters XML allows", L"\uFFFD\U0010FFFF", L"JP", nullptr},
        {"a control character in a tile", L"App\x01!Id", L"DE", L"U+0001"},
        {"a null character in a tile", std::wstring(L"App") + L'\0' + L"Id", L"DE", L"U+0000"},
        {"a control character in a region", L"App", L"D\x1F", L"U+001F"},
        {"the noncharacter U+FFFE", L"App\uFFFE", L"DE", L"U+FFFE"},
        {"the noncharacter U+FFFF", L"App\uFFFF", L"DE", L"U+FFFF"},
    };
    const std::string before = Golden("answer_before.xml");
    for (const Case& c : cases) {
        // Base record at order 0 and one override at order 1, so that the check has to walk both
        // the base layout and the override's regions.
        std::vector<RegionalOverride> overrides = {Record(0, {}, {{3, c.slotValue}}),
                                                   Record(1, {c.region}, {{25, c.slotValue}})};
        std::wstring problem;
        // CheckNewSection must give the same answer as expat gives on the written file. A value it
        // let through that expat refuses would make the replacement fail later.
        const bool accepted = CheckNewSection(overrides, problem);
        EXPECT_EQ(accepted, c.refused == nullptr) << c.name;
        // WriteOver writes the section even for refused values, so expat's verdict can be compared
        // case by case.
        EXPECT_EQ(CheckXmlBytes(WriteOver(before, overrides)).wellFormed, accepted) << c.name;
        if (c.refused != nullptr) {
            // The problem has to name the first refused character and also say that the file is
            // left unchanged.
            EXPECT_NE(problem.find(std::wstring(L"the character ") + c.refused), std::wstring::npos)
                << c.name << ": " << Utf8FromWide(problem);
            EXPECT_NE(problem.find(L"the answer file is left unchanged"), std::wstring::npos)
                << c.name;
        }
    }
}
