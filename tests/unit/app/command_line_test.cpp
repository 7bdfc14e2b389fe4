// The native command line: options, their values, and the argument text left for the program.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the options table: the words after the program's name, whether ParseNativeOptions
// accepts them, and the option values expected. When a row is not usable, arguments holds the
// exact problem text instead, so one field serves both outcomes.
struct CommandCase {
    std::vector<const char*> argv; // without the program's name
    bool usable;
    const char* image;
    const char* registry;
    const char* program;
    const char* arguments; // or, when not usable, the problem
};

// Options are taken wherever they stand among the words, and a later repeat overrides an earlier
// one (--image a, then --image b, gives b). A "--" ends option parsing, so the words after it join
// the argument text. Words starting with "/" or a single "-" pass through unchanged.
TEST(NativeCommandLine, OptionsAnywhereTheRestIsTheArgumentText) {
    // Option names must match whole, not by prefix, so "--imagery" is unknown. The problem for
    // "--bogus=1" names the option without its "=1".
    const CommandCase cases[] = {
        {{}, true, "", "", "", ""},
        {{"hdiwrite"}, true, "", "", "", "hdiwrite"},
        {{"--image", "/srv/win8", "MUTINAME"}, true, "/srv/win8", "", "", "MUTINAME"},
        {{"/x", "--registry=/m/SOFTWARE", "HDIWRITE", "--program", "C:\\Tools\\T.exe", "y"},
         true,
         "",
         "/m/SOFTWARE",
         "C:\\Tools\\T.exe",
         "/x HDIWRITE y"},
        {{"--image", "a", "--image", "b"}, true, "b", "", "", ""},
        {{"--", "--image", "x"}, true, "", "", "", "--image x"},
        {{"-h", "/?"}, true, "", "", "", "-h /?"},
        {{"--imagery", "x"}, false, "", "", "", "unknown option --imagery"},
        {{"HDIWRITE", "--bogus=1"}, false, "", "", "", "unknown option --bogus"},
        {{"--registry"}, false, "", "", "", "--registry needs a value"},
        {{"--program="}, false, "", "", "", "--program needs a value"},
    };
    for (const CommandCase& c : cases) {
        // The parser expects the program's name at index 0, as main receives it. The rows leave it
        // out, so it is put back before each call.
        std::vector<const char*> argv = {"tilewright"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        NativeOptions options;
        std::string problem;
        bool usable =
            ParseNativeOptions(static_cast<int>(argv.size()), argv.data(), options, problem);
        // An empty row has no first word to label a failure with, so the label reads "(none)".
        std::string shown = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(usable, c.usable) << shown;
        // For a refused command line only the problem text is checked; the options are not
        // compared.
        if (!c.usable) {
            EXPECT_EQ(problem, c.arguments) << shown;
            continue;
        }
        EXPECT_EQ(options.image, c.image) << shown;
        EXPECT_EQ(options.registry, c.registry) << shown;
        EXPECT_EQ(options.program, c.program) << shown;
        EXPECT_EQ(options.arguments, c.arguments) << shown;
    }
}

// The dry-run switch is recognised in any letter case and in the "/DryRun" form, and may stand
// beside --image and --report. It takes no "=value". It is refused together with --answer-file,
// and with a mode keyword when --report is given.
TEST(NativeCommandLine, DryRunInAnyLetterCaseWithAnyModeAndTheReport) {
    struct DryCase {
        std::vector<const char*> argv;
        bool usable;
        bool dryRun;
        const char* arguments; // or, when not usable, the problem
    };
    const DryCase cases[] = {
        {{"--dry-run"}, true, true, ""},
        {{"HDIWRITE", "--DRY-RUN"}, true, true, "HDIWRITE"},
        {{"/DryRun", "MUTINAME"}, true, true, "MUTINAME"},
        {{"--Dry-Run", "--image", "/srv/w", "--report", "/tmp/r.html"}, true, true, ""},
        {{"--", "--dry-run"}, true, false, "--dry-run"},
        {{"--dry-rn"}, false, false, "unknown option --dry-rn"},
        {{"--dry-run=yes"}, false, false, "unknown option --dry-run"},
        {{"--dry-run", "--report", "r", "--answer-file", "a.xml"},
         false,
         false,
         "--answer-file does not go with --dry-run, which reports on the planned layout"},
        {{"--dry-run", "--report", "r", "HDIWRITE"},
         false,
         false,
         "--report runs no mode and takes no keyword: HDIWRITE"},
    };
    for (const DryCase& c : cases) {
        std::vector<const char*> argv = {"tilewright"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        NativeOptions options;
        std::string problem;
        bool usable =
            ParseNativeOptions(static_cast<int>(argv.size()), argv.data(), options, problem);
        // Every row here has at least one word, so c.argv[0] always exists to label a failure.
        EXPECT_EQ(usable, c.usable) << c.argv[0];
        if (!c.usable) {
            EXPECT_EQ(problem, c.arguments) << c.argv[0];
            continue;
        }
        EXPECT_EQ(options.dryRun, c.dryRun) << c.argv[0];
        EXPECT_EQ(options.arguments, c.arguments) << c.argv[0];
    }
}

} // namespace
