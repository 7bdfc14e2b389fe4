// The records a run keeps in the program's folder: written as bytes and read back as the same
// record whatever their fields hold, anything that is not a whole record of this program refused,
// and a stopped run's record found and told apart from another mode's.
#include "app/run_record.h"

#include "base/image_changes.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The record as one readable string, for comparisons that show what differs.
std::string Shown(const RunRecord& record) {
    std::string text = "kind [" + Utf8FromWide(record.kind) + "]";
    for (const RecordLine& line : record.lines) {
        text += "\n[" + Utf8FromWide(line.keyword) + "]";
        for (const std::wstring& field : line.fields) {
            text += " [" + Utf8FromWide(field) + "]";
        }
        // The field count is added so that, in a failure message, a line with no fields and a line
        // with one empty field look plainly different.
        text += " (" + std::to_string(line.fields.size()) + " fields)";
    }
    return text;
}

// Where the modes keep the pending record: the state folder of the test image.
std::wstring PendingPath() {
    // This is the record's path as the image sees it; PendingHost gives the same file as a path on
    // the host, where the test writes it.
    return std::wstring(L"C:\\ProgramData\\Tilewright\\") + PendingRecordName;
}
std::string PendingHost(const TestImage& image) {
    return ImagePath(image, "ProgramData/Tilewright/Tilewright.pending");
}

RunRecord PendingDefaultMode() {
    // A record as the default mode keeps it: an answer line with a path and a second field, then
    // an end line with no fields.
    return {L"pending default mode",
            {{L"answer", {L"C:\\Windows\\Panther\\unattend.xml", L"5e88489"}}, {L"end", {}}}};
}

} // namespace

TEST(RunRecordBytes, ReadBackAsTheSameRecordWhateverTheFieldsHold) {
    const struct Case {
        const char* name;
        RunRecord record;
    } cases[] = {
        {"a mode's pending record", PendingDefaultMode()},
        {"tabs and line breaks",
         {L"kind\twith\ntab and\rbreaks",
          {{L"key\tword", {L"a\tb", L"line\nbreak", L"carriage\rreturn", L"\r\n", L"\t"}}}}},
        {"percent signs, also before what reads as an escape",
         {L"100%", {{L"%", {L"%25", L"%09", L"50%", L"%%", L"%0A%0D"}}}}},
        {"text beyond ASCII",
         {L"r\u00e9sum\u00e9", {{L"\u00e9", {L"caf\u00e9", L"\u6f22\u5b57", L"\U0001F600"}}}}},
        {"empty kind, keyword and fields",
         {L"", {{L"", {}}, {L"", {L""}}, {L"k", {}}, {L"k", {L""}}, {L"k", {L"", L""}}}}},
        {"no lines", {L"pending MUTINAME", {}}},
        {"an empty line last", {L"kind", {{L"rename", {L"C:\\a", L"C:\\b"}}, {L"", {}}}}},
    };
    // Every case is written to bytes and read back, and it must give the same kind, keywords and
    // fields as before.
    for (const Case& c : cases) {
        const std::string bytes = RecordBytes(c.record);
        RunRecord read;
        // The bytes are printed on failure so the escaping can be seen.
        ASSERT_TRUE(RecordOfBytes(bytes, read)) << c.name << "\n" << bytes;
        EXPECT_EQ(Shown(read), Shown(c.record)) << c.name;
        // One line for the kind and one for each record line: no field breaks a line.
        EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')),
                  c.record.lines.size() + 1)
            << c.name;
    }
}

// Records written by an earlier run must read the same in a later version: the bytes are pinned.
TEST(RunRecordBytes, WritesEachLineAsTabSeparatedFieldsWithTheirSeparatorsEscaped) {
    const RunRecord record = {L"pending\tx",
                              {{L"rename", {L"C:\\a\tb.lnk", L"C:\\100%.lnk"}},
                               {L"value", {L"line\r\nbreak", L"caf\u00e9"}},
                               {L"end", {}}}};
    // The pinned form: the first line is "Tilewright record", a tab and the kind, and every other
    // line is a keyword followed by its fields, each after a tab. A tab becomes %09, a percent
    // sign %25, and CR LF %0D%0A. Text beyond ASCII, such as é, stays as its raw UTF-8 bytes C3
    // A9. A line without fields is its keyword alone.
    EXPECT_EQ(RecordBytes(record), "Tilewright record\tpending%09x\n"
                                   "rename\tC:\\a%09b.lnk\tC:\\100%25.lnk\n"
                                   "value\tline%0D%0Abreak\tcaf\xC3\xA9\n"
                                   "end\n");
}

TEST(RunRecordBytes, RefusesWhatIsNotAWholeRecordOfThisProgram) {
    // The cut-short cases come from this known whole record, so only the cutting makes them fail.
    const std::string whole = RecordBytes(PendingDefaultMode());
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short before the last line break", whole.substr(0, whole.size() - 1)},
        {"cut short in its first line", "Tilewright record\tpending def"},
        {"cut short in a later line", whole.substr(0, whole.find("unattend"))},
        {"another first word", "Other record\tpending default mode\n"},
        {"the first word in another letter case", "tilewright record\tpending default mode\n"},
        {"the first word with more to it", "Tilewright records\tpending default mode\n"},
        {"a byte-order mark first", "\xEF\xBB\xBFTilewright record\tpending default mode\n"},
        {"a first line without kind", "Tilewright record\n"},
        {"a first line with two kinds", "Tilewright record\tpending\tdefault mode\n"},
        {"an escape cut short at the end of a field", "Tilewright record\tk\nkey\ta%4\n"},
        {"an escape cut short before the next field", "Tilewright record\tk\nkey\t%4\tb\n"},
        {"a lone percent sign", "Tilewright record\tk\n%\n"},
        {"an escape that is not hexadecimal", "Tilewright record\tk\nkey\t%zz\n"},
        {"an escape half hexadecimal", "Tilewright record\t%4g\n"},
        {"an escape to a byte that is no UTF-8", "Tilewright record\tk\nkey\t%FF\n"},
        {"an escape to half a character", "Tilewright record\tk\nkey\t%C3\n"},
        {"an escape to an overlong form", "Tilewright record\tk\nkey\t%C0%80\n"},
        {"an escape to a surrogate", "Tilewright record\tk\nkey\t%ED%A0%80\n"},
        {"a raw byte that is no UTF-8", "Tilewright record\tk\xE9\n"},
    };
    for (const Case& c : cases) {
        RunRecord read;
        // Whatever partial record was read is printed, to show how far the reading got.
        EXPECT_FALSE(RecordOfBytes(c.bytes, read)) << c.name << ": read as " << Shown(read);
    }
}

TEST(RunRecordFields, GivesTheFieldsOfTheFirstLineOfAKeyword) {
    const RunRecord record = {L"kind",
                              {{L"rename", {L"C:\\a.lnk", L"C:\\b.lnk"}},
                               {L"bare", {}},
                               {L"rename", {L"C:\\c.lnk", L"C:\\d.lnk"}},
                               {L"blank", {L"", L"second"}}}};
    const struct Case {
        const wchar_t* keyword;
        bool found;
        std::vector<std::wstring> fields;
        std::wstring field;
    } cases[] = {
        {L"rename", true, {L"C:\\a.lnk", L"C:\\b.lnk"}, L"C:\\a.lnk"},
        {L"bare", true, {}, L""},
        {L"blank", true, {L"", L"second"}, L""},
        {L"missing", false, {}, L""},
        {L"", false, {}, L""},
    };
    for (const Case& c : cases) {
        // RecordFields gives the fields of the first line with that keyword, here the a.lnk pair
        // rather than the later c.lnk pair, and null when no line has the keyword.
        const std::vector<std::wstring>* fields = RecordFields(record, c.keyword);
        ASSERT_EQ(fields != nullptr, c.found) << Utf8FromWide(c.keyword);
        if (fields != nullptr) {
            EXPECT_EQ(*fields, c.fields) << Utf8FromWide(c.keyword);
        }
        // RecordField gives the first field, or empty text both when the keyword is missing and
        // when its line has no fields. "blank" shows that an empty first field is returned as it
        // stands.
        EXPECT_EQ(RecordField(record, c.keyword), c.field) << Utf8FromWide(c.keyword);
    }
}

TEST(ReadRecord, TellsAbsentPresentAndUnreadableRecordsApart) {
    const std::string whole = RecordBytes(PendingDefaultMode());
    const struct Case {
        const char* name;
        enum { None, File, Folder } at;
        std::string bytes;
        RecordState state;
    } cases[] = {
        {"no file", Case::None, "", RecordState::Absent},
        {"a whole record", Case::File, whole, RecordState::Present},
        {"garbage", Case::File, "\x01\x02 not a record\n", RecordState::Unreadable},
        {"a record cut short", Case::File, whole.substr(0, whole.size() - 3),
         RecordState::Unreadable},
        {"an empty file", Case::File, "", RecordState::Unreadable},
        {"a folder of that name", Case::Folder, "", RecordState::Unreadable},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh image, so a file from an earlier case cannot carry over.
        TestImage image = MakeModeTestImage();
        if (c.at == Case::File) {
            WriteHostFile(PendingHost(image), c.bytes);
        } else if (c.at == Case::Folder) {
            // A folder at the record's path counts as unreadable, not absent.
            fs::create_directories(PendingHost(image));
        }
        RunRecord read;
        // The record is read through RealImageChanges at its path inside the image, while the test
        // wrote the same file by its host path.
        EXPECT_EQ(ReadRecord(RealImageChanges(), PendingPath(), read), c.state) << c.name;
        if (c.state == RecordState::Present) {
            EXPECT_EQ(Shown(read), Shown(PendingDefaultMode())) << c.name;
        }
    }
}

// The message names the mode by the kind after "pending ". An own kind that differs from the
// record's kind is refused, and an empty own kind refuses any record. A record that cannot be read
// is refused whatever the own kind is.
TEST(FindPendingRecord, FinishesItsOwnRunAndRefusesAnyOtherRecord) {
    const std::string path = Utf8FromWide(PendingPath());
    const struct Case {
        const char* name;
        std::string bytes; // empty: no record
        const wchar_t* ownKind;
        PendingFound found;
        std::string problem;
    } cases[] = {
        {"no record", "", L"pending default mode", PendingFound::None, ""},
        {"its own", RecordBytes(PendingDefaultMode()), L"pending default mode", PendingFound::Own,
         ""},
        {"the default mode's, found by MUTINAME", RecordBytes(PendingDefaultMode()),
         L"pending MUTINAME", PendingFound::Refused,
         "A default mode run was stopped before it had finished (record " + path +
             "); run it again to finish it first. Nothing was changed."},
        {"MUTINAME's, found by the default mode", RecordBytes({L"pending MUTINAME", {}}),
         L"pending default mode", PendingFound::Refused,
         "A MUTINAME run was stopped before it had finished (record " + path +
             "); run it again to finish it first. Nothing was changed."},
        {"any record, found by a mode that writes none", RecordBytes({L"pending MUTINAME", {}}),
         L"", PendingFound::Refused,
         "A MUTINAME run was stopped before it had finished (record " + path +
             "); run it again to finish it first. Nothing was changed."},
        {"one that cannot be read", "Tilewright record\tpending MUTINAME", L"pending MUTINAME",
         PendingFound::Refused,
         "The record " + path +
             " of a stopped run cannot be read; nothing was changed. Delete it, once no other run "
             "is servicing this image, to plan anew."},
    };
    for (const Case& c : cases) {
        TestImage image = MakeModeTestImage();
        // An empty byte string writes no file, which gives the "no record" case.
        if (!c.bytes.empty()) {
            WriteHostFile(PendingHost(image), c.bytes);
        }
        RunRecord record;
        std::wstring problem;
        EXPECT_EQ(FindPendingRecord(RealImageChanges(), PendingPath(), c.ownKind, record, problem),
                  c.found)
            << c.name;
        EXPECT_EQ(Utf8FromWide(problem), c.problem) << c.name;
        // The record is checked only when the run is its own; a refused run is checked through its
        // message.
        if (c.found == PendingFound::Own) {
            EXPECT_EQ(Shown(record), Shown(PendingDefaultMode())) << c.name;
        }
        // Looking changes nothing.
        EXPECT_EQ(ReadHostFile(PendingHost(image)), c.bytes) << c.name;
    }
}
