// Windows paths onto the image folder and the host, and back.
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "platform/posix/stand_in.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// host is given relative to the image root, with "." for the root itself, "/..." for a host path
// and "" for no mapping.
struct PathCase {
    const wchar_t* windows;
    const char* host; // relative to the image root ("." the root), "/..." on the host, "" none
};

// Z: spelling of a host path outside the image, separators turned into backslashes.
std::wstring OnDriveZ(const std::string& host) {
    std::wstring path = L"Z:" + fs::path(host).wstring();
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

class PathMapping : public ::testing::Test {
  protected:
    // The two Twins folders differ only in letter case and test which one a case-insensitive
    // lookup takes.
    void SetUp() override {
        image = MakeTestImage();
        fs::create_directories(ImagePath(image, "Windows/Panther"));
        WriteHostFile(ImagePath(image, "Windows/Panther/unattend.xml"), "x");
        fs::create_directories(ImagePath(image, "Twins/ABC"));
        fs::create_directories(ImagePath(image, "Twins/abc"));
    }
    void TearDown() override { fs::remove_all(image.root); }

    // Turns a case's host text into the absolute path expected, leaving "" and absolute host paths
    // as they are.
    std::string Expected(const char* host) const {
        std::string text(host);
        if (text.empty() || text[0] == '/') {
            return text;
        }
        return text == "." ? image.root : image.root + "/" + text;
    }

    TestImage image;
};

TEST_F(PathMapping, WindowsPathsMapOntoTheImageAndTheHost) {
    // Cover letter-case folding, missing components kept as spelled, ".." clamped at the image
    // root, drive-relative "C:windows", drive Z: onto the host, and drives or UNC paths with no
    // mapping.
    const PathCase cases[] = {
        {L"C:\\Windows\\Panther\\unattend.xml", "Windows/Panther/unattend.xml"},
        {L"c:\\WINDOWS\\panther\\Unattend.XML", "Windows/Panther/unattend.xml"},
        {L"C:/Windows/Panther/unattend.xml", "Windows/Panther/unattend.xml"},
        {L"C:\\windows\\Panther\\New.txt", "Windows/Panther/New.txt"},
        {L"C:\\windows\\Missing\\Deeper\\file", "Windows/Missing/Deeper/file"},
        {L"C:\\Windows\\\\Panther\\.\\unattend.xml", "Windows/Panther/unattend.xml"},
        {L"C:\\Windows\\System32\\..\\Panther", "Windows/Panther"},
        {L"C:\\..\\..\\Windows", "Windows"},
        {L"C:\\Windows\\", "Windows/"},
        {L"C:\\", "."},
        {L"C:", "."},
        {L"C:windows", "Windows"},
        {L"C:\\twins\\Abc", "Twins/ABC"},
        {L"Z:\\tmp", "/tmp"},
        {L"z:\\", "/"},
        {L"Z:\\..\\tmp", "/tmp"},
        {L"D:\\Windows", ""},
        {L"\\\\server\\share\\file", ""},
        {L"//server/share/file", ""},
        {L"", ""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(HostPathOf(c.windows), Expected(c.host)) << fs::path(c.windows).string();
    }
}

// The current folder decides where drive-less paths land; changing it moves the result between the
// image and the host.
TEST_F(PathMapping, PathWithoutDriveIsRelativeToTheCurrentFolder) {
    fs::path before = fs::current_path();
    fs::current_path(ImagePath(image, "Windows"));
    EXPECT_EQ(HostPathOf(L"panther\\unattend.xml"),
              ImagePath(image, "Windows/Panther/unattend.xml"));
    // ".." cannot climb above the image root, so the walk ends at Twins under the root.
    EXPECT_EQ(HostPathOf(L"..\\..\\..\\Twins"), ImagePath(image, "Twins"));
    EXPECT_EQ(HostPathOf(L"\\Windows"), ImagePath(image, "Windows"));
    fs::current_path("/tmp");
    EXPECT_EQ(HostPathOf(L"x\\y"), "/tmp/x/y");
    EXPECT_EQ(HostPathOf(L"\\usr"), "/usr");
    // Puts the starting folder back for the tests that follow.
    fs::current_path(before);
}

TEST_F(PathMapping, HostPathsMapBackToDriveCInsideTheImageAndDriveZElsewhere) {
    EXPECT_EQ(WindowsPathOf(ImagePath(image, "Windows/Panther")), L"C:\\Windows\\Panther");
    EXPECT_EQ(WindowsPathOf(image.root), L"C:\\");
    EXPECT_EQ(WindowsPathOf(image.root + "/Tools/../Windows/"), L"C:\\Windows");
    EXPECT_EQ(WindowsPathOf("/usr/bin"), L"Z:\\usr\\bin");
    // The "-other" folder shares the root's prefix but is not inside it, so the result is expected
    // on Z:.
    EXPECT_EQ(WindowsPathOf(image.root + "-other/x"), OnDriveZ(image.root + "-other/x"));
}

// Paths under the image are expected to map to C: whether written through the symlink or through
// its canonical target.
TEST_F(PathMapping, AnImageReachedThroughALinkIsStillDriveC) {
    std::string link = image.root + "-link";
    fs::create_directory_symlink(image.root, link);
    UseStandIn(link, link + "/HKLM.reg");
    EXPECT_EQ(WindowsPathOf(fs::canonical(link).string() + "/Windows"), L"C:\\Windows");
    EXPECT_EQ(WindowsPathOf(link + "/Windows"), L"C:\\Windows");
    // Paths of drive C: are resolved beneath the image's real path, looked up once.
    EXPECT_EQ(HostPathOf(L"C:\\Windows"), fs::canonical(link).string() + "/Windows");
    // Only the symlink is removed here; the image folder itself goes in TearDown.
    fs::remove(link);
}

} // namespace
