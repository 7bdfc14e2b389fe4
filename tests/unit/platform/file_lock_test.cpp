// The stand-in's file lock: taken on a file made in the image and filled with the holder's
// bytes; a lock another open file holds is refused with what that holder wrote; a folder or a
// link at the name is never locked; and a process's next lock lets the earlier one go.
#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileLock : public ::testing::Test {
  protected:
    void SetUp() override { image = MakeTestImage(); }
    void TearDown() override { fs::remove_all(image.root); }

    // Whether another open file of the host could take the lock now.
    bool FreeForOthers(const std::string& relative) const {
        int descriptor = ::open(ImagePath(image, relative).c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        ::close(descriptor);
        return free;
    }

    TestImage image;
};

} // namespace

TEST_F(FileLock, TakenOnAFileItMakesWhichThenHoldsTheHolder) {
    std::string heldBy;
    ASSERT_EQ(TakeFileLock(L"C:\\Tools\\Tilewright.lock", "holder one\r\n", heldBy),
              FileLockState::Taken);
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Tools/Tilewright.lock")), "holder one\r\n");
    EXPECT_FALSE(FreeForOthers("Tools/Tilewright.lock"));
    // Emptied at the end of the run, still held.
    EmptyHeldLockFile();
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Tools/Tilewright.lock")), "");
    EXPECT_FALSE(FreeForOthers("Tools/Tilewright.lock"));

    // The next lock of the process, on another image, lets this one go.
    TestImage other = MakeTestImage();
    ASSERT_EQ(TakeFileLock(L"C:\\Tools\\Tilewright.lock", "holder two\r\n", heldBy),
              FileLockState::Taken);
    EXPECT_EQ(ReadHostFile(ImagePath(other, "Tools/Tilewright.lock")), "holder two\r\n");
    EXPECT_TRUE(FreeForOthers("Tools/Tilewright.lock"));
    fs::remove_all(other.root);
}

TEST_F(FileLock, HeldByAnotherOpenFileIsRefusedWithWhatItsHolderWrote) {
    const std::string path = ImagePath(image, "Tools/Tilewright.lock");
    WriteHostFile(path, "process 4242 since 2026-11-01 09:52:01\r\n");
    int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::string heldBy;
    EXPECT_EQ(TakeFileLock(L"C:\\Tools\\Tilewright.lock", "me\r\n", heldBy),
              FileLockState::HeldByOther);
    EXPECT_EQ(heldBy, "process 4242 since 2026-11-01 09:52:01\r\n");
    EXPECT_EQ(ReadHostFile(path), "process 4242 since 2026-11-01 09:52:01\r\n");
    ::close(other);
}

TEST_F(FileLock, NeverTakenOnAFolderOrALink) {
    const struct Case {
        const char* name;
        void (*plant)(const std::string& path, const std::string& target);
        PlatformError error;
    } cases[] = {
        {"a folder",
         [](const std::string& path, const std::string&) { fs::create_directories(path); },
         PlatformError::AccessDenied},
        {"a link to a file",
         [](const std::string& path, const std::string& target) {
             WriteHostFile(target, "target\r\n");
             fs::create_directories(fs::path(path).parent_path());
             fs::create_symlink(target, path);
         },
         PlatformError::IsLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ImagePath(image, "Tools/Tilewright.lock");
        fs::remove_all(path);
        c.plant(path, ImagePath(image, "Data/target.txt"));
        std::string heldBy;
        EXPECT_EQ(TakeFileLock(L"C:\\Tools\\Tilewright.lock", "me\r\n", heldBy),
                  FileLockState::NotTaken);
        EXPECT_EQ(LastPlatformError(), c.error);
        const std::string target = ImagePath(image, "Data/target.txt");
        if (HostFileExists(target)) {
            EXPECT_EQ(ReadHostFile(target), "target\r\n");
        }
    }
}
