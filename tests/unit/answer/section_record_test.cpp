// The record a written StartTiles section carries: found in what a run wrote, also after a person
// or a tool has re-indented the file or escaped a value otherwise; its layouts digest tells an
// edited layout from the one written; a section without a record, or with a record that is not
// whole, carries none.
#include "answer/section_record.h"

#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Inputs(64, 'a');

// An answer file with one place for the section, or two (two oobeSystem passes).
std::string AnswerWithPlaces(int places) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unattend>\r\n";
    for (int place = 0; place < places; ++place) {
        text += "\t<settings pass=\"oobeSystem\">\r\n"
                "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
                "\t\t\t<OOBE/>\r\n\t\t</component>\r\n\t</settings>\r\n";
    }
    return text + "</unattend>\r\n";
}

// A base layout and one override for DE, a value with an ampersand among the tiles.
std::vector<RegionalOverride> Layouts() {
    RegionalOverride base;
    base.layout.slots[0] = L"Wide.One_1!App";
    base.layout.slots[6] = L"Square.A&B_1!App";
    RegionalOverride de;
    de.order = 1;
    de.regions = {L"DE"};
    de.layout = base.layout;
    de.layout.slots[18] = L"C:\\Users\\Public\\Desktop\\Rechner.lnk";
    return {base, de};
}

// The file as a run writes it: the section with its record at each place.
std::string Written(int places) {
    const AnswerFile file = AnswerFileOfBytes(AnswerWithPlaces(places), true);
    const std::vector<std::wstring> section = StartTilesSectionLines(Layouts());
    const AnswerFile bare = AnswerFileOfBytes(NewAnswerFileBytes(file, section), true);
    const SectionRecord record{std::wstring(Inputs.begin(), Inputs.end()),
                               WrittenLayoutsDigest(bare.scan)};
    return NewAnswerFileBytes(file, WithSectionRecord(section, record));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The record's line as the run writes it.
std::string RecordComment(const std::string& text) {
    std::size_t from = text.find("<!-- Tilewright");
    std::size_t to = text.find("-->", from);
    return from == std::string::npos ? std::string() : text.substr(from, to + 3 - from);
}

} // namespace

TEST(SectionRecord, IsFoundWhereItIsWholeAndTellsAnEditedLayout) {
    enum class Verdict { Same, Edited, NoRecord };
    const std::string one = Written(1);
    const std::string record = RecordComment(one);
    ASSERT_FALSE(record.empty()) << one;
    struct Case {
        const char* name;
        std::string text;
        Verdict verdict;
    };
    const Case cases[] = {
        {"as written", one, Verdict::Same},
        {"written at two places", Written(2), Verdict::Same},
        {"re-indented with blanks, LF line ends", Replaced(Replaced(one, "\t", "  "), "\r\n", "\n"),
         Verdict::Same},
        {"the ampersand as a character reference", Replaced(one, "&amp;", "&#38;"), Verdict::Same},
        {"a person's comment beside the record",
         Replaced(one, record, record + "<!-- checked by hand -->"), Verdict::Same},
        {"a tile changed", Replaced(one, "Wide.One_1", "Wide.Own_1"), Verdict::Edited},
        {"a region changed", Replaced(one, ">DE<", ">AT<"), Verdict::Edited},
        {"a tile moved to another slot", Replaced(one, "WideTile1>", "WideTile2>"),
         Verdict::Edited},
        {"no record (a section a person wrote)", Replaced(one, record, ""), Verdict::NoRecord},
        {"the record cut short", Replaced(one, " -->", "0 -->"), Verdict::NoRecord},
        {"the record twice", Replaced(one, record, record + record), Verdict::NoRecord},
        {"the record outside the section",
         Replaced(Replaced(one, record, ""), "<unattend>", "<unattend>" + record),
         Verdict::NoRecord},
    };
    for (const Case& c : cases) {
        const AnswerFile file = AnswerFileOfBytes(c.text, true);
        ASSERT_EQ(file.state, AnswerFileState::Good) << c.name << "\n" << c.text;
        SectionRecord found;
        const bool has = SectionRecordOf(file.scan, found);
        EXPECT_EQ(has, c.verdict != Verdict::NoRecord) << c.name << "\n" << c.text;
        if (!has) {
            continue;
        }
        EXPECT_EQ(Utf8FromWide(found.inputs), Inputs) << c.name;
        EXPECT_EQ(found.layouts == WrittenLayoutsDigest(file.scan), c.verdict == Verdict::Same)
            << c.name << "\n"
            << c.text;
    }
}

// Only one of two sections stripped of its record: the other's record does not speak for both.
TEST(SectionRecord, SpeaksForEverySectionOrNone) {
    std::string two = Written(2);
    const std::string record = RecordComment(two);
    two.replace(two.find(record), record.size(), "");
    const AnswerFile file = AnswerFileOfBytes(two, true);
    ASSERT_EQ(file.state, AnswerFileState::Good);
    SectionRecord found;
    EXPECT_FALSE(SectionRecordOf(file.scan, found));
}
