// The default mode's staged pair of passes: the answer file changes once, from its old content to
// its complete new content, and ends as the plain writer leaves the file the reader staged.
#include "layout/unattend_store.h"

#include "answer_file_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

const std::string Bom = "\xEF\xBB\xBF";

const std::string Answer =
    Bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unattend>\r\n"
          "\t<settings pass=\"oobeSystem\">\r\n"
          "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
          "\t\t\t<StartTiles>\r\n\t\t\t\t<WideTiles>\r\n\t\t\t\t\t<WideTile1>\r\n"
          "\t\t\t\t\t\t<AppId>A</AppId>\r\n\t\t\t\t\t</WideTile1>\r\n\t\t\t\t</WideTiles>\r\n"
          "\t\t\t</StartTiles>\r\n\t\t</component>\r\n\t</settings>\r\n</unattend>\r\n";

std::string BackupHost(const TestImage& image) {
    return ImagePath(image, "Windows/Panther/unattend.save.xml");
}
std::string StagedHost(const TestImage& image) {
    return ImagePath(image, "Tools/unattend.staged.xml");
}
std::string TemporaryHost(const TestImage& image) {
    return ImagePath(image, "Tools/unattend.temp.xml");
}

std::vector<RegionalOverride> BaseOnly(const std::wstring& wideTile) {
    RegionalOverride base;
    base.layout.slots[0] = wideTile;
    return {base};
}

} // namespace

TEST(UnattendStaged, EndsAsThePlainWriterOnWhatTheReaderLeftAndChangesTheAnswerFileOnlyAtTheWrite) {
    TestImage staged = MakeTestImage();
    WriteHostFile(AnswerHost(staged), Answer);
    TileLayout stagedLayout;
    AnswerFileStage found;
    ASSERT_EQ(ReadUnattendLayoutStaged(staged.settings, staged.log, stagedLayout, found), 1);
    EXPECT_EQ(stagedLayout.slots[0], L"A");
    EXPECT_EQ(ReadHostFile(AnswerHost(staged)), Answer);
    ASSERT_TRUE(HostFileExists(StagedHost(staged)));
    const std::string stripped = ReadHostFile(StagedHost(staged));

    ASSERT_EQ(WriteUnattendLayoutStaged(staged.settings, staged.log, BaseOnly(L"B"), found), 1);
    const std::string stagedAnswer = ReadHostFile(AnswerHost(staged));
    // The one backup holds the answer file as it stood before, old section included.
    EXPECT_TRUE(found.backupMade);
    EXPECT_EQ(ReadHostFile(BackupHost(staged)), Answer);
    EXPECT_FALSE(HostFileExists(StagedHost(staged)));
    EXPECT_FALSE(HostFileExists(TemporaryHost(staged)));

    // The plain writer's pass over the file as the reader left it gives the same answer file.
    TestImage plain = MakeTestImage();
    WriteHostFile(AnswerHost(plain), stripped);
    ASSERT_EQ(WriteUnattendLayout(plain.settings, plain.log, BaseOnly(L"B")), 1);
    EXPECT_EQ(ReadHostFile(AnswerHost(plain)), stagedAnswer);
}

TEST(UnattendStaged, AWriteThatFailsLeavesTheAnswerFileWithItsOldSection) {
    struct Case {
        const char* name;
        std::string answer;
        bool readOnly;
    };
    const std::string noPlace =
        Bom + "<unattend>\r\n\t<StartTiles>\r\n\t\t<WideTile1>\r\n"
              "\t\t\t<AppId>A</AppId>\r\n\t\t</WideTile1>\r\n\t</StartTiles>\r\n</unattend>\r\n";
    const std::vector<Case> cases = {
        {"no Shell-Setup component to hold the section", noPlace, false},
        {"the answer file is read-only", Answer, true},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        WriteHostFile(AnswerHost(image), c.answer);
        if (c.readOnly) {
            ::chmod(AnswerHost(image).c_str(), 0444);
        }
        TileLayout layout;
        AnswerFileStage found;
        ASSERT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 1) << c.name;
        EXPECT_EQ(layout.slots[0], L"A") << c.name;
        EXPECT_EQ(WriteUnattendLayoutStaged(image.settings, image.log, BaseOnly(L"B"), found), 0)
            << c.name;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.answer) << c.name;
        EXPECT_FALSE(HostFileExists(StagedHost(image))) << c.name;
        EXPECT_FALSE(HostFileExists(TemporaryHost(image))) << c.name;
    }
}

TEST(UnattendStaged, AStagedCopyLeftByAKilledRunNeverReachesTheAnswerFile) {
    const std::string leftover =
        Bom + "<unattend>\r\n\t<settings pass=\"oobeSystem\">\r\n"
              "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n<leftover/>\r\n";

    // With an answer file, the first pass starts a fresh copy of it.
    TestImage image = MakeTestImage();
    WriteHostFile(StagedHost(image), leftover);
    WriteHostFile(TemporaryHost(image), leftover);
    WriteHostFile(AnswerHost(image), Answer);
    TileLayout layout;
    AnswerFileStage found;
    ASSERT_EQ(ReadUnattendLayoutStaged(image.settings, image.log, layout, found), 1);
    EXPECT_FALSE(HostFileExists(TemporaryHost(image)));
    ASSERT_EQ(WriteUnattendLayoutStaged(image.settings, image.log, BaseOnly(L"B"), found), 1);
    EXPECT_EQ(ReadHostFile(AnswerHost(image)).find("leftover"), std::string::npos);

    // Without one, the leftover is deleted, so no later write can take it for the stripped file.
    TestImage missing = MakeTestImage();
    WriteHostFile(StagedHost(missing), leftover);
    EXPECT_EQ(ReadUnattendLayoutStaged(missing.settings, missing.log, layout, found), 0);
    EXPECT_FALSE(HostFileExists(StagedHost(missing)));
    EXPECT_FALSE(HostFileExists(AnswerHost(missing)));
}
