#include "platform/path_split.h"

#include <gtest/gtest.h>

namespace {

TEST(DriveAndFolderOf, KeepsDriveAndFolderAndDropsTheName) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Users\\Public\\Desktop\\Foo.lnk", L"C:\\Users\\Public\\Desktop\\"},
        {L"C:/Users/Public/Foo.lnk", L"C:/Users/Public/"},
        {L"C:\\Users/Public\\Foo", L"C:\\Users/Public\\"},
        {L"C:\\Foo.lnk", L"C:\\"},
        {L"C:Foo.lnk", L"C:"},
        {L"Foo.lnk", L""},
        {L"Desktop\\Foo.lnk", L"Desktop\\"},
        {L"\\\\server\\share\\Foo.lnk", L"\\\\server\\share\\"},
        {L"C:\\Users\\Desktop\\", L"C:\\Users\\Desktop\\"},
        {L"", L""},
        {L"\\:x", L"\\:"}, // the folder is looked for after the drive only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveAndFolderOf(c.path), c.folder);
    }
}

// The three places a path divides at, on the paths where they differ: a separator before the
// drive's colon, a colon after the drive, no separator at all.
TEST(SplitPath, FindsTheDriveTheNameAndTheLeaf) {
    struct Case {
        const wchar_t* path;
        std::size_t driveEnd;
        std::size_t nameStart;
        std::size_t leafStart;
    };
    const Case cases[] = {
        {L"C:\\Tools\\T.exe", 2, 9, 9},
        {L"C:/Tools/T.exe", 2, 9, 9},
        {L"C:T.exe", 2, 2, 2},
        {L"T.exe", 0, 0, 0},
        {L"", 0, 0, 0},
        {L"\\\\server\\share\\t.exe", 0, 15, 15},
        {L"C:\\a\\b:s", 2, 5, 7},
        {L"a:b", 2, 2, 2},
        {L"ab:c", 0, 0, 3},
        {L"\\:x", 2, 1, 2},
    };
    for (const Case& c : cases) {
        PathSplit split = SplitPath(c.path);
        EXPECT_EQ(split.driveEnd, c.driveEnd) << c.path;
        EXPECT_EQ(split.nameStart, c.nameStart) << c.path;
        EXPECT_EQ(split.leafStart, c.leafStart) << c.path;
    }
}

} // namespace
