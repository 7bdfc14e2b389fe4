// Putting the new content in the answer file's place, and every way that can fail: the result is
// false with the log line that says why, the answer file is byte for byte what it was, and no new
// file is left in its folder.
#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"
#include "platform/posix/folder_cache.h"

#include "answer_file_fixture.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const ReplaceFailed = "Replacing the answer file failed (";
const char* const NotWellFormed = "The new answer file would not be well-formed XML (";

// An answer file with an old section and a place for the new one.
std::string AnswerFileText(const std::string& filler) {
    return Bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unattend>\r\n" + filler +
           "\t<settings pass=\"oobeSystem\">\r\n"
           "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
           "\t\t\t<StartTiles>\r\n\t\t\t\t<WideTiles>\r\n\t\t\t\t\t<WideTile1>\r\n"
           "\t\t\t\t\t\t<AppId>A</AppId>\r\n\t\t\t\t\t</WideTile1>\r\n\t\t\t\t</WideTiles>\r\n"
           "\t\t\t</StartTiles>\r\n\t\t</component>\r\n\t</settings>\r\n</unattend>\r\n";
}

// Lines enough to fill most of a small volume, so that the new content cannot fit beside it.
std::string Filler() {
    std::string filler;
    for (int n = 0; n < 4000; ++n) {
        filler +=
            "\t<!-- filler line " + std::to_string(n) + " ........................... -->\r\n";
    }
    return filler;
}

// The new content of answer with a base layout of one wide tile.
std::string NewContent(const std::string& answer, const std::wstring& wideTile) {
    RegionalOverride base;
    base.layout.slots[0] = wideTile;
    return NewAnswerFileBytes(AnswerFileOfBytes(answer, false), StartTilesSectionLines({base}));
}

// A tmpfs mounted on a folder of the image for the length of one case (needs root).
struct Mount {
    std::string folder;
    bool mounted = false;
    Mount(const std::string& where, const std::string& options) : folder(where) {
        fs::create_directories(folder);
        std::string command =
            "mount -t tmpfs -o " + options + " tmpfs '" + folder + "' 2>/dev/null";
        mounted = std::system(command.c_str()) == 0;
    }
    // Mounts it again with other options (read-only, say), keeping what it holds.
    bool Remount(const std::string& options) {
        std::string command = "mount -o remount," + options + " '" + folder + "' 2>/dev/null";
        return mounted && std::system(command.c_str()) == 0;
    }
    ~Mount() {
        // The stand-in layer keeps the folders it walked open: they are let go first.
        ForgetImageLookups();
        if (mounted) {
            std::string command = "umount '" + folder + "'";
            if (std::system(command.c_str()) != 0) {
                ADD_FAILURE() << "cannot unmount " << folder;
            }
        }
    }
};

struct Case {
    const char* name;
    std::string answer; // the answer file's bytes; empty: no answer file
    std::string bytes;  // the new content handed to the replacement
    // Prepares the image; false when this machine cannot stage the case (the case is skipped).
    std::function<bool(const TestImage&, std::unique_ptr<Mount>&)> stage;
    std::string problem; // the start of the problem, up to its reason
    std::string reason;  // the rest of the problem
};

bool NoStaging(const TestImage&, std::unique_ptr<Mount>&) {
    return true;
}

const std::string LeftUnchanged = "; the answer file is left unchanged.";

std::vector<Case> Cases() {
    const std::string answer = AnswerFileText("");
    const std::string bytes = NewContent(answer, L"B");
    const std::string large = AnswerFileText(Filler());
    return {
        {"the answer file is read-only", answer, bytes,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             return chmod(AnswerHost(image).c_str(), 0444) == 0;
         },
         ReplaceFailed, "access denied)" + LeftUnchanged},
        {"a folder stands where the answer file is", "", bytes,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             return fs::create_directory(AnswerHost(image));
         },
         ReplaceFailed, "access denied)" + LeftUnchanged},
        {"a folder stands where the new file goes", answer, bytes,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             return fs::create_directory(ImagePath(image, "Windows/Panther/.unattend.xml."
                                                          "tilewright-new"));
         },
         ReplaceFailed, "the target exists already)" + LeftUnchanged},
        {"the answer file's folder is missing", "", bytes,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             return fs::remove_all(ImagePath(image, "Windows/Panther")) > 0;
         },
         ReplaceFailed, "not found)" + LeftUnchanged},
        {"the answer file's folder is read-only", answer, bytes,
         [](const TestImage& image, std::unique_ptr<Mount>& mount) {
             std::string content = ReadHostFile(AnswerHost(image));
             mount = std::make_unique<Mount>(ImagePath(image, "Windows/Panther"), "size=64k");
             if (!mount->mounted) {
                 return false;
             }
             WriteHostFile(AnswerHost(image), content);
             return mount->Remount("ro");
         },
         ReplaceFailed, "access denied)" + LeftUnchanged},
        {"the answer file's volume fills up midway", large, NewContent(large, L"B"),
         [](const TestImage& image, std::unique_ptr<Mount>& mount) {
             std::string content = ReadHostFile(AnswerHost(image));
             mount = std::make_unique<Mount>(ImagePath(image, "Windows/Panther"), "size=320k");
             if (!mount->mounted) {
                 return false;
             }
             WriteHostFile(AnswerHost(image), content);
             return ReadHostFile(AnswerHost(image)) == content;
         },
         ReplaceFailed, "the disk is full)" + LeftUnchanged},
        {"the new content is cut short", answer, bytes.substr(0, bytes.size() - 14), NoStaging,
         NotWellFormed, "line 15, column 13: no element found)" + LeftUnchanged},
        {"a tile value holds a character XML cannot hold", answer,
         NewContent(answer, L"A\x01"
                            L"B"),
         NoStaging, NotWellFormed,
         "line 8, column 15: not well-formed (invalid token))" + LeftUnchanged},
        {"nothing to write", answer, "", NoStaging, NotWellFormed,
         "line 1, column 1: no element found)" + LeftUnchanged},
    };
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The test's name: the case's words joined by underscores.
std::string TestNameOf(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* at = info.param.name; *at != '\0'; ++at) {
        char ch = *at;
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += ch;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

} // namespace

class ReplaceAnswerFileFailure : public ::testing::TestWithParam<Case> {};

TEST_P(ReplaceAnswerFileFailure, LeavesTheAnswerFileAsItWas) {
    const Case& c = GetParam();
    TestImage image = MakeTestImage();
    const std::string folder = ImagePath(image, "Windows/Panther");
    fs::create_directories(folder);
    if (!c.answer.empty()) {
        WriteHostFile(AnswerHost(image), c.answer);
    }
    std::unique_ptr<Mount> mount;
    if (!c.stage(image, mount)) {
        GTEST_SKIP() << c.name << ": cannot be staged here";
    }
    const std::vector<std::string> namesBefore = FolderNames(folder);
    const bool folderBefore = fs::is_directory(AnswerHost(image));

    std::wstring problem;
    EXPECT_FALSE(ReplaceAnswerFile(RealImageChanges(), AnswerFilePath, c.bytes, problem));

    EXPECT_EQ(Utf8FromWide(problem), c.problem + c.reason);
    if (c.answer.empty()) {
        EXPECT_EQ(fs::is_directory(AnswerHost(image)), folderBefore);
        EXPECT_FALSE(fs::is_regular_file(AnswerHost(image)));
    } else {
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.answer);
    }
    // No new file next to the answer file (".unattend.xml.tilewright-new" or any other).
    EXPECT_EQ(FolderNames(folder), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(EveryCase, ReplaceAnswerFileFailure, ::testing::ValuesIn(Cases()),
                         TestNameOf);

// The replacement that succeeds: the answer file holds the new bytes, with the old file's
// permissions, and nothing else is left in its folder.
TEST(ReplaceAnswerFile, PutsTheNewContentInTheAnswerFilesPlace) {
    TestImage image = MakeTestImage();
    const std::string answer = AnswerFileText("");
    WriteHostFile(AnswerHost(image), answer);
    ASSERT_EQ(chmod(AnswerHost(image).c_str(), 0640), 0);

    AnswerFile file = ReadAnswerFile(AnswerFilePath, false);
    ASSERT_EQ(file.state, AnswerFileState::Good);
    RegionalOverride base;
    base.layout.slots[0] = L"B";
    std::string bytes = NewAnswerFileBytes(file, StartTilesSectionLines({base}));
    std::wstring problem;
    EXPECT_TRUE(ReplaceAnswerFile(RealImageChanges(), AnswerFilePath, bytes, problem))
        << Utf8FromWide(problem);
    EXPECT_EQ(ReadHostFile(AnswerHost(image)), bytes);
    EXPECT_EQ(ReadAnswerFile(AnswerFilePath, false).scan.tiles.slots[0], L"B");
    struct stat info;
    ASSERT_EQ(stat(AnswerHost(image).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderNames(ImagePath(image, "Windows/Panther")),
              std::vector<std::string>{"unattend.xml"});
}
