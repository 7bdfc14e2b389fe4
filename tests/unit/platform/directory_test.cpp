// Existence tests, listings with wildcards, and folder creation.
#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Builds a Tiles folder of files that differ only in case, carry an extension with a prefix or
// suffix added, or have none, plus two folders, one named Folder.ini so that it matches *.ini like
// a file; TearDown removes the whole image.
class Listing : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        for (const char* name : {"b.ini", "A.INI", "a.ini.bak", "b.txt", "_first.ini", "Zeta.ini",
                                 "c.inix", "noext", "x.ini"}) {
            WriteHostFile(ImagePath(image, std::string("Tiles/") + name), "[TileInfo]\r\n");
        }
        fs::create_directories(ImagePath(image, "Tiles/Folder.ini"));
        fs::create_directories(ImagePath(image, "Tiles/sub"));
    }
    void TearDown() override { fs::remove_all(image.root); }

    TestImage image;
};

// Names come back as stored, sorted without regard to case, with _first.ini after the letters; ?
// stands for exactly one character, and forward slashes work as separators. The eleven entries of
// *.* are the nine files and two folders, so names without a dot, such as noext and sub, match it
// too.
TEST_F(Listing, PatternMatchesIgnoringCaseInCaseBlindOrder) {
    using Names = std::vector<std::wstring>;
    EXPECT_EQ(ListMatchingNames(L"C:\\Tiles\\*.ini"),
              (Names{L"A.INI", L"b.ini", L"Folder.ini", L"x.ini", L"Zeta.ini", L"_first.ini"}));
    EXPECT_EQ(ListMatchingNames(L"c:\\TILES\\?.INI"), (Names{L"A.INI", L"b.ini", L"x.ini"}));
    EXPECT_EQ(ListMatchingNames(L"C:\\Tiles\\*.*").size(), 11u);
    EXPECT_EQ(ListMatchingNames(L"C:\\Tiles\\*"), ListMatchingNames(L"C:\\Tiles\\*.*"));
    EXPECT_EQ(ListMatchingNames(L"C:\\Tiles\\b*"), (Names{L"b.ini", L"b.txt"}));
    EXPECT_EQ(ListMatchingNames(L"C:/Tiles/*t"), (Names{L"b.txt", L"noext"}));
    EXPECT_EQ(ListMatchingNames(L"C:\\Tiles\\NOEXT"), (Names{L"noext"}));
}

// A missing folder, a file used as a folder, a drive other than C and a pattern without matches
// all give an empty list.
TEST_F(Listing, MissingOrUnreadableFolderListsNothing) {
    EXPECT_TRUE(ListMatchingNames(L"C:\\NoSuchFolder\\*.ini").empty());
    EXPECT_TRUE(ListMatchingNames(L"C:\\Tiles\\b.ini\\*.ini").empty());
    EXPECT_TRUE(ListMatchingNames(L"D:\\Tiles\\*.ini").empty());
    EXPECT_TRUE(ListMatchingNames(L"C:\\Tiles\\*.none").empty());
}

// Lookups ignore case and accept a trailing backslash; a missing file in an existing folder sets
// NotFound, and a server share path counts as absent.
TEST_F(Listing, ExistenceOfFilesAndFolders) {
    EXPECT_TRUE(PathExists(L"C:\\Tiles\\B.INI"));
    EXPECT_TRUE(PathExists(L"C:\\Tiles\\folder.ini"));
    EXPECT_TRUE(PathExists(L"C:\\Tiles\\"));
    EXPECT_FALSE(PathExists(L"C:\\Tiles\\none.ini"));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    EXPECT_FALSE(PathExists(L"C:\\Tiles\\b.ini\\x"));
    EXPECT_FALSE(PathExists(L"\\\\server\\share"));
    EXPECT_TRUE(IsFolder(L"C:\\tiles\\SUB"));
    EXPECT_FALSE(IsFolder(L"C:\\Tiles\\b.ini"));
    EXPECT_FALSE(IsFolder(L"C:\\Nothing"));
}

// CreateFolderTree makes every missing parent and matches existing folders without regard to case,
// so Logs is reused for logs; a folder already there gives false with AlreadyExists.
TEST_F(Listing, FolderCreation) {
    EXPECT_TRUE(CreateFolderTree(L"C:\\Logs"));
    EXPECT_TRUE(fs::is_directory(ImagePath(image, "Logs")));
    EXPECT_TRUE(CreateFolderTree(L"C:\\logs\\Deep\\er\\"));
    EXPECT_TRUE(fs::is_directory(ImagePath(image, "Logs/Deep/er")));
    EXPECT_FALSE(CreateFolderTree(L"C:\\Logs\\deep"));
    EXPECT_EQ(LastPlatformError(), PlatformError::AlreadyExists);
    EXPECT_FALSE(CreateFolderTree(L"C:\\Tiles\\b.ini\\x"));
    EXPECT_FALSE(CreateFolderTree(L"D:\\x"));
}

} // namespace
