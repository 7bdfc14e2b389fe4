#include "base/log_file.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

const char* const Bom = "\xEF\xBB\xBF";

void Message(const std::wstring& path, const std::wstring& text) {
    LogFile log = LogFileAt(path);
    LogMessage(log, text);
}

} // namespace

TEST(LogFile, MessageLineHasTimestampTabTextAndCrLf) {
    TestImage image = MakeTestImage();
    Message(L"C:\\Logs\\Tilewright.log", L"Program Start...");
    Message(L"C:\\Logs\\Tilewright.log", L"");
    std::string log = ReadHostFile(ImagePath(image, "Logs/Tilewright.log"));
    static const std::regex expected(
        R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\tProgram Start\.\.\.\r\n)"
        R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\t\r\n)");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(LogFile, CreatesMissingFoldersOfAnAbsolutePath) {
    TestImage image = MakeTestImage();
    Message(L"C:\\Logs\\A\\B\\x.log", L"hello");
    EXPECT_NE(ReadHostFile(ImagePath(image, "Logs/A/B/x.log")).find("\thello\r\n"),
              std::string::npos);
}

TEST(LogFile, RelativePathIsPlacedInTheProgramFolderWithoutCreatingSubfolders) {
    TestImage image = MakeTestImage();
    // The test program's folder has no such subfolder: the line is dropped and nothing is created.
    Message(L"tilewright-no-such-sub\\x.log", L"dropped");
    std::wstring folder = ProgramFolderOf(ProgramFilePath());
    EXPECT_FALSE(PathExists(folder + L"\\tilewright-no-such-sub"));
}

TEST(LogFile, NonAsciiTextIsStoredAsUtf8) {
    TestImage image = MakeTestImage();
    Message(L"C:\\Logs\\Tilewright.log", L"C:\\Users\\Ren\u00e9\\\u65e5\u672c.lnk");
    std::string log = ReadHostFile(ImagePath(image, "Logs/Tilewright.log"));
    EXPECT_NE(log.find("\tC:\\Users\\Ren\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC.lnk\r\n"),
              std::string::npos);
    EXPECT_NE(log.substr(0, 3), Bom);
}

TEST(LogFile, LongMessageIsCutToFitKeepingItsLineEnd) {
    // Each message is written alone; the line keeps the longest start of the message (as UTF-8,
    // no character split) for which the whole line fits 999 bytes with its CR LF.
    struct Case {
        const char* name;
        std::wstring text;
        std::size_t keptChars;
    };
    const Case cases[] = {
        // Fits as it is: the whole text.
        {"ascii that fits", std::wstring(500, L'a'), 500},
        // Few enough characters, too many bytes: 22 + 3n + 2 <= 999.
        {"three-byte characters", std::wstring(400, L'\u65e5'), 325},
        // Past the message buffer first (511 characters), then the byte limit: 22 + 2n + 2 <= 999.
        {"two-byte characters", std::wstring(2000, L'\u00e9'), 487},
        // Cut by the message buffer alone.
        {"ascii past the buffer", std::wstring(700, L'b'), 511},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        Message(L"C:\\Logs\\Tilewright.log", c.text);
        std::string log = ReadHostFile(ImagePath(image, "Logs/Tilewright.log"));
        std::size_t tab = log.find('\t');
        ASSERT_NE(tab, std::string::npos) << c.name;
        EXPECT_LE(log.size(), 999u) << c.name;
        EXPECT_EQ(log.substr(tab + 1), Utf8FromWide(c.text.substr(0, c.keptChars)) + "\r\n")
            << c.name;
    }
}

TEST(LogFile, PathTooLongForItsBufferDropsTheLine) {
    TestImage image = MakeTestImage();
    std::wstring longName(300, L'n');
    Message(L"C:\\Logs\\" + longName + L".log", L"dropped");
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Logs")));
}

TEST(LogFile, MessageTextIsCutToTheMessageBuffer) {
    EXPECT_EQ(MessageText(std::wstring(600, L'a')).size(), 511u);
    EXPECT_EQ(MessageText(L"short"), L"short");
}

TEST(ProgramFolderOf, CutsAtTheLastSeparatorOrAfterTheDrive) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Tools\\Tilewright.exe", L"C:\\Tools"},
        {L"C:/Tools/Tilewright.exe", L"C:/Tools"},
        {L"C:Tilewright.exe", L"C:"},
        {L"Tilewright.exe", L""},
        {L"", L""},
        {L"\\\\server\\share\\t.exe", L"\\\\server\\share"},
        {L"C:\\Tools\\t.exe:s", L"C:\\Tools\\t.exe:"}, // a later colon ends the folder too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramFolderOf(c.path), c.folder) << c.path;
    }
}
