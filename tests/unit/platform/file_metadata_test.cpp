// What the file system keeps about a replaced file besides its bytes: carried to the new file, or
// the replacement refused with what could not be kept named.
#include "platform/platform.h"
#include "platform/posix/file_metadata.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A POSIX access list as the kernel stores it: the owner may read and write, user 1234 and the
// group may read, nobody else anything.
std::string AccessList() {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, 0xFFFFFFFF}, // the owner
        {0x02, 4, 1234},       // a named user
        {0x04, 4, 0xFFFFFFFF}, // the group
        {0x10, 4, 0xFFFFFFFF}, // the mask
        {0x20, 0, 0xFFFFFFFF}, // everyone else
    };
    std::string bytes("\x02\x00\x00\x00", 4);
    for (const Entry& entry : entries) {
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return bytes;
}

// Every extended attribute of a host file, by name.
std::map<std::string, std::string> AttributesOf(const std::string& path) {
    std::map<std::string, std::string> found;
    char names[4096];
    ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; size > 0 && at < size;) {
        std::string name(names + at);
        char value[4096];
        ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        if (got >= 0) {
            found[name] = std::string(value, static_cast<std::size_t>(got));
        }
        at += static_cast<ssize_t>(name.size()) + 1;
    }
    return found;
}

// Gives a host file the attribute; false when this machine's file system or rights refuse it
// (trusted.* needs root).
bool Give(const std::string& path, const std::string& name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class FileMetadataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        answer = ImagePath(image, "Windows/Panther/unattend.xml");
        backup = ImagePath(image, "Windows/Panther/unattend.save.xml");
        WriteHostFile(answer, "<unattend/>");
        WriteHostFile(backup, "<older/>");
    }
    void TearDown() override { fs::remove_all(image.root); }

    TestImage image;
    std::string answer;
    std::string backup;
};

TEST_F(FileMetadataTest, ReplacementKeepsModeAndEveryExtendedAttribute) {
    ASSERT_EQ(::chmod(answer.c_str(), 0640), 0);
    const std::map<std::string, std::string> wanted = {
        {"user.Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"},
        {"user.empty", ""},
        {"security.tilewright", "label"},
        {"trusted.tilewright", "kept"},
        {"system.posix_acl_access", AccessList()},
    };
    for (const auto& attribute : wanted) {
        Give(answer, attribute.first, attribute.second);
    }
    // What this machine let the old file have is what the new one must have.
    std::map<std::string, std::string> before = AttributesOf(answer);
    ASSERT_TRUE(before.count("user.Zone.Identifier")) << "user attributes are not supported here";
    mode_t mode = ModeOf(answer);

    ASSERT_TRUE(ReplaceFileWithBytes(L"C:\\Windows\\Panther\\unattend.xml", "<unattend>new"));
    EXPECT_EQ(ReadHostFile(answer), "<unattend>new");
    EXPECT_EQ(AttributesOf(answer), before);
    EXPECT_EQ(ModeOf(answer), mode);

    // A file made where none was takes what its folder gives: nothing of another file.
    ASSERT_TRUE(ReplaceFileWithBytes(L"C:\\Windows\\Panther\\new.xml", "<new/>"));
    EXPECT_TRUE(AttributesOf(ImagePath(image, "Windows/Panther/new.xml")).empty());
}

TEST_F(FileMetadataTest, BackupTakesTheAnswerFilesSecurityButNotItsStreams) {
    ASSERT_EQ(::chmod(answer.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(backup.c_str(), 0644), 0);
    Give(answer, "system.posix_acl_access", AccessList());
    Give(answer, "security.tilewright", "private");
    ASSERT_TRUE(Give(answer, "user.Zone.Identifier", "ZoneId=3"));
    ASSERT_TRUE(Give(backup, "user.older", "of the old backup"));
    std::map<std::string, std::string> security = AttributesOf(answer);
    security.erase("user.Zone.Identifier");
    mode_t mode = ModeOf(answer);

    ASSERT_TRUE(ReplaceFileWithBytesAsPrivateAs(L"C:\\Windows\\Panther\\unattend.save.xml",
                                                "<unattend/>",
                                                L"C:\\Windows\\Panther\\unattend.xml"));
    EXPECT_EQ(ReadHostFile(backup), "<unattend/>");
    EXPECT_EQ(AttributesOf(backup), security);
    EXPECT_EQ(ModeOf(backup), mode);

    // A backup made where none was is as private as the answer file too.
    fs::remove(backup);
    ASSERT_TRUE(ReplaceFileWithBytesAsPrivateAs(L"C:\\Windows\\Panther\\unattend.save.xml",
                                                "<unattend/>",
                                                L"C:\\Windows\\Panther\\unattend.xml"));
    EXPECT_EQ(AttributesOf(backup), security);
    EXPECT_EQ(ModeOf(backup), mode);

    // Without the file to take the security from, no backup is made.
    EXPECT_FALSE(ReplaceFileWithBytesAsPrivateAs(L"C:\\Windows\\Panther\\unattend.save.xml",
                                                 "<other/>", L"C:\\Windows\\Panther\\gone.xml"));
    EXPECT_EQ(LastPlatformError(), PlatformError::MetadataNotKept);
    EXPECT_EQ(ReadHostFile(backup), "<unattend/>");
}

// What a file system refuses to give the new file is named in the failure's text. This host's
// file system refuses ntfs-3g's own attributes, as an NTFS volume would refuse one it cannot hold.
TEST_F(FileMetadataTest, WhatCannotBeGivenIsNamed) {
    struct Case {
        const char* name;
        bool security; // given before the bytes, else after
        const wchar_t* text;
    };
    const Case cases[] = {
        {"system.ntfs_acl", true,
         L"its security descriptor (system.ntfs_acl) could not be kept on the new file"},
        {"system.ntfs_attrib", false,
         L"its attributes (system.ntfs_attrib) could not be kept on the new file"},
        {"system.ntfs_crtime", false,
         L"its creation time (system.ntfs_crtime) could not be kept on the new file"},
        {"system.tilewright", false,
         L"its extended attribute (system.tilewright) could not be kept on the new file"},
    };
    std::string path = ImagePath(image, "Windows/Panther/made.xml");
    for (const Case& c : cases) {
        int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        FileMetadata kept;
        kept.present = true;
        kept.owner = ::geteuid();
        kept.group = ::getegid();
        kept.mode = 0600;
        (c.security ? kept.security : kept.rest).push_back({c.name, std::string(4, '\x01')});
        bool given = GiveSecurity(descriptor, kept) && GiveRemainingMetadata(descriptor, kept);
        ::close(descriptor);
        EXPECT_FALSE(given) << c.name;
        EXPECT_EQ(LastPlatformError(), PlatformError::MetadataNotKept) << c.name;
        EXPECT_EQ(PlatformErrorText(LastPlatformError()), c.text) << c.name;
    }
}

} // namespace
