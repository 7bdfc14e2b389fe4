// Windows paths onto the image folder and the host, and back.
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "platform/posix/registry.h"
#include "platform/posix/stand_in.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// host is encoded as its comment says; Expected turns it into the absolute path that HostPathOf
// must return.
struct PathCase {
    const wchar_t* windows;
    const char* host; // relative to the image root ("." the root), "/..." on the host, "" none
};

// Expected Windows spelling of a host path outside the image, e.g. "/tmp/a" gives "Z:\tmp\a".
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
    // Twins/ABC and Twins/abc differ only in case, so a case-insensitive lookup has two
    // candidates; the cases expect ABC.
    void SetUp() override {
        image = MakeTestImage();
        fs::create_directories(ImagePath(image, "Windows/Panther"));
        WriteHostFile(ImagePath(image, "Windows/Panther/unattend.xml"), "x");
        fs::create_directories(ImagePath(image, "Twins/ABC"));
        fs::create_directories(ImagePath(image, "Twins/abc"));
    }
    void TearDown() override { fs::remove_all(image.root); }

    // "" and "/..." come back unchanged, "." becomes the root itself, anything else is joined to
    // the root; e.g. "Windows" gives root + "/Windows".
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
    // Components that exist resolve to their spelling on disk, and missing ones keep the spelling
    // given ("New.txt", "Missing/Deeper"); ".." stops at the root of C:; a trailing separator is
    // kept; Z: is the host root; other drives, UNC paths and "" map to nothing.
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
        // The Windows path is converted through fs::path so that a failure message can print it.
        EXPECT_EQ(HostPathOf(c.windows), Expected(c.host)) << fs::path(c.windows).string();
    }
}

// A drive-less path resolves against the process's current folder, and a leading backslash means
// the root of that folder's drive: the image root inside the image, the host root in /tmp.
TEST_F(PathMapping, PathWithoutDriveIsRelativeToTheCurrentFolder) {
    fs::path before = fs::current_path();
    fs::current_path(ImagePath(image, "Windows"));
    EXPECT_EQ(HostPathOf(L"panther\\unattend.xml"),
              ImagePath(image, "Windows/Panther/unattend.xml"));
    // Three levels up from Windows would leave the image, but ".." stops at its root, so Twins is
    // found there.
    EXPECT_EQ(HostPathOf(L"..\\..\\..\\Twins"), ImagePath(image, "Twins"));
    EXPECT_EQ(HostPathOf(L"\\Windows"), ImagePath(image, "Windows"));
    fs::current_path("/tmp");
    EXPECT_EQ(HostPathOf(L"x\\y"), "/tmp/x/y");
    EXPECT_EQ(HostPathOf(L"\\usr"), "/usr");
    // Restores the current folder so that later tests start where they expect.
    fs::current_path(before);
}

TEST_F(PathMapping, HostPathsMapBackToDriveCInsideTheImageAndDriveZElsewhere) {
    EXPECT_EQ(WindowsPathOf(ImagePath(image, "Windows/Panther")), L"C:\\Windows\\Panther");
    EXPECT_EQ(WindowsPathOf(image.root), L"C:\\");
    EXPECT_EQ(WindowsPathOf(image.root + "/Tools/../Windows/"), L"C:\\Windows");
    EXPECT_EQ(WindowsPathOf("/usr/bin"), L"Z:\\usr\\bin");
    // This sibling folder begins with the image root's text but lies outside it, so it must map to
    // Z: and not C:.
    EXPECT_EQ(WindowsPathOf(image.root + "-other/x"), OnDriveZ(image.root + "-other/x"));
}

// The image is named through a symlink; both the link spelling and the canonical spelling must be
// recognised as drive C:.
TEST_F(PathMapping, AnImageReachedThroughALinkIsStillDriveC) {
    std::string link = image.root + "-link";
    fs::create_directory_symlink(image.root, link);
    // Makes the link the image folder and names a registry file inside it.
    UseStandIn(link, link + "/HKLM.reg");
    EXPECT_EQ(WindowsPathOf(fs::canonical(link).string() + "/Windows"), L"C:\\Windows");
    EXPECT_EQ(WindowsPathOf(link + "/Windows"), L"C:\\Windows");
    // Paths of drive C: are resolved beneath the image's real path, looked up once.
    EXPECT_EQ(HostPathOf(L"C:\\Windows"), fs::canonical(link).string() + "/Windows");
    // Only the link is removed; TearDown deletes the folder it points to.
    fs::remove(link);
}

// Without a registry named, the image's own SOFTWARE hive is the store when it is a file, else
// HKLM.reg in the image folder; a named one always wins.
TEST(RegistryStoreSelection, NamedStoreThenImageHiveThenHklmReg) {
    struct Case {
        const char* made;  // what is made in the image: a file, or a folder when it ends in "/"
        const char* named; // the registry named, relative to the image; "" none
        const char* store; // the store chosen, relative to the image
    };
    // The config path is also found with different letter case, and the chosen path keeps the
    // spelling on disk; a folder named SOFTWARE or a hive with another name falls back to
    // HKLM.reg.
    const Case cases[] = {
        {"", "", "HKLM.reg"},
        {"Windows/System32/config/SOFTWARE", "", "Windows/System32/config/SOFTWARE"},
        {"windows/SYSTEM32/Config/software", "", "windows/SYSTEM32/Config/software"},
        {"Windows/System32/config/SOFTWARE/", "", "HKLM.reg"},
        {"Windows/System32/config/SOFTWARE", "other.reg", "other.reg"},
        {"Windows/System32/config/SYSTEM", "", "HKLM.reg"},
    };
    // Each case builds its own image, so files made for one case cannot influence the next choice.
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        std::string made = c.made;
        if (!made.empty() && made.back() == '/') {
            fs::create_directories(ImagePath(image, made));
        } else if (!made.empty()) {
            WriteHostFile(ImagePath(image, made), "regf");
        }
        // An empty name passes "" to UseStandIn, meaning that no registry is named.
        std::string named = *c.named == '\0' ? "" : ImagePath(image, c.named);
        UseStandIn(image.root, named);
        EXPECT_EQ(RegistryStoreFile(), ImagePath(image, c.store)) << c.made << " " << c.named;
        fs::remove_all(image.root);
    }
}

// The test executable lives outside the image, so its Windows path is expected on Z: and to
// contain the binary's name.
TEST(ProgramFile, IsTheExecutableOnDriveZOutsideTheImage) {
    TestImage image = MakeTestImage();
    std::wstring path = ProgramFilePath();
    EXPECT_EQ(path.substr(0, 3), L"Z:\\");
    EXPECT_NE(path.find(L"unit_platform"), std::wstring::npos);
    fs::remove_all(image.root);
}

} // namespace

namespace {

// Whether the registry file the layer uses holds the key SOFTWARE\Marker.
bool MarkerKeyVisible() {
    // Only whether the key opens matters; it is closed again at once.
    RegistryKey key;
    if (!OpenRegistryKey(L"SOFTWARE\\Marker", key)) {
        return false;
    }
    CloseRegistryKey(key);
    return true;
}

TEST(StandInStart, ReadsTheImageAndTheRegistryFromTheEnvironment) {
    TestImage image = MakeTestImage();
    const std::string marker =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marker]\r\n";
    WriteHostFile(image.root + "/HKLM.reg", marker);
    WriteHostFile(image.root + "/Other.reg", "");
    // Original values are kept, and nullptr marks an unset variable, so the end of the test can
    // restore the environment exactly.
    const char* savedImage = std::getenv("TILEWRIGHT_IMAGE");
    const char* savedRegistry = std::getenv("TILEWRIGHT_REGISTRY");
    std::string keptImage = savedImage ? savedImage : "";
    std::string keptRegistry = savedRegistry ? savedRegistry : "";

    std::string problem;
    unsetenv("TILEWRIGHT_IMAGE");
    // Without TILEWRIGHT_IMAGE the layer refuses to start and names the missing variable.
    EXPECT_FALSE(StartStandInLayer("", "", problem));
    EXPECT_NE(problem.find("TILEWRIGHT_IMAGE"), std::string::npos);
    setenv("TILEWRIGHT_IMAGE", (image.root + "/HKLM.reg").c_str(), 1);
    problem.clear();
    EXPECT_FALSE(StartStandInLayer("", "", problem));
    EXPECT_NE(problem.find("not a folder"), std::string::npos);

    setenv("TILEWRIGHT_IMAGE", image.root.c_str(), 1);
    unsetenv("TILEWRIGHT_REGISTRY");
    // With no registry named, HKLM.reg in the image is used, and it holds the Marker key.
    EXPECT_TRUE(StartStandInLayer("", "", problem));
    EXPECT_TRUE(MarkerKeyVisible());
    EXPECT_EQ(HostPathOf(L"C:\\Tools"), image.root + "/Tools");

    // Other.reg is empty, so Marker disappears; each start replaces the registry in use.
    setenv("TILEWRIGHT_REGISTRY", (image.root + "/Other.reg").c_str(), 1);
    EXPECT_TRUE(StartStandInLayer("", "", problem));
    EXPECT_FALSE(MarkerKeyVisible());

    // The options --image and --registry win over the environment.
    EXPECT_TRUE(StartStandInLayer("", image.root + "/HKLM.reg", problem));
    EXPECT_TRUE(MarkerKeyVisible());
    // A nonexistent image in the environment does not matter once an image argument is given.
    setenv("TILEWRIGHT_IMAGE", "/nonexistent-image", 1);
    EXPECT_TRUE(StartStandInLayer(image.root, image.root + "/HKLM.reg", problem));
    EXPECT_TRUE(MarkerKeyVisible());
    EXPECT_FALSE(StartStandInLayer(image.root + "/HKLM.reg", "", problem));
    EXPECT_EQ(problem, "--image is not a folder: " + image.root + "/HKLM.reg");

    // Puts each variable back as it was, unsetting those that were unset at the start.
    for (auto [name, value, was] :
         {std::make_tuple("TILEWRIGHT_IMAGE", keptImage, savedImage),
          std::make_tuple("TILEWRIGHT_REGISTRY", keptRegistry, savedRegistry)}) {
        if (was != nullptr) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    fs::remove_all(image.root);
}

} // namespace
