/*
 * Checks the tile-layout report from both ends: the StartTiles records read back out of an answer
 * file, the label shown for a tile, the HTML page rendered from a report, and the writing of that
 * page into the image. The page is parsed with expat: ParsePage feeds its UTF-8 bytes through
 * OnStart, OnEnd and OnText, which fill one ParsedPage with the tiles, labels, count cells, notes
 * and forbidden elements found. SampleOverrides supplies a base layout and two regional overrides
 * that the read-back test and the page test both use, so their expected values come from the same
 * records.
 */
#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"
#include "platform/text.h"
#include "report/layout_report.h"
#include "report/report_file.h"
#include "report/report_page.h"

#include "answer/answer_file_fixture.h"
#include "test_support.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Decodes UTF-8 and fails the current test when the bytes are not valid UTF-8.
std::wstring Wide(const std::string& utf8) {
    std::wstring text;
    EXPECT_TRUE(WideFromUtf8(utf8.data(), utf8.size(), text));
    return text;
}

// The page as expat reads it (the page is written so that an XML parser takes it too): per
// element with a data-slot attribute, its section's id, the slot, its class and title; the text
// of every span of class "label" in order; the text of the summary's count cells per row; and
// whether any element of class "note" exists.
struct ParsedPage {
    bool wellFormed = false;
    std::string error;
    struct Tile {
        std::wstring record;
        std::wstring slot;
        std::wstring cls;
        std::wstring title;
    };
    std::vector<Tile> tiles;
    std::vector<std::wstring> labels;
    std::map<std::wstring, std::vector<std::wstring>> counts; // data-record -> count cells
    int notes = 0;
    int forbidden = 0; // script, img, link, iframe, object elements; src attributes

    // During the parse.
    std::wstring record;
    // The data-record of the last tr opened, under which count cells are filed.
    std::wstring row;
    std::wstring text;
    // Both flags describe the element whose start tag came last and are cleared at the next end
    // tag.
    bool inLabel = false;
    bool inCount = false;
};

// Expat passes attributes as a null-terminated array of name, value pairs, hence the step of 2; an
// absent attribute and an empty one both give an empty string.
std::wstring AttributeOf(const XML_Char** attributes, const char* name) {
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (std::string(attributes[i]) == name) {
            return Wide(attributes[i + 1]);
        }
    }
    return std::wstring();
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    ParsedPage& page = *static_cast<ParsedPage*>(data);
    std::string element = name;
    std::wstring cls = AttributeOf(attributes, "class");
    // Elements that load outside content, and any src attribute, are counted; the page test
    // expects none.
    if (element == "script" || element == "img" || element == "link" || element == "iframe" ||
        element == "object" || !AttributeOf(attributes, "src").empty()) {
        ++page.forbidden;
    }
    // Padding with blanks matches note as a whole word among several classes: "note unplaced"
    // counts, "notes" would not.
    if ((L" " + cls + L" ").find(L" note ") != std::wstring::npos) {
        ++page.notes;
    }
    // Tiles found later are filed under the id of the section opened last.
    if (element == "section") {
        page.record = AttributeOf(attributes, "id");
    }
    if (element == "tr") {
        page.row = AttributeOf(attributes, "data-record");
    }
    std::wstring slot = AttributeOf(attributes, "data-slot");
    if (!slot.empty()) {
        page.tiles.push_back({page.record, slot, cls, AttributeOf(attributes, "title")});
    }
    // A label must have the class "label" alone; a count cell's class starts with "count ".
    page.inLabel = cls == L"label";
    page.inCount = cls.compare(0, 6, L"count ") == 0;
    page.text.clear();
}

void OnEnd(void* data, const XML_Char*) {
    ParsedPage& page = *static_cast<ParsedPage*>(data);
    if (page.inLabel) {
        page.labels.push_back(page.text);
    }
    if (page.inCount) {
        page.counts[page.row].push_back(page.text);
    }
    // Cleared so the text of a later element is not filed as a label or count.
    page.inLabel = page.inCount = false;
}

void OnText(void* data, const XML_Char* text, int length) {
    ParsedPage& page = *static_cast<ParsedPage*>(data);
    // Appended, because expat may hand one run of text over in several calls.
    page.text += Wide(std::string(text, static_cast<std::size_t>(length)));
}

ParsedPage ParsePage(const std::wstring& html) {
    ParsedPage page;
    std::string bytes = Utf8FromWide(html);
    // The encoding is given as UTF-8, matching the bytes built from html.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &page);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    // The whole page is parsed in one call marked final, so an element left open counts as an
    // error.
    page.wellFormed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    if (!page.wellFormed) {
        page.error = XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    return page;
}

// Returns the first tile of that section and slot, or null when none matches.
const ParsedPage::Tile* FindTile(const ParsedPage& page, const std::wstring& record,
                                 const std::wstring& slot) {
    for (const ParsedPage::Tile& tile : page.tiles) {
        if (tile.record == record && tile.slot == slot) {
            return &tile;
        }
    }
    return nullptr;
}

// Base layout and two overrides as the default mode builds them: DE adds a wide tile, JP drops
// the calculator for a desktop shortcut. Values hold every character HTML must escape, and text
// beyond ASCII (one character outside the Basic Multilingual Plane).
std::vector<RegionalOverride> SampleOverrides() {
    // Slot 0 is WideTile1 and slot 6 SquareTile1, the names the page test looks them up by.
    TileLayout base = LayoutOf({
        {0, L"Microsoft.BingNews_8wekyb3d8bbwe!AppexNews"},
        {6, L"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
        {7, L"Contoso.<Tom&Jerry>\"Quoted\"'_1!App"},
        {18, L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Café \U0001F600.lnk"},
    });
    // Order 0 with the region ALL stands for the base layout; DE (Order 1) adds slot 1, WideTile2,
    // and JP with KR (Order 2) clears slot 6 and fills slot 19, SquareOrDesktopTile2.
    RegionalOverride all{0, {L"ALL"}, base};
    RegionalOverride de{1, {L"DE"}, base};
    de.layout.slots[1] = L"Contoso.Zeitung_1a2b!App";
    RegionalOverride jp{2, {L"JP", L"KR"}, base};
    jp.layout.slots[6].clear();
    jp.layout.slots[19] = L"C:\\Users\\Public\\Desktop\\日本語.lnk";
    return {all, de, jp};
}

} // namespace

// The writer's own section read back from the answer file: every record with its Order, regions
// and all 30 slots.
TEST(LayoutReport, ReadsWhatTheWriterWrote) {
    TestImage image = MakeTestImage();
    std::vector<RegionalOverride> overrides = SampleOverrides();
    AnswerFile before = AnswerFileOfBytes(Golden("answer_before.xml"), false);
    // The golden answer file with the writer's section lines put in, written where AnswerFilePath
    // points inside the image.
    WriteHostFile(AnswerHost(image), NewAnswerFileBytes(before, StartTilesSectionLines(overrides)));

    LayoutReport report;
    std::wstring problem;
    ASSERT_TRUE(ReadLayoutReport(AnswerFilePath, report, problem)) << Utf8FromWide(problem);
    ASSERT_EQ(report.sections, 1);
    ASSERT_EQ(report.records.size(), overrides.size());
    for (std::size_t n = 0; n < overrides.size(); ++n) {
        const WrittenLayout& record = report.records[n];
        // Only the first record is the base; the overrides come back with the Orders "01" and "02"
        // as written, and the base with an empty Order.
        EXPECT_EQ(record.base, n == 0);
        EXPECT_EQ(record.order, n == 0 ? L"" : L"0" + std::to_wstring(n));
        if (n > 0) {
            EXPECT_EQ(record.regions, overrides[n].regions);
        }
        // All 30 slots are compared, so empty slots must come back empty too.
        for (int slot = 0; slot < SlotCount; ++slot) {
            EXPECT_EQ(record.layout.slots[slot], overrides[n].layout.slots[slot])
                << "record " << n << ", slot " << slot;
        }
    }
}

// Sections as people and generators write them.
TEST(LayoutReport, ReadsSectionsByTheirStructure) {
    struct Case {
        const char* name;
        std::wstring text;
        int sections;
        std::vector<std::wstring> orders; // per record, "" for a base layout
        // Pairs of record index and (slot, expected value).
        std::vector<std::pair<std::size_t, std::pair<int, std::wstring>>> slots;
    };
    // Worked cases: Order " 7 " is trimmed to "7" while "01" keeps its zero; B&amp;C is unescaped;
    // an override holds only the slots it names, so its slot 1 is empty though the base fills it;
    // commented markup is skipped and CDATA text taken as it stands; and each StartTiles section
    // starts its own base record, even one that names no base tiles.
    const std::vector<Case> cases = {
        {"no section", L"<unattend><settings pass=\"oobeSystem\"/></unattend>", 0, {}, {}},
        {"all on one line",
         L"<StartTiles><WideTiles><WideTile2><AppId>A!x</AppId></WideTile2></WideTiles>"
         L"<RegionalOverrides><RegionalOverride><Order> 7 </Order><Regions><Region><Key>1</Key>"
         L"<CountryOrRegionID>FR</CountryOrRegionID></Region></Regions><SquareTiles>"
         L"<SquareOrDesktopTile4><AppIdOrPath>B&amp;C</AppIdOrPath></SquareOrDesktopTile4>"
         L"</SquareTiles></RegionalOverride></RegionalOverrides></StartTiles>",
         1,
         {L"", L"7"},
         {{0, {1, L"A!x"}}, {1, {21, L"B&C"}}, {1, {1, L""}}}},
        {"comments and CDATA are no markup",
         L"<StartTiles>\n<!-- <WideTile1><AppId>No</AppId></WideTile1> -->\n"
         L"<SquareTiles><SquareTile3><AppId><![CDATA[<Yes&>]]></AppId></SquareTile3>"
         L"</SquareTiles>\n</StartTiles>",
         1,
         {L""},
         {{0, {0, L""}}, {0, {8, L"<Yes&>"}}}},
        {"two sections, each with its own base",
         L"<a><StartTiles><WideTiles><WideTile1><AppId>One</AppId></WideTile1></WideTiles>"
         L"</StartTiles>\n<StartTiles><RegionalOverrides><RegionalOverride><Order>01</Order>"
         L"<WideTiles><WideTile1><AppId>Two</AppId></WideTile1></WideTiles></RegionalOverride>"
         L"</RegionalOverrides></StartTiles></a>",
         2,
         {L"", L"", L"01"},
         {{0, {0, L"One"}}, {1, {0, L""}}, {2, {0, L"Two"}}}},
    };
    for (const Case& c : cases) {
        // The text must parse as a good answer file before its report is read.
        AnswerFile file = AnswerFileOfBytes(Utf8FromWide(c.text), true);
        EXPECT_EQ(file.state, AnswerFileState::Good) << c.name;
        LayoutReport report = ReportOfAnswerFile(file);
        EXPECT_EQ(report.sections, c.sections) << c.name;
        ASSERT_EQ(report.records.size(), c.orders.size()) << c.name;
        for (std::size_t n = 0; n < c.orders.size(); ++n) {
            EXPECT_EQ(report.records[n].order, c.orders[n]) << c.name << ", record " << n;
            EXPECT_EQ(report.records[n].base, c.orders[n].empty()) << c.name;
        }
        for (const auto& slot : c.slots) {
            EXPECT_EQ(report.records[slot.first].layout.slots[slot.second.first],
                      slot.second.second)
                << c.name << ", record " << slot.first << ", slot " << slot.second.first;
        }
    }
}

TEST(LayoutReport, RefusesAFileThatIsNotWellFormed) {
    TestImage image = MakeTestImage();
    WriteHostFile(AnswerHost(image), "<unattend>\r\n<StartTiles>\r\n</unattend>\r\n");
    LayoutReport report;
    std::wstring problem;
    EXPECT_FALSE(ReadLayoutReport(AnswerFilePath, report, problem));
    EXPECT_EQ(problem.compare(0, 49, L"The answer file is not well-formed XML (line 3, c"), 0)
        << Utf8FromWide(problem);
    EXPECT_EQ(problem.substr(problem.size() - 24), L"); it is left unchanged.");
}

// An app id is cut at its "!"; a path gives the part after its last backslash or slash, even when
// that part holds "!"; a "!" at the start, or a trailing separator, leaves the text whole.
TEST(TileLabel, NamesAnAppByItsPackageAndAShortcutByItsFile) {
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"Microsoft.BingNews_8wekyb3d8bbwe!AppexNews", L"Microsoft.BingNews_8wekyb3d8bbwe"},
        {L"%ProgramData%\\Microsoft\\Paint.lnk", L"Paint.lnk"},
        {L"C:/Tools/a!b.lnk", L"a!b.lnk"},
        {L"NoBang", L"NoBang"},
        {L"!Leading", L"!Leading"},
        {L"Folder\\", L"Folder\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TileLabel(c.first), c.second) << Utf8FromWide(c.first);
    }
}

// The page read by an XML parser: every slot of every record, its value exactly as held (the
// escaping undone by the parser), its label, the kind of tile, and the summary's counts.
TEST(ReportPage, ShowsEverySlotOfEveryRecordAsHeld) {
    std::vector<RegionalOverride> overrides = SampleOverrides();
    LayoutReport report;
    report.sections = 1;
    for (const RegionalOverride& o : overrides) {
        WrittenLayout record;
        // The records are built as the read-back test gets them: Order 0 becomes the base with no
        // Order or regions, the others get "01" and "02".
        record.base = o.order == 0;
        record.order = record.base ? L"" : L"0" + std::to_wstring(o.order);
        record.regions = record.base ? std::vector<std::wstring>() : o.regions;
        record.layout = o.layout;
        report.records.push_back(record);
    }
    // The answer file path holds < and >, so the page must escape it for the parser to take the
    // page.
    std::wstring html = RenderReportPage(report, L"C:\\Windows\\Panther\\<unattend>.xml", {});
    ParsedPage page = ParsePage(html);
    ASSERT_TRUE(page.wellFormed) << page.error;
    // The page must load nothing from outside: no such elements or src attributes, no CSS url( and
    // no http anywhere in the text.
    EXPECT_EQ(page.forbidden, 0);
    EXPECT_EQ(page.notes, 0);
    EXPECT_EQ(html.find(L"url("), std::wstring::npos);
    EXPECT_EQ(html.find(L"http"), std::wstring::npos);
    // One element with a data-slot per slot of each record: 3 × 30 = 90.
    ASSERT_EQ(page.tiles.size(), 3u * SlotCount);

    for (std::size_t n = 0; n < report.records.size(); ++n) {
        std::wstring id = L"record-" + std::to_wstring(n + 1);
        for (int slot = 0; slot < SlotCount; ++slot) {
            const ParsedPage::Tile* tile = FindTile(page, id, SlotName(slot));
            ASSERT_NE(tile, nullptr) << "record " << n << ", slot " << slot;
            const std::wstring& value = report.records[n].layout.slots[slot];
            EXPECT_EQ(tile->title, value) << "record " << n << ", slot " << slot;
            // A tile's class contains "empty" exactly when its slot holds no value.
            EXPECT_EQ(tile->cls.find(L"empty") != std::wstring::npos, value.empty());
        }
    }
    // Kinds: the news tile stands everywhere; DE's wide tile and JP's shortcut are added; the
    // calculator, which JP drops, is in some layouts only.
    EXPECT_EQ(FindTile(page, L"record-3", L"WideTile1")->cls, L"tile common");
    EXPECT_EQ(FindTile(page, L"record-2", L"WideTile2")->cls, L"tile added");
    EXPECT_EQ(FindTile(page, L"record-3", L"SquareOrDesktopTile2")->cls, L"tile added");
    EXPECT_EQ(FindTile(page, L"record-1", L"SquareTile1")->cls, L"tile varies");

    // The first four labels are those of record-1's filled slots in slot order 0, 6, 7, 18, and
    // the Contoso one shows its special characters with the parser's unescaping undone.
    std::vector<std::wstring> labels(page.labels.begin(), page.labels.begin() + 4);
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Microsoft.BingNews_8wekyb3d8bbwe",
                                                 L"Microsoft.WindowsCalculator_8wekyb3d8bbwe",
                                                 L"Contoso.<Tom&Jerry>\"Quoted\"'_1",
                                                 L"Café \U0001F600.lnk"}));
    // Wide, square, square-or-desktop, differ from the base: DE adds one; JP adds one, drops one.
    EXPECT_EQ(page.counts[L"1"], (std::vector<std::wstring>{L"1", L"2", L"1", L"0"}));
    EXPECT_EQ(page.counts[L"2"], (std::vector<std::wstring>{L"2", L"2", L"1", L"1"}));
    EXPECT_EQ(page.counts[L"3"], (std::vector<std::wstring>{L"1", L"1", L"2", L"2"}));
}

// A run's notes appear where the run wrote that text in that slot, and only in note elements.
TEST(ReportPage, ShowsARunsNotesOnlyWhereTheyBelong) {
    LayoutReport report;
    report.sections = 1;
    WrittenLayout base;
    base.layout = LayoutOf({{0, L"A!x"}, {6, L"B!y"}});
    report.records.push_back(base);

    RunLayoutNotes notes;
    notes.order = 0;
    // The run wrote the record's text in slot 0 but other text in slot 6, so only slot 0's note is
    // shown.
    notes.layout = LayoutOf({{0, L"A!x"}, {6, L"Other!z"}});
    notes.notes[0].origin = TileOrigin::AddOn;
    notes.notes[0].addOnFile = L"Tile <1>.ini";
    notes.notes[0].required = true;
    notes.notes[6].origin = TileOrigin::Registry;

    std::wstring plain = RenderReportPage(report, L"C:\\a.xml", {});
    std::wstring annotated = RenderReportPage(report, L"C:\\a.xml", {notes});
    ParsedPage page = ParsePage(annotated);
    ASSERT_TRUE(page.wellFormed) << page.error;
    EXPECT_EQ(page.notes, 2); // the legend and slot 0's note; slot 6 holds other text
    EXPECT_NE(annotated.find(L"add-on: Tile &lt;1&gt;.ini"), std::wstring::npos);
    EXPECT_NE(annotated.find(L">required<"), std::wstring::npos);
    EXPECT_EQ(annotated.find(L"from the registry"), std::wstring::npos);
    // Without run notes there is no note element at all, the legend included.
    EXPECT_EQ(ParsePage(plain).notes, 0);
}

// The add-on tiles a run could not place are listed, escaped, in a note of their own record.
TEST(ReportPage, ListsTheTilesWithoutAPlaceUnderTheirRecord) {
    LayoutReport report;
    report.sections = 1;
    WrittenLayout base;
    base.layout = LayoutOf({{0, L"A!x"}});
    WrittenLayout us = base;
    us.base = false;
    us.order = L"01";
    us.regions = {L"US"};
    report.records = {base, us};

    RunLayoutNotes all;
    all.layout = base.layout;
    // Run notes are matched to records by Order: all, with order left as constructed, lands under
    // record-1, and region's Order 1 matches record-2's "01".
    all.unplaced = {L"B!y (2-b.ini): not for this region"};
    RunLayoutNotes region;
    region.order = 1;
    region.layout = us.layout;
    region.unplaced = {L"C<&>!z (3-c.ini): no free slot of its size"};

    std::wstring html = RenderReportPage(report, L"C:\\a.xml", {all, region});
    ASSERT_TRUE(ParsePage(html).wellFormed);
    std::size_t first = html.find(L"id=\"record-1\"");
    std::size_t second = html.find(L"id=\"record-2\"");
    std::size_t notPlaced = html.find(L"<li>B!y (2-b.ini): not for this region</li>");
    std::size_t noSlot =
        html.find(L"<li>C&lt;&amp;&gt;!z (3-c.ini): no free slot of its size</li>");
    ASSERT_NE(notPlaced, std::wstring::npos);
    ASSERT_NE(noSlot, std::wstring::npos);
    // Each list sits inside its own record: the first between the two section ids, the second
    // after record-2's.
    EXPECT_TRUE(first < notPlaced && notPlaced < second);
    EXPECT_LT(second, noSlot);
    // No unplaced note opens after the second item, so the item is in record-2's own note and not
    // a later one.
    EXPECT_EQ(html.find(L"class=\"note unplaced\"", noSlot), std::wstring::npos);
}

TEST(WriteReportFile, ReplacesTheFileWholeOrLeavesItAsItWas) {
    TestImage image = MakeTestImage();
    WriteHostFile(ImagePath(image, "Reports/layout.html"), "old");
    std::wstring problem;
    // The Windows path names a file inside the image; the text is written as UTF-8, replacing the
    // old content whole, and no .partial file is left next to it.
    EXPECT_TRUE(WriteReportFile(L"C:\\Reports\\layout.html", L"<p>Café</p>", problem));
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Reports/layout.html")), "<p>Caf\xC3\xA9</p>");
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Reports/layout.html.partial")));

    // A missing folder makes the write fail with a problem text, and the folder is not created.
    EXPECT_FALSE(WriteReportFile(L"C:\\Missing\\layout.html", L"x", problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Missing")));
}
