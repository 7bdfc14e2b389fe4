/*
 * Checks that LogFileLocation keeps a path with a drive letter as written and joins every other
 * path, rooted or relative, to the program folder with one backslash.
 */
#include "base/log_file.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(LogFileLocation, APathWithADriveStaysAnyOtherGoesToTheProgramFolder) {
    const std::wstring programFolder = ProgramFolderOf(ProgramFilePath());
    struct Case {
        std::wstring path;
        std::wstring location;
    };
    // A leading backslash is not stripped: "\Tilewright.log" gains a second one after the folder,
    // and a UNC path ends up with three.
    const Case cases[] = {
        {L"C:\\Logs\\Tilewright.log", L"C:\\Logs\\Tilewright.log"},
        {L"d:Tilewright.log", L"d:Tilewright.log"},
        {L"\\Tilewright.log", programFolder + L"\\\\Tilewright.log"}, // an empty LogPath
        {L"Logs\\Tilewright.log", programFolder + L"\\Logs\\Tilewright.log"},
        {L"\\\\server\\share\\Tilewright.log",
         programFolder + L"\\\\\\server\\share\\Tilewright.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogFileLocation(c.path), c.location);
    }
}
