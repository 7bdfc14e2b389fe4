// The stand-in layer's settings: the image folder and the registry store taken from the options
// or the environment, the store chosen when none is named, the program's own path.
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "platform/posix/registry.h"
#include "platform/posix/stand_in.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// Without a registry named, the image's own SOFTWARE hive is the store when it is a file, else
// HKLM.reg in the image folder; a named one always wins.
TEST(RegistryStoreSelection, NamedStoreThenImageHiveThenHklmReg) {
    struct Case {
        const char* made;  // what is made in the image: a file, or a folder when it ends in "/"
        const char* named; // the registry named, relative to the image; "" none
        const char* store; // the store chosen, relative to the image
    };
    const Case cases[] = {
        {"", "", "HKLM.reg"},
        {"Windows/System32/config/SOFTWARE", "", "Windows/System32/config/SOFTWARE"},
        {"windows/SYSTEM32/Config/software", "", "windows/SYSTEM32/Config/software"},
        {"Windows/System32/config/SOFTWARE/", "", "HKLM.reg"},
        {"Windows/System32/config/SOFTWARE", "other.reg", "other.reg"},
        {"Windows/System32/config/SYSTEM", "", "HKLM.reg"},
    };
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        std::string made = c.made;
        if (!made.empty() && made.back() == '/') {
            fs::create_directories(ImagePath(image, made));
        } else if (!made.empty()) {
            WriteHostFile(ImagePath(image, made), "regf");
        }
        std::string named = *c.named == '\0' ? "" : ImagePath(image, c.named);
        UseStandIn(image.root, named);
        EXPECT_EQ(RegistryStoreFile(), ImagePath(image, c.store)) << c.made << " " << c.named;
        fs::remove_all(image.root);
    }
}

TEST(ProgramFile, IsTheExecutableOnDriveZOutsideTheImage) {
    TestImage image = MakeTestImage();
    std::wstring path = ProgramFilePath();
    EXPECT_EQ(path.substr(0, 3), L"Z:\\");
    EXPECT_NE(path.find(L"unit_platform"), std::wstring::npos);
    fs::remove_all(image.root);
}

// Whether the registry file the layer uses holds the key SOFTWARE\Marker.
bool MarkerKeyVisible() {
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
    const char* savedImage = std::getenv("TILEWRIGHT_IMAGE");
    const char* savedRegistry = std::getenv("TILEWRIGHT_REGISTRY");
    std::string keptImage = savedImage ? savedImage : "";
    std::string keptRegistry = savedRegistry ? savedRegistry : "";

    std::string problem;
    unsetenv("TILEWRIGHT_IMAGE");
    EXPECT_FALSE(StartStandInLayer("", "", problem));
    EXPECT_NE(problem.find("TILEWRIGHT_IMAGE"), std::string::npos);
    setenv("TILEWRIGHT_IMAGE", (image.root + "/HKLM.reg").c_str(), 1);
    problem.clear();
    EXPECT_FALSE(StartStandInLayer("", "", problem));
    EXPECT_NE(problem.find("not a folder"), std::string::npos);

    setenv("TILEWRIGHT_IMAGE", image.root.c_str(), 1);
    unsetenv("TILEWRIGHT_REGISTRY");
    EXPECT_TRUE(StartStandInLayer("", "", problem));
    EXPECT_TRUE(MarkerKeyVisible());
    EXPECT_EQ(HostPathOf(L"C:\\Tools"), image.root + "/Tools");

    setenv("TILEWRIGHT_REGISTRY", (image.root + "/Other.reg").c_str(), 1);
    EXPECT_TRUE(StartStandInLayer("", "", problem));
    EXPECT_FALSE(MarkerKeyVisible());

    // The options --image and --registry win over the environment.
    EXPECT_TRUE(StartStandInLayer("", image.root + "/HKLM.reg", problem));
    EXPECT_TRUE(MarkerKeyVisible());
    setenv("TILEWRIGHT_IMAGE", "/nonexistent-image", 1);
    EXPECT_TRUE(StartStandInLayer(image.root, image.root + "/HKLM.reg", problem));
    EXPECT_TRUE(MarkerKeyVisible());
    EXPECT_FALSE(StartStandInLayer(image.root + "/HKLM.reg", "", problem));
    EXPECT_EQ(problem, "--image is not a folder: " + image.root + "/HKLM.reg");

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
