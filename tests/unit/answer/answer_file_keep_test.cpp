// The new content keeps every byte outside the StartTiles section as the file held it: its line
// ends (LF, CR LF, both), its byte-order mark or the lack of one, its last line with or without a
// line break, and its encoding (UTF-8, UTF-16 in either byte order). Judged byte for byte against
// the file with the section put in by hand, the section by expat's own view of the result, and a
// run on its own output changes nothing.
#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"

#include "answer_file_fixture.h"
#include "platform/text.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Where the section goes in a template.
const char Place = '@';

enum class Encoding { Utf8, Utf16Le, Utf16Be };

std::string Utf16Of(const std::string& utf8, Encoding encoding) {
    std::wstring wide;
    EXPECT_TRUE(WideFromUtf8(utf8.data(), utf8.size(), wide));
    std::vector<std::uint8_t> le = Utf16LeFromWide(wide, false);
    std::string bytes(le.begin(), le.end());
    if (encoding == Encoding::Utf16Be) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::swap(bytes[i], bytes[i + 1]);
        }
    }
    return bytes;
}

std::string Encoded(const std::string& utf8, Encoding encoding) {
    return encoding == Encoding::Utf8 ? utf8 : Utf16Of(utf8, encoding);
}

// The template with what stands at its place.
std::string Filled(const std::string& shape, const std::string& atPlace) {
    std::string text = shape;
    text.replace(text.find(Place), 1, atPlace);
    return text;
}

// The section's lines as they go in: each after the line end.
std::string SectionText(const std::vector<std::wstring>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::wstring& line : lines) {
        text += lineEnd + Utf8FromWide(line);
    }
    return text;
}

// What expat sees of the section: the AppId and AppIdOrPath texts of its base layout, in order,
// and how many StartTiles elements the file holds.
struct SectionView {
    int sections = 0;
    bool inValue = false;
    int depthInSection = -1;
    int depth = 0;
    std::vector<std::string> values;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
    SectionView& view = *static_cast<SectionView*>(data);
    std::string element = name;
    if (element == "StartTiles") {
        ++view.sections;
        view.depthInSection = view.depth;
    }
    if (view.depthInSection >= 0 && (element == "AppId" || element == "AppIdOrPath")) {
        view.inValue = true;
        view.values.emplace_back();
    }
    ++view.depth;
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
    SectionView& view = *static_cast<SectionView*>(data);
    --view.depth;
    view.inValue = false;
    if (view.depth == view.depthInSection) {
        view.depthInSection = -1;
    }
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    SectionView& view = *static_cast<SectionView*>(data);
    if (view.inValue) {
        view.values.back().append(text, static_cast<std::size_t>(length));
    }
}

// Parsed by expat from the bytes as written (it reads a UTF-16 mark itself).
bool ViewOf(const std::string& bytes, SectionView& view) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &view);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    bool parsed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

} // namespace

TEST(NewAnswerFileBytes, KeepsEveryByteOutsideTheSection) {
    struct Case {
        const char* name;
        std::string shape;   // UTF-8, the place marked
        std::string lineEnd; // the line end the section takes
        Encoding encoding;
    };
    const std::string oobe = "<settings pass=\"oobeSystem\">";
    const std::string shell = "<component name=\"Microsoft-Windows-Shell-Setup\">";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const std::string decl16 = "<?xml version=\"1.0\" encoding=\"utf-16\"?>";
    const Case cases[] = {
        {"LF, no mark, last line break",
         decl + "\n<unattend>\n  " + oobe + "\n    " + shell + "@\n    </component>\n  " +
             "</settings>\n</unattend>\n",
         "\n", Encoding::Utf8},
        {"CR LF with a mark, no last line break",
         Bom + decl + "\r\n<unattend>\r\n\t" + oobe + "\r\n\t\t" + shell +
             "@\r\n\t\t</component>\r\n\t</settings>\r\n</unattend>",
         "\r\n", Encoding::Utf8},
        {"mixed: the section takes the line end after its place",
         decl + "\r\n<unattend>\r\n" + oobe + "\r\n" + shell + "@\n</component>\r\n</settings>\n" +
             "</unattend>\r\n",
         "\n", Encoding::Utf8},
        {"mixed: the line end before the place when none follows it",
         "<unattend>\r\n" + oobe + shell + "@</component></settings></unattend>", "\r\n",
         Encoding::Utf8},
        {"one line: CR LF", "<unattend>" + oobe + shell + "@</component></settings></unattend>",
         "\r\n", Encoding::Utf8},
        {"non-ASCII text around the place",
         "<unattend>\n<!-- Caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80 -->\n" + oobe + "\n" + shell +
             "@\n</component>\n</settings>\n</unattend>\n",
         "\n", Encoding::Utf8},
        {"UTF-16LE, CR LF",
         "\xEF\xBB\xBF" + decl16 + "\r\n<unattend>\r\n" + oobe + "\r\n" + shell +
             "@\r\n<!-- Caf\xC3\xA9 \xF0\x9F\x98\x80 -->\r\n</component>\r\n</settings>\r\n" +
             "</unattend>\r\n",
         "\r\n", Encoding::Utf16Le},
        {"UTF-16BE, LF, no last line break",
         "\xEF\xBB\xBF" + decl16 + "\n<unattend>\n" + oobe + "\n" + shell +
             "@\n</component>\n</settings>\n</unattend>",
         "\n", Encoding::Utf16Be},
    };
    RegionalOverride base;
    base.layout.slots[0] = L"Contoso.News_1a2b!App";
    base.layout.slots[20] = L"C:\\Caf\u00e9 & Co\\<Tools>.lnk";
    RegionalOverride germany;
    germany.order = 1;
    germany.regions = {L"DE"};
    const std::vector<std::wstring> section = StartTilesSectionLines({base, germany});
    const std::vector<std::wstring> oldSection = StartTilesSectionLines({germany});
    for (const Case& c : cases) {
        // (The place never ends a line in these shapes that have none after it; there the rest
        // of the line goes on a line of its own.)
        const bool restOnItsLine = c.shape.compare(c.shape.find(Place) + 1, 1, "<") == 0;
        const std::string tail = restOnItsLine ? c.lineEnd : "";
        const std::string expected =
            Encoded(Filled(c.shape, SectionText(section, c.lineEnd) + tail), c.encoding);
        for (const std::string& before :
             {Encoded(Filled(c.shape, ""), c.encoding),
              Encoded(Filled(c.shape, SectionText(oldSection, c.lineEnd) + tail), c.encoding)}) {
            AnswerFile file = AnswerFileOfBytes(before, false);
            ASSERT_EQ(file.state, AnswerFileState::Good)
                << c.name << ": " << Utf8FromWide(file.problem);
            std::string after = NewAnswerFileBytes(file, section);
            EXPECT_EQ(after, expected) << c.name;
            // The same bytes again from a run on its own output.
            EXPECT_EQ(NewAnswerFileBytes(AnswerFileOfBytes(after, false), section), after)
                << c.name;
        }
        SectionView view;
        ASSERT_TRUE(ViewOf(expected, view)) << c.name;
        EXPECT_EQ(view.sections, 1) << c.name;
        EXPECT_EQ(view.values, (std::vector<std::string>{"Contoso.News_1a2b!App",
                                                         "C:\\Caf\xC3\xA9 & Co\\<Tools>.lnk"}))
            << c.name;
    }
}

// A UTF-16 file is read as text: its tiles come back decoded, whichever its byte order.
TEST(AnswerFileOfBytes, ReadsTheTilesOfAUtf16File) {
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                             "<unattend><StartTiles><WideTiles><WideTile2><AppId>Caf\xC3\xA9"
                             "\xF0\x9F\x98\x80!App</AppId></WideTile2></WideTiles></StartTiles>"
                             "</unattend>";
    for (Encoding encoding : {Encoding::Utf16Le, Encoding::Utf16Be}) {
        AnswerFile file = AnswerFileOfBytes(Utf16Of(text, encoding), false);
        ASSERT_EQ(file.state, AnswerFileState::Good) << Utf8FromWide(file.problem);
        EXPECT_EQ(file.scan.tiles.slots[1], L"Caf\u00e9\U0001F600!App");
        EXPECT_EQ(NewAnswerFileBytes(file, {}),
                  Utf16Of("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                          "<unattend></unattend>",
                          encoding));
    }
}
