// Opening, copying, replacing, deleting and renaming files in the image.
#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
  protected:
    // Each test starts from a fresh image. It holds old.txt (11 bytes), new.txt, a read-only
    // locked.txt and an empty Data/Folder, and the expected sizes, contents and errors below
    // depend on exactly these.
    void SetUp() override {
        image = MakeTestImage();
        WriteHostFile(ImagePath(image, "Data/old.txt"), "old content");
        WriteHostFile(ImagePath(image, "Data/new.txt"), "new content, longer");
        WriteHostFile(ImagePath(image, "Data/locked.txt"), "locked content");
        // Mode 0444 clears every write bit, and the tests expect every write, replace or delete of
        // locked.txt to fail with AccessDenied while reading it still works.
        chmod(ImagePath(image, "Data/locked.txt").c_str(), 0444);
        fs::create_directories(ImagePath(image, "Data/Folder"));
    }
    void TearDown() override { fs::remove_all(image.root); }

    // Names in the folder, to see that nothing of an attempt is left behind.
    std::vector<std::string> Entries(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(ImagePath(image, relative))) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator yields names in no set order, so the list is sorted to let a
        // before/after comparison catch only real additions or removals.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Content(const std::string& relative) const {
        return ReadHostFile(ImagePath(image, relative));
    }

    TestImage image;
};

// The 4-byte buffer forces several reads. For "old content" the calls return 4, 4, 3 and then 0
// bytes, and the zero-byte read ends the loop. A failing read also ends it, with whatever was
// gathered so far.
std::string ReadAll(FileHandle file) {
    std::string text;
    char buffer[4];
    std::size_t got = 0;
    while (ReadFromFile(file, buffer, sizeof buffer, got) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

TEST_F(Files, OpenModes) {
    FileHandle file;
    // The path is spelled "data\OLD.txt" while the host file is Data/old.txt, so the open must
    // match names without regard to letter case.
    ASSERT_TRUE(OpenFile(L"C:\\data\\OLD.txt", FileMode::ReadExisting, file));
    std::uint64_t size = 0;
    EXPECT_TRUE(GetFileSize64(file, size));
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(ReadAll(file), "old content");
    EXPECT_TRUE(CloseFile(file));

    // AppendOrCreate on an existing file writes at its end, so the 11 bytes become 12: "old
    // content!".
    ASSERT_TRUE(OpenFile(L"C:\\Data\\old.txt", FileMode::AppendOrCreate, file));
    EXPECT_TRUE(WriteToFile(file, "!", 1));
    EXPECT_TRUE(CloseFile(file));
    EXPECT_EQ(Content("Data/old.txt"), "old content!");

    // The same mode creates log.txt when it does not exist yet.
    ASSERT_TRUE(OpenFile(L"C:\\Data\\log.txt", FileMode::AppendOrCreate, file));
    EXPECT_TRUE(CloseFile(file));
    EXPECT_TRUE(HostFileExists(ImagePath(image, "Data/log.txt")));

    ASSERT_TRUE(OpenFile(L"C:\\Data\\old.txt", FileMode::CreateOrTruncate, file));
    EXPECT_TRUE(CloseFile(file));
    EXPECT_EQ(Content("Data/old.txt"), "");
}

TEST_F(Files, OpeningFailures) {
    struct Case {
        const wchar_t* path;
        FileMode mode;
        PlatformError error;
    };
    // A missing file, a missing folder and an absent drive all report NotFound. A folder opened as
    // a file, or the read-only file opened for writing, reports AccessDenied.
    const Case cases[] = {
        {L"C:\\Data\\missing.txt", FileMode::ReadExisting, PlatformError::NotFound},
        {L"C:\\NoFolder\\x.txt", FileMode::CreateOrTruncate, PlatformError::NotFound},
        {L"D:\\x.txt", FileMode::AppendOrCreate, PlatformError::NotFound},
        {L"C:\\Data\\Folder", FileMode::ReadExisting, PlatformError::AccessDenied},
        {L"C:\\Data\\Folder", FileMode::CreateOrTruncate, PlatformError::AccessDenied},
        {L"C:\\Data\\locked.txt", FileMode::AppendOrCreate, PlatformError::AccessDenied},
        {L"C:\\Data\\locked.txt", FileMode::CreateOrTruncate, PlatformError::AccessDenied},
    };
    for (const Case& c : cases) {
        FileHandle file;
        EXPECT_FALSE(OpenFile(c.path, c.mode, file)) << fs::path(c.path).string();
        EXPECT_EQ(LastPlatformError(), c.error) << fs::path(c.path).string();
        // A failed open is expected to leave the handle's raw value at -1.
        EXPECT_EQ(file.raw, -1);
    }
    // The refused AppendOrCreate and CreateOrTruncate must not have truncated locked.txt, and it
    // must still open for reading.
    EXPECT_EQ(Content("Data/locked.txt"), "locked content");
    FileHandle file;
    EXPECT_TRUE(OpenFile(L"C:\\Data\\locked.txt", FileMode::ReadExisting, file));
    EXPECT_TRUE(CloseFile(file));
}

TEST_F(Files, ReplaceWithBytes) {
    // Setting 0640 lets the permission check below tell whether the replacement keeps the target's
    // mode.
    chmod(ImagePath(image, "Data/old.txt").c_str(), 0640);
    std::vector<std::string> before = Entries("Data");
    EXPECT_TRUE(ReplaceFileWithBytes(L"C:\\data\\OLD.TXT", "new content, longer"));
    EXPECT_EQ(Content("Data/old.txt"), "new content, longer");
    // Masking with perms::all drops the set-id and sticky bits, so only rw-r----- is compared.
    EXPECT_EQ(fs::status(ImagePath(image, "Data/old.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // An unchanged listing means no helper file was left and no second spelling (OLD.TXT) was made
    // beside old.txt.
    EXPECT_EQ(Entries("Data"), before);

    // Replacing a file that does not exist creates it.
    EXPECT_TRUE(ReplaceFileWithBytes(L"C:\\Data\\created.txt", "new content, longer"));
    EXPECT_EQ(Content("Data/created.txt"), "new content, longer");

    // A leftover of an attempt that was cut short does not stand in the way.
    WriteHostFile(ImagePath(image, "Data/.old.txt.tilewright-new"), "stale");
    // The new content (7 bytes) is shorter than the old (19), so an exact match shows no tail of
    // old bytes remains. The stale leftover must be gone afterwards.
    EXPECT_TRUE(ReplaceFileWithBytes(L"C:\\Data\\old.txt", "shorter"));
    EXPECT_EQ(Content("Data/old.txt"), "shorter");
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Data/.old.txt.tilewright-new")));
}

TEST_F(Files, FailedReplaceLeavesTargetAndNothingElse) {
    struct Case {
        const wchar_t* target;
        PlatformError error;
    };
    const Case cases[] = {
        {L"C:\\Data\\locked.txt", PlatformError::AccessDenied},
        {L"C:\\Data\\Folder", PlatformError::AccessDenied},
        {L"C:\\Missing\\old.txt", PlatformError::NotFound},
    };
    // The listing is taken once, before all three failures, so anything any failed attempt left
    // behind shows up in the final comparison.
    std::vector<std::string> before = Entries("Data");
    for (const Case& c : cases) {
        EXPECT_FALSE(ReplaceFileWithBytes(c.target, "new")) << fs::path(c.target).string();
        EXPECT_EQ(LastPlatformError(), c.error) << fs::path(c.target).string();
    }
    EXPECT_EQ(Entries("Data"), before);
    EXPECT_EQ(Content("Data/locked.txt"), "locked content");
    EXPECT_EQ(Content("Data/old.txt"), "old content");
}

TEST_F(Files, Delete) {
    // Deleting through a differently cased name must remove Data/old.txt, after which a second
    // delete reports NotFound.
    EXPECT_TRUE(DeleteFileAt(L"C:\\Data\\OLD.txt"));
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Data/old.txt")));
    EXPECT_FALSE(DeleteFileAt(L"C:\\Data\\old.txt"));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    EXPECT_FALSE(DeleteFileAt(L"C:\\Data\\locked.txt"));
    EXPECT_EQ(LastPlatformError(), PlatformError::AccessDenied);
    // A folder is refused, not removed, and the is_directory check below confirms it is still
    // there.
    EXPECT_FALSE(DeleteFileAt(L"C:\\Data\\Folder"));
    EXPECT_EQ(LastPlatformError(), PlatformError::AccessDenied);
    EXPECT_TRUE(HostFileExists(ImagePath(image, "Data/locked.txt")));
    EXPECT_TRUE(fs::is_directory(ImagePath(image, "Data/Folder")));
}

TEST_F(Files, RenameNeverReplaces) {
    EXPECT_TRUE(RenameFileNoReplace(L"C:\\Data\\old.txt", L"C:\\Data\\Renamed.txt"));
    EXPECT_EQ(Content("Data/Renamed.txt"), "old content");
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Data/old.txt")));

    // NEW.txt names the existing new.txt without regard to case, so the rename is refused with
    // AlreadyExists and neither file changes.
    EXPECT_FALSE(RenameFileNoReplace(L"C:\\Data\\Renamed.txt", L"C:\\Data\\NEW.txt"));
    EXPECT_EQ(LastPlatformError(), PlatformError::AlreadyExists);
    EXPECT_EQ(Content("Data/Renamed.txt"), "old content");
    EXPECT_EQ(Content("Data/new.txt"), "new content, longer");

    EXPECT_FALSE(RenameFileNoReplace(L"C:\\Data\\missing.txt", L"C:\\Data\\other.txt"));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);

    // Another letter case of the same name changes the spelling, as on Windows.
    EXPECT_TRUE(RenameFileNoReplace(L"C:\\Data\\renamed.txt", L"C:\\Data\\RENAMED.txt"));
    EXPECT_TRUE(HostFileExists(ImagePath(image, "Data/RENAMED.txt")));
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Data/Renamed.txt")));
    // A rename to the very same spelling succeeds and leaves the content as it was.
    EXPECT_TRUE(RenameFileNoReplace(L"C:\\Data\\RENAMED.txt", L"C:\\Data\\RENAMED.txt"));
    EXPECT_EQ(Content("Data/RENAMED.txt"), "old content");
    // A path relative to the drive ("C:name", taken from the root) is respelled by its name: the
    // drive is no part of the file's name.
    WriteHostFile(ImagePath(image, "top.txt"), "top");
    EXPECT_TRUE(RenameFileNoReplace(L"C:top.txt", L"C:TOP.txt"));
    EXPECT_EQ(Content("TOP.txt"), "top");
    // The drive prefix must not become part of the host name, so no file literally called
    // "C:TOP.txt" may appear.
    EXPECT_FALSE(HostFileExists(ImagePath(image, "C:TOP.txt")));
}

} // namespace
