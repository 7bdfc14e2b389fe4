// Every way a rewrite of the answer file can fail, for the reader and the writer alike: the result
// is 0, the failure is logged, the answer file is byte for byte what it was and no temporary file
// is left behind.
#include "layout/unattend_store.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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

const std::string Bom = "\xEF\xBB\xBF";

const char* const WriteFailed = "Writing the temporary copy of the answer file failed (";
const char* const ReplaceFailed = "Replacing the answer file failed (";
const char* const NotUtf8 = "The answer file is not UTF-8 text; it is left unchanged.";

// An answer file with a place for the writer's section and a section for the reader to take.
std::string AnswerFile(const std::string& filler) {
    return Bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unattend>\r\n" + filler +
           "\t<settings pass=\"oobeSystem\">\r\n"
           "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
           "\t\t\t<StartTiles>\r\n\t\t\t\t<WideTiles>\r\n\t\t\t\t\t<WideTile1>\r\n"
           "\t\t\t\t\t\t<AppId>A</AppId>\r\n\t\t\t\t\t</WideTile1>\r\n\t\t\t\t</WideTiles>\r\n"
           "\t\t\t</StartTiles>\r\n\t\t</component>\r\n\t</settings>\r\n</unattend>\r\n";
}

// Far more than the copy's write buffer, so that writes go to the disk before the end.
std::string Filler() {
    std::string filler;
    for (int n = 0; n < 4000; ++n) {
        filler +=
            "\t<!-- filler line " + std::to_string(n) + " ........................... -->\r\n";
    }
    return filler;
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
    ~Mount() {
        if (mounted) {
            std::string command = "umount '" + folder + "'";
            if (std::system(command.c_str()) != 0) {
                ADD_FAILURE() << "cannot unmount " << folder;
            }
        }
    }
};

enum class Operation { Read, Write };

int RunOperation(TestImage& image, Operation operation) {
    if (operation == Operation::Read) {
        TileLayout layout;
        AnswerFileStage found;
        return ReadUnattendLayoutStaged(image.settings, image.log, layout, found);
    }
    RegionalOverride base;
    base.layout.slots[0] = L"B";
    return WriteUnattendLayout(image.settings, image.log, {base});
}

// Names in the folder besides the answer file and its backup (temporary files, for instance).
std::vector<std::string> StrayFiles(const std::string& folder) {
    std::vector<std::string> stray;
    if (!fs::exists(folder)) {
        return stray;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "unattend.xml" && name != "unattend.save.xml") {
            stray.push_back(name);
        }
    }
    return stray;
}

// Which passes a case fails: the staged reader writes its copy straight to the staged file and
// leaves the answer file as it is, so a temporary copy or the answer file's own place concern
// the writer alone.
enum class Passes { Both, ReaderOnly, WriterOnly };

struct Case {
    const char* name;
    Passes passes;
    std::string answer; // the answer file's bytes; empty: no answer file
    // Prepares the image; false when this machine cannot stage the case (the case is skipped).
    std::function<bool(const TestImage&, std::unique_ptr<Mount>&)> stage;
    std::string logLine;  // what the failure logs, or the start of its one line
    bool refused = false; // refused before anything changes: no backup, no other log line
};

bool NoStaging(const TestImage&, std::unique_ptr<Mount>&) {
    return true;
}

std::vector<Case> Cases() {
    const std::string answer = AnswerFile("");
    return {
        {"the answer file is missing", Passes::Both, "", NoStaging,
         "Backup unattend failed.\nOpen unattend fail!.\n"},
        {"the program's folder is missing", Passes::Both, answer,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             fs::remove_all(ImagePath(image, "Tools"));
             return true;
         },
         WriteFailed},
        {"a folder stands where the temporary copy goes", Passes::WriterOnly, answer,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             fs::create_directories(ImagePath(image, "Tools/unattend.temp.xml"));
             return true;
         },
         WriteFailed},
        {"a folder stands where the staged copy goes", Passes::ReaderOnly, answer,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             fs::create_directories(ImagePath(image, "Tools/unattend.staged.xml"));
             return true;
         },
         WriteFailed},
        {"the program's folder is read-only", Passes::Both, answer,
         [](const TestImage& image, std::unique_ptr<Mount>& mount) {
             mount = std::make_unique<Mount>(ImagePath(image, "Tools"), "ro,size=64k");
             return mount->mounted;
         },
         WriteFailed},
        {"the program's volume fills up midway", Passes::Both, AnswerFile(Filler()),
         [](const TestImage& image, std::unique_ptr<Mount>& mount) {
             mount = std::make_unique<Mount>(ImagePath(image, "Tools"), "size=64k");
             return mount->mounted;
         },
         std::string(WriteFailed) + "the disk is full); the answer file is left unchanged.\n"},
        {"the answer file is read-only", Passes::WriterOnly, answer,
         [](const TestImage& image, std::unique_ptr<Mount>&) {
             return chmod(ImagePath(image, "Windows/Panther/unattend.xml").c_str(), 0444) == 0;
         },
         ReplaceFailed},
        {"an invalid byte after valid lines", Passes::Both, answer + "<x>\xFF</x>\r\n", NoStaging,
         NotUtf8},
        {"a UTF-16 answer file", Passes::Both, std::string("\xFF\xFE<\0a\0>\0", 8), NoStaging,
         NotUtf8},
        {"a StartTiles section that is never closed", Passes::ReaderOnly,
         "<unattend>\r\n<StartTiles>\r\n<WideTile1>\r\n<AppId>A</AppId>\r\n</unattend>\r\n",
         NoStaging,
         "The answer file is not well-formed XML (line 5, column 3: mismatched tag); it is left "
         "unchanged.\n",
         true},
    };
}

// One case run by the reader or by the writer.
struct FailureRun {
    Case c;
    Operation operation;
};

std::string RunName(const FailureRun& run) {
    return std::string(run.c.name) + (run.operation == Operation::Read ? " (reader)" : " (writer)");
}

void PrintTo(const FailureRun& run, std::ostream* out) {
    *out << RunName(run);
}

std::vector<FailureRun> FailureRuns() {
    std::vector<FailureRun> runs;
    for (const Case& c : Cases()) {
        if (c.passes != Passes::WriterOnly) {
            runs.push_back({c, Operation::Read});
        }
        if (c.passes != Passes::ReaderOnly) {
            runs.push_back({c, Operation::Write});
        }
    }
    return runs;
}

// The test's name: the case's words joined by underscores.
std::string TestNameOf(const ::testing::TestParamInfo<FailureRun>& info) {
    std::string name;
    for (char ch : RunName(info.param)) {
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

class UnattendStoreFailure : public ::testing::TestWithParam<FailureRun> {};

TEST_P(UnattendStoreFailure, LeavesTheAnswerFileAsItWas) {
    const Case& c = GetParam().c;
    const Operation operation = GetParam().operation;
    const std::string what = RunName(GetParam());
    TestImage image = MakeTestImage();
    std::string answerHost = ImagePath(image, "Windows/Panther/unattend.xml");
    if (c.answer.empty()) {
        fs::create_directories(ImagePath(image, "Windows/Panther"));
    } else {
        WriteHostFile(answerHost, c.answer);
    }
    std::unique_ptr<Mount> mount;
    if (!c.stage(image, mount)) {
        GTEST_SKIP() << what << ": cannot be staged here";
    }

    EXPECT_EQ(RunOperation(image, operation), 0) << what;

    if (c.answer.empty()) {
        EXPECT_FALSE(HostFileExists(answerHost)) << what;
    } else {
        EXPECT_EQ(ReadHostFile(answerHost), c.answer) << what;
        // The backup is still made before the pass, unless the file was refused.
        std::string backup = ImagePath(image, "Windows/Panther/unattend.save.xml");
        if (c.refused) {
            EXPECT_FALSE(HostFileExists(backup)) << what;
        } else {
            EXPECT_EQ(ReadHostFile(backup), c.answer) << what;
        }
    }
    EXPECT_FALSE(fs::is_regular_file(ImagePath(image, "Tools/unattend.temp.xml"))) << what;
    EXPECT_FALSE(fs::is_regular_file(ImagePath(image, "Tools/unattend.staged.xml"))) << what;
    EXPECT_EQ(StrayFiles(ImagePath(image, "Windows/Panther")), std::vector<std::string>()) << what;
    if (mount != nullptr) {
        EXPECT_EQ(StrayFiles(ImagePath(image, "Tools")), std::vector<std::string>()) << what;
    }
    // The usual lines of the pass, then one line that tells the failure.
    std::string head;
    if (!c.answer.empty() && !c.refused) {
        head = "Backup unattend succeeded.\n";
        if (operation == Operation::Read) {
            head += "Open unattend succeeded!.\n";
        }
    }
    head += c.logLine;
    std::string log = LogWithoutTimestamps(image);
    EXPECT_EQ(log.substr(0, head.size()), head) << what;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              std::count(head.begin(), head.end(), '\n') + (head.back() == '\n' ? 0 : 1))
        << what << "\nlog:\n"
        << log;
}

INSTANTIATE_TEST_SUITE_P(EveryCase, UnattendStoreFailure, ::testing::ValuesIn(FailureRuns()),
                         TestNameOf);
