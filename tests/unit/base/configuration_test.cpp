/*
 * Checks how ReadConfiguration turns Tilewright.ini in a test image into a Configuration. Values
 * have their trailing spaces and surrounding quotes removed. Numbered keys fill their own layout
 * slots, and a value that is too long is cut. Numbered lists stop at the first gap, and a repeated
 * section is read only the first time. A missing file reads as all empty.
 */
#include "base/configuration.h"

#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every key the run uses, read once; values as the private-profile rules give them.
TEST(Configuration, ReadsEveryKeyTheRunUses) {
    TestImage image = MakeTestImage();
    // The file uses CR LF line ends, a comment line, spaces around the equals sign and after
    // C:\Logs, and a quoted path, as a hand-written file would.
    WriteHostFile(ImagePath(image, "Tools/Tilewright.ini"),
                  "; as an image engineer writes it\r\n"
                  "[path]\r\nlogpath = C:\\Logs \r\nTilesDataPath=C:\\Tiles\r\n"
                  "ReportPath=\"C:\\Reports\\layout.html\"\r\n"
                  "[Default]\r\nWideTile1=Wide.One\r\nSquareOrDesktopTile1=C:\\a.lnk\r\n"
                  "SquareOrDesktopTile2=C:\\b.lnk\r\nSquareOrDesktopTile4=C:\\d.lnk\r\n"
                  "SquareTile12=" +
                      std::string(300, 'q') +
                      "\r\n"
                      "[Requirement]\r\nAppIdOrPath1=Req.One\r\nAppIdOrPath3=Req.Three\r\n"
                      "[OnlySupportSquare]\r\nAppIdOrPath1=Sq.One\r\n"
                      "[BackupItem]\r\nAppIdOrPath=Backup!App\r\n"
                      "[Requirement]\r\nAppIdOrPath2=second section is never read\r\n");

    Configuration config = ReadConfiguration(image.settings.configFilePath);

    EXPECT_EQ(config.logPath, L"C:\\Logs");
    EXPECT_EQ(config.tilesDataPath, L"C:\\Tiles");
    EXPECT_EQ(config.reportPath, L"C:\\Reports\\layout.html");
    EXPECT_EQ(config.defaultLayout.slots[0], L"Wide.One");
    // Each key lands in its own fixed slot: WideTile1 in slot 0, SquareOrDesktopTile1 in slot 18,
    // SquareOrDesktopTile4 in slot 21 and SquareTile12 in slot 17. A key that was not given, such
    // as slot 2, stays empty.
    EXPECT_EQ(config.defaultLayout.slots[18], L"C:\\a.lnk");
    EXPECT_EQ(config.defaultLayout.slots[21], L"C:\\d.lnk");
    // The 300 q written for SquareTile12 come back as 259.
    EXPECT_EQ(config.defaultLayout.slots[17], std::wstring(259, L'q')) << "cut to 259";
    EXPECT_EQ(config.defaultLayout.slots[2], L"");
    // Numbered lists end at the first gap.
    EXPECT_EQ(config.defaultSquareOrDesktop,
              (std::vector<std::wstring>{L"C:\\a.lnk", L"C:\\b.lnk"}));
    // Req.Three follows the gap at 2 and is not read. The second Requirement section is not read
    // either, so its AppIdOrPath2 does not fill that gap.
    EXPECT_EQ(config.required, std::vector<std::wstring>{L"Req.One"});
    EXPECT_EQ(config.onlySupportSquare, std::vector<std::wstring>{L"Sq.One"});
    EXPECT_EQ(config.backupItem, L"Backup!App");
    // The image folder is removed so that each test starts from its own fresh image.
    std::filesystem::remove_all(image.root);
}

TEST(Configuration, AMissingFileReadsEmpty) {
    TestImage image = MakeTestImage();
    // No ini file is written to this image, so the path points to nothing.
    Configuration config = ReadConfiguration(image.settings.configFilePath);
    EXPECT_TRUE(config.logPath.empty());
    EXPECT_TRUE(config.tilesDataPath.empty());
    EXPECT_TRUE(config.required.empty());
    EXPECT_TRUE(config.defaultSquareOrDesktop.empty());
    for (const std::wstring& slot : config.defaultLayout.slots) {
        EXPECT_TRUE(slot.empty());
    }
    std::filesystem::remove_all(image.root);
}

} // namespace
