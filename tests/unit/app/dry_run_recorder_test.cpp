// The dry run's recorder: it makes no change to the image, records each one, and answers what the
// commit asks afterwards as the image would after the changes recorded so far, the same answers
// the real changes give on an identical image.
#include "app/dry_run.h"

#include "answer/answer_file.h"
#include "base/image_changes.h"
#include "base/planned_change.h"
#include "platform/platform.h"
#include "platform/posix/stand_in.h"
#include "platform/text.h"
#include "registry_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::wstring Programs = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";
const std::wstring Word = Programs + L"Word.lnk";
const std::wstring Excel = Programs + L"Excel.lnk";
const std::wstring Wort = Programs + L"Wort.lnk"; // a name no file has
const std::wstring Staged = L"C:\\Tools\\unattend.staged.xml";

const std::string WordBytes = "the Word shortcut";
const std::string ExcelBytes = "the Excel shortcut";
const std::string StagedBytes = "a copy left behind";
const std::string OldAnswer = "<unattend>\r\n<settings pass=\"oobeSystem\">\r\n<OOBE/>\r\n"
                              "</settings>\r\n</unattend>\r\n";
const std::string NewAnswer = "<unattend>\r\n<settings pass=\"oobeSystem\">\r\n<StartTiles/>\r\n"
                              "<OOBE/>\r\n</settings>\r\n</unattend>\r\n";

const std::wstring WordLinkPath = L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Word.lnk";

// The full path of a key below the Start layout key (without trailing backslash).
std::wstring Tile(const std::wstring& below) {
    return StartLayoutKey + below;
}

// An image with shortcuts, an answer file, a copy left beside the program and a Start layout in
// a .reg registry: two wide tiles, one of them with a second value, and a square tile with none.
void FillImage(const TestImage& image) {
    const std::string programs = "ProgramData/Microsoft/Windows/Start Menu/Programs/";
    WriteHostFile(ImagePath(image, programs + "Word.lnk"), WordBytes);
    WriteHostFile(ImagePath(image, programs + "Excel.lnk"), ExcelBytes);
    WriteHostFile(ImagePath(image, "Windows/Panther/unattend.xml"), OldAnswer);
    WriteHostFile(ImagePath(image, "Tools/unattend.staged.xml"), StagedBytes);
    WriteStartLayoutRegistry(image.registry, {{L"WideTiles\\WideTile1",
                                               {{L"AppId", RegistryTypeString, L"Old.Wide_1!App"}}},
                                              {L"WideTiles\\WideTile2",
                                               {{L"AppId", RegistryTypeString, L"Reg.Wide_2!App"},
                                                {L"Path", RegistryTypeExpandString, WordLinkPath}}},
                                              {L"SquareTiles\\SquareTile1", {}}});
}

// Every folder and file below the image folder with its bytes, the registry's .reg file included.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        tree[fs::relative(entry.path(), root).string()] =
            entry.is_directory() ? "(folder)" : ReadHostFile(entry.path().string());
    }
    return tree;
}

std::string ErrorName(PlatformError error) {
    return Utf8FromWide(PlatformErrorText(error));
}

// What a call answered: success, or the error it failed with.
std::string Outcome(ImageChanges& changes, bool succeeded) {
    return succeeded ? "succeeded" : "failed: " + ErrorName(changes.LastError());
}

// Sets a value through changes on a key opened for the call.
std::string SetText(ImageChanges& changes, const std::wstring& keyPath, const std::wstring& name,
                    std::uint32_t type, const std::wstring& text) {
    RegistryKey key;
    if (!changes.OpenKey(keyPath, key)) {
        return "open " + Outcome(changes, false);
    }
    std::string outcome =
        Outcome(changes, changes.SetValue(key, name, type, Utf16LeFromWide(text, true)));
    changes.CloseKey(key);
    return outcome;
}

std::string DeleteValue(ImageChanges& changes, const std::wstring& keyPath,
                        const std::wstring& name) {
    RegistryKey key;
    if (!changes.OpenKey(keyPath, key)) {
        return "open " + Outcome(changes, false);
    }
    std::string outcome = Outcome(changes, changes.DeleteValue(key, name));
    changes.CloseKey(key);
    return outcome;
}

// What changes answers for a value: its type, text and size, or the error.
std::string ValueNow(ImageChanges& changes, const std::wstring& keyPath, const std::wstring& name,
                     std::size_t maxBytes = 4096) {
    RegistryKey key;
    if (!changes.OpenKey(keyPath, key)) {
        return "open " + Outcome(changes, false);
    }
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    std::string answer;
    if (changes.QueryValue(key, name, maxBytes, type, data)) {
        answer = std::to_string(type) + " [" +
                 Utf8FromWide(WideFromUtf16Le(data.data(), data.size())) + "] " +
                 std::to_string(data.size()) + " bytes";
    } else {
        answer = Outcome(changes, false);
    }
    changes.CloseKey(key);
    return answer;
}

// What changes answers for a file: whether it exists and what reading it gives.
std::string FileNow(ImageChanges& changes, const std::wstring& path) {
    std::string bytes;
    bool read = changes.ReadFile(path, bytes);
    return std::string(changes.Exists(path) ? "exists" : "absent") + ", read " +
           (read ? "[" + bytes + "]" : Outcome(changes, false));
}

std::string ShownChange(const PlannedChange& change) {
    const char* kinds[] = {"SetValue", "DeleteValue", "Rename", "RenameKept"};
    return std::string(kinds[static_cast<int>(change.kind)]) + " key [" + Utf8FromWide(change.key) +
           "] name [" + Utf8FromWide(change.name) + "] " +
           (change.hadOld ? "old [" + Utf8FromWide(change.oldText) + "]" : "no old") + " new [" +
           Utf8FromWide(change.newText) + "]";
}

std::vector<std::string> ShownChanges(const PlannedChanges& changes) {
    std::vector<std::string> shown;
    for (const PlannedChange& change : changes) {
        shown.push_back(ShownChange(change));
    }
    return shown;
}

PlannedChange RenameChange(ChangeKind kind, const std::wstring& from, const std::wstring& to) {
    PlannedChange change;
    change.kind = kind;
    change.oldText = from;
    change.newText = to;
    return change;
}

PlannedChange ValueChange(ChangeKind kind, const std::wstring& below, const std::wstring& name,
                          bool hadOld, const std::wstring& oldText, const std::wstring& newText) {
    PlannedChange change;
    change.kind = kind;
    change.key = L"HKEY_LOCAL_MACHINE\\" + Tile(below);
    change.name = name;
    change.hadOld = hadOld;
    change.oldText = oldText;
    change.newText = newText;
    return change;
}

// A filled image, a recorder for it, and the check that the image is as it was when the test ends.
class DryRunRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        FillImage(image);
        before = Snapshot(image.root);
    }
    void TearDown() override {
        EXPECT_EQ(Snapshot(image.root), before) << "the recorder changed the image";
    }

    TestImage image;
    std::map<std::string, std::string> before;
    DryRun dry;
    DryRunRecorder recorder{dry};
};

} // namespace

// Each set in order: what the value holds afterwards, and whether a change was recorded (a value
// set to exactly the type and data it holds, in the store or after an earlier set, is none).
TEST_F(DryRunRecorderTest, AnswersForEachValueWhatTheLastRecordedSetLeft) {
    const struct Case {
        const wchar_t* key;
        const wchar_t* name;
        std::uint32_t type;
        const wchar_t* text;
        const char* valueAfter;
        bool recorded;
        bool hadOld;
        const wchar_t* oldText;
    } cases[] = {
        {L"WideTiles\\WideTile2", L"AppId", RegistryTypeString, L"New.Wide_2!App",
         "1 [New.Wide_2!App] 30 bytes", true, true, L"Reg.Wide_2!App"},
        {L"WideTiles\\WideTile2", L"AppId", RegistryTypeString, L"New.Wide_2!App",
         "1 [New.Wide_2!App] 30 bytes", false, false, L""},
        {L"WideTiles\\WideTile1", L"AppId", RegistryTypeString, L"Old.Wide_1!App",
         "1 [Old.Wide_1!App] 30 bytes", false, false, L""},
        {L"WideTiles\\WideTile1", L"AppId", RegistryTypeExpandString, L"Old.Wide_1!App",
         "2 [Old.Wide_1!App] 30 bytes", true, true, L"Old.Wide_1!App"},
        {L"SquareTiles\\SquareTile1", L"AppId", RegistryTypeString, L"Square!App",
         "1 [Square!App] 22 bytes", true, false, L""},
        {L"WideTiles\\WideTile2", L"AppId", RegistryTypeString, L"Reg.Wide_2!App",
         "1 [Reg.Wide_2!App] 30 bytes", true, true, L"New.Wide_2!App"},
    };
    std::size_t recorded = 0;
    for (const Case& c : cases) {
        const std::string label = Utf8FromWide(std::wstring(c.key) + L" = " + c.text);
        EXPECT_EQ(SetText(recorder, Tile(c.key), c.name, c.type, c.text), "succeeded") << label;
        EXPECT_EQ(ValueNow(recorder, Tile(c.key), c.name), c.valueAfter) << label;
        recorded += c.recorded ? 1 : 0;
        ASSERT_EQ(dry.changes.size(), recorded) << label;
        if (c.recorded) {
            EXPECT_EQ(ShownChange(dry.changes.back()),
                      ShownChange(ValueChange(ChangeKind::SetValue, c.key, c.name, c.hadOld,
                                              c.oldText, c.text)))
                << label;
        }
    }
    // The store itself holds what it held.
    EXPECT_EQ(ReadStartLayoutValue(L"SquareTiles\\SquareTile1", L"AppId").found, false);
    EXPECT_EQ(ReadStartLayoutValue(L"WideTiles\\WideTile1", L"AppId").type, RegistryTypeString);
}

TEST_F(DryRunRecorderTest, AnswersThatADeletedValueIsGone) {
    EXPECT_EQ(DeleteValue(recorder, Tile(L"WideTiles\\WideTile2"), L"Path"), "succeeded");
    EXPECT_EQ(ShownChanges(dry.changes),
              ShownChanges({ValueChange(ChangeKind::DeleteValue, L"WideTiles\\WideTile2", L"Path",
                                        true, WordLinkPath, L"")}));

    EXPECT_EQ(ValueNow(recorder, Tile(L"WideTiles\\WideTile2"), L"Path"),
              "failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(DeleteValue(recorder, Tile(L"WideTiles\\WideTile2"), L"Path"),
              "failed: " + ErrorName(PlatformError::NotFound));
    // A value that never was is not found either, and neither failure is recorded.
    EXPECT_EQ(DeleteValue(recorder, Tile(L"SquareTiles\\SquareTile1"), L"AppId"),
              "failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(dry.changes.size(), 1u);
    // The value beside it stays.
    EXPECT_EQ(ValueNow(recorder, Tile(L"WideTiles\\WideTile2"), L"AppId"),
              "1 [Reg.Wide_2!App] 30 bytes");
}

TEST_F(DryRunRecorderTest, MovesARenamedFileInItsViewAndNeverOntoAnother) {
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Word, Wort)), "succeeded");
    EXPECT_EQ(FileNow(recorder, Word),
              "absent, read failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(FileNow(recorder, Wort), "exists, read [" + WordBytes + "]");

    // Onto a file that stands there: refused, recorded as kept, both files as they were.
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Excel, Wort)),
              "failed: " + ErrorName(PlatformError::AlreadyExists));
    EXPECT_EQ(FileNow(recorder, Excel), "exists, read [" + ExcelBytes + "]");
    EXPECT_EQ(FileNow(recorder, Wort), "exists, read [" + WordBytes + "]");

    // A file that is not there (any more): not found, and nothing recorded.
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Word, Programs + L"Other.lnk")),
              "failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Programs + L"None.lnk", Word)),
              "failed: " + ErrorName(PlatformError::NotFound));

    // Renamed again, the file keeps its bytes; its first name is free for another.
    const std::wstring third = Programs + L"Dritte.lnk";
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Wort, third)), "succeeded");
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Excel, Word)), "succeeded");
    EXPECT_EQ(FileNow(recorder, third), "exists, read [" + WordBytes + "]");
    EXPECT_EQ(FileNow(recorder, Word), "exists, read [" + ExcelBytes + "]");
    EXPECT_EQ(FileNow(recorder, Wort),
              "absent, read failed: " + ErrorName(PlatformError::NotFound));

    EXPECT_EQ(ShownChanges(dry.changes),
              ShownChanges({RenameChange(ChangeKind::Rename, Word, Wort),
                            RenameChange(ChangeKind::RenameKept, Excel, Wort),
                            RenameChange(ChangeKind::Rename, Wort, third),
                            RenameChange(ChangeKind::Rename, Excel, Word)}));
}

// The answer file's change is a diff from its bytes on disk, whichever letter case names it;
// afterwards the file reads as written.
TEST_F(DryRunRecorderTest, ShowsTheAnswerFilesChangeAsADiffFromItsBytesOnDisk) {
    const std::string diff = "--- C:\\Windows\\Panther\\unattend.xml\n"
                             "+++ C:\\Windows\\Panther\\unattend.xml\n"
                             "@@ -1,5 +1,6 @@\n"
                             " <unattend>\r\n"
                             " <settings pass=\"oobeSystem\">\r\n"
                             "+<StartTiles/>\r\n"
                             " <OOBE/>\r\n"
                             " </settings>\r\n"
                             " </unattend>\r\n";
    for (const std::wstring& path :
         {std::wstring(AnswerFilePath), std::wstring(L"c:\\WINDOWS\\panther\\Unattend.XML")}) {
        DryRun answerDry;
        DryRunRecorder answerRecorder(answerDry);
        EXPECT_EQ(Outcome(answerRecorder, answerRecorder.ReplaceFile(path, NewAnswer)),
                  "succeeded");
        EXPECT_EQ(answerDry.answerDiff, diff) << Utf8FromWide(path);
        EXPECT_EQ(FileNow(answerRecorder, AnswerFilePath), "exists, read [" + NewAnswer + "]");
        EXPECT_TRUE(answerDry.changes.empty());
    }
    // Another file replaced leaves the diff as it was.
    EXPECT_EQ(Outcome(recorder, recorder.ReplaceFile(Staged, "new")), "succeeded");
    EXPECT_EQ(FileNow(recorder, Staged), "exists, read [new]");
    EXPECT_EQ(dry.answerDiff, "");
}

TEST_F(DryRunRecorderTest, AnswersThatADeletedFileIsGoneUntilItIsWrittenAgain) {
    EXPECT_EQ(Outcome(recorder, recorder.DeleteFile(Staged)), "succeeded");
    EXPECT_EQ(FileNow(recorder, Staged),
              "absent, read failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(Outcome(recorder, recorder.DeleteFile(Staged)),
              "failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(Outcome(recorder, recorder.DeleteFile(L"C:\\Tools\\none.xml")),
              "failed: " + ErrorName(PlatformError::NotFound));
    EXPECT_EQ(Outcome(recorder, recorder.ReplaceFile(Staged, "written again")), "succeeded");
    EXPECT_EQ(FileNow(recorder, Staged), "exists, read [written again]");
    // A file deleted after it was renamed here is gone under its new name.
    EXPECT_EQ(Outcome(recorder, recorder.RenameNoReplace(Word, Wort)), "succeeded");
    EXPECT_EQ(Outcome(recorder, recorder.DeleteFile(Wort)), "succeeded");
    EXPECT_FALSE(recorder.Exists(Wort));
    EXPECT_FALSE(recorder.Exists(Word));
}

namespace {

// One call of a sequence made through both the recorder and the real changes.
struct Call {
    enum Kind { Set, Delete, Rename, Replace, DeleteFile } kind;
    std::wstring first;    // the key path (Set, Delete) or the file's path
    std::wstring second{}; // the value's name (Set, Delete) or the new path (Rename)
    std::wstring text{};   // the value's text (Set) or the file's new content (Replace)
    std::uint32_t type = RegistryTypeString;
};

std::string Make(ImageChanges& changes, const Call& call) {
    switch (call.kind) {
    case Call::Set:
        return SetText(changes, call.first, call.second, call.type, call.text);
    case Call::Delete:
        return DeleteValue(changes, call.first, call.second);
    case Call::Rename:
        return Outcome(changes, changes.RenameNoReplace(call.first, call.second));
    case Call::Replace:
        return Outcome(changes, changes.ReplaceFile(call.first, Utf8FromWide(call.text)));
    case Call::DeleteFile:
        return Outcome(changes, changes.DeleteFile(call.first));
    }
    return "";
}

// What changes answers about the files and values the sequences touch, one line each.
std::string Answers(ImageChanges& changes) {
    std::string answers;
    for (const std::wstring& path :
         {Word, Excel, Wort, Programs + L"WORD.LNK", Staged, std::wstring(AnswerFilePath)}) {
        answers += Utf8FromWide(path) + ": " + FileNow(changes, path) + "\n";
    }
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"WideTiles\\WideTile1", L"AppId"},
        {L"WideTiles\\WideTile2", L"AppId"},
        {L"WideTiles\\WideTile2", L"Path"},
        {L"SquareTiles\\SquareTile1", L"AppId"},
    };
    for (const auto& value : values) {
        answers += Utf8FromWide(std::wstring(value.first) + L" [" + value.second + L"]: ") +
                   ValueNow(changes, Tile(value.first), value.second) + "\n";
    }
    return answers;
}

struct Step {
    std::string outcome;
    std::string answers;
};

std::vector<Step> MakeAll(ImageChanges& changes, const std::vector<Call>& calls) {
    std::vector<Step> steps;
    for (const Call& call : calls) {
        Step step;
        step.outcome = Make(changes, call);
        step.answers = Answers(changes);
        steps.push_back(step);
    }
    return steps;
}

} // namespace

// The same calls on two identical images, through the recorder on one and the real changes on the
// other: after each call the recorder answers as the changed image does, and the real image, its
// registry saved and read again, holds what the recorder answered last.
TEST(DryRunRecorderAnswers, AsTheImageChangedByTheSameCallsAnswers) {
    const std::wstring wide1 = Tile(L"WideTiles\\WideTile1");
    const std::wstring wide2 = Tile(L"WideTiles\\WideTile2");
    const std::wstring square = Tile(L"SquareTiles\\SquareTile1");
    const std::wstring wide1Spelled =
        L"software\\MICROSOFT\\windows\\currentversion\\explorer\\svden\\WIDETILES\\widetile1\\";
    const struct Case {
        const char* name;
        std::vector<Call> calls;
        bool registryChanged; // the real image's .reg file differs after the save
    } cases[] = {
        {"a value set, set again to the same, then set back",
         {{Call::Set, wide2, L"AppId", L"New!App"},
          {Call::Set, wide2, L"AppId", L"New!App"},
          {Call::Set, wide2, L"AppId", L"Reg.Wide_2!App"}},
         false},
        {"a value added, deleted, deleted again",
         {{Call::Set, square, L"AppId", L"Square!App"},
          {Call::Delete, square, L"AppId", L""},
          {Call::Delete, square, L"AppId", L""}},
         false},
        {"a value deleted, then set with another type",
         {{Call::Delete, wide2, L"Path", L""},
          {Call::Set, wide2, L"Path", WordLinkPath, RegistryTypeString},
          {Call::Set, wide2, L"Path", WordLinkPath, RegistryTypeExpandString},
          {Call::Set, wide2, L"Path", L"C:\\Wort.lnk", RegistryTypeExpandString}},
         true},
        {"key and value named in other letter cases",
         {{Call::Set, wide1Spelled, L"APPID", L"Spelled!App"},
          {Call::Set, wide1, L"appid", L"Spelled!App"},
          {Call::Delete, wide1Spelled, L"AppID", L""},
          {Call::Set, Tile(L"WideTiles\\None"), L"AppId", L"No key"}},
         true},
        {"renames in a chain, onto a file and of a missing one",
         {{Call::Rename, Word, Wort},
          {Call::Rename, Excel, Wort},
          {Call::Rename, Word, Excel},
          {Call::Rename, Wort, Word},
          {Call::Rename, Programs + L"EXCEL.LNK", Wort}},
         false},
        {"a rename to the file's own name in other letter case",
         {{Call::Rename, Word, Programs + L"WORD.LNK"}},
         false},
        {"a renamed file's old name written, the new one deleted",
         {{Call::Rename, Word, Wort},
          {Call::Replace, Word, L"", L"written"},
          {Call::DeleteFile, Wort},
          {Call::DeleteFile, Wort},
          {Call::Rename, Word, Wort}},
         false},
        {"the answer file and a left copy replaced and deleted",
         {{Call::Replace, AnswerFilePath, L"", L"<unattend/>"},
          {Call::DeleteFile, Staged},
          {Call::Rename, AnswerFilePath, Staged},
          {Call::Replace, AnswerFilePath, L"", L"<new/>"}},
         false},
        {"a shortcut renamed and the registry made to name it",
         {{Call::Rename, Word, Wort},
          {Call::Set, wide2, L"Path", L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Wort.lnk",
           RegistryTypeExpandString},
          {Call::Delete, wide2, L"AppId", L""}},
         true},
    };
    for (const Case& c : cases) {
        TestImage recorded = MakeTestImage();
        FillImage(recorded);
        TestImage real = MakeTestImage();
        FillImage(real);
        const std::map<std::string, std::string> recordedBefore = Snapshot(recorded.root);
        const std::string registryBefore = ReadHostFile(real.registry);

        // The real image, changed; its registry kept, then read again from the file.
        UseStandIn(real.root, real.registry);
        const std::vector<Step> made = MakeAll(RealImageChanges(), c.calls);
        EXPECT_TRUE(RealImageChanges().SaveRegistry()) << c.name;
        if (c.registryChanged) {
            EXPECT_NE(ReadHostFile(real.registry), registryBefore) << c.name;
        }
        UseStandIn(real.root, real.registry);
        const std::string saved = Answers(RealImageChanges());

        // The other image, through the recorder.
        UseStandIn(recorded.root, recorded.registry);
        DryRun dry;
        DryRunRecorder recorder(dry);
        const std::vector<Step> answered = MakeAll(recorder, c.calls);
        EXPECT_TRUE(recorder.SaveRegistry()) << c.name;

        ASSERT_EQ(answered.size(), made.size()) << c.name;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(answered[i].outcome, made[i].outcome) << c.name << ", call " << i + 1;
            EXPECT_EQ(answered[i].answers, made[i].answers) << c.name << ", after call " << i + 1;
        }
        EXPECT_EQ(saved, made.back().answers) << c.name << ": the saved registry";
        EXPECT_EQ(Snapshot(recorded.root), recordedBefore)
            << c.name << ": the recorder changed the image";
    }
}
