// The one usage text: what each build shows of it, and its shape.
#include "app/usage_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end()); // the usage is ASCII
}

const char* Named(ProgramBuild build) {
    return build == ProgramBuild::Native ? "native" : "windows";
}

// Every phrase is searched for in both builds and must be present exactly where its flag says, so
// a line shown by the wrong build fails as well.
TEST(UsageText, EachBuildShowsItsOwnLines) {
    struct Case {
        const char* phrase;
        bool native;  // shown by the native build
        bool windows; // shown by the Windows build
    };
    // A leading newline and an exit code tie a phrase to the start of a line, so "\n  5  native
    // build only" cannot match other text that mentions the native build.
    const Case cases[] = {
        {"Usage: Tilewright.exe [HDIWRITE | MUTINAME]", true, true},
        {"HDIWRITE wins over MUTINAME", true, true},
        {"/?, -?, -h, --help", true, true},
        {"--version shows the version", true, true},
        {"Tilewright.ini lies beside the program", true, true},
        {"ReportPath", true, true},
        {"Exit codes:\n  0  success, or nothing to change\n  1  ", true, true},
        {"\n  3  Tilewright.ini is missing", true, true},
        {"\n  4  default mode", true, true},
        {"tilewright [--image DIR] [--registry FILE] [--program PATH]", true, false},
        {"tilewright --report FILE [--image DIR | --answer-file PATH]", true, false},
        {"TILEWRIGHT_IMAGE", true, false},
        {"TILEWRIGHT_REGISTRY", true, false},
        {"--program PATH", true, false},
        {"LC_ALL, LC_MESSAGES, LANG", true, false},
        {"Layout report (native build)", true, false},
        {"\n  2  an unknown option", true, true},
        {"native build only: also no image folder", true, false},
        {"--dry-run or /dryrun, in any letter case", true, true},
        {"With --report FILE the default mode's dry run", true, false},
        {"\n  5  native build only", true, false},
        {"native build", true, false},
    };
    const std::string native = Narrow(UsageText(ProgramBuild::Native));
    const std::string windows = Narrow(UsageText(ProgramBuild::Windows));
    for (const Case& c : cases) {
        EXPECT_EQ(native.find(c.phrase) != std::string::npos, c.native) << c.phrase;
        EXPECT_EQ(windows.find(c.phrase) != std::string::npos, c.windows) << c.phrase;
    }
}

// The Windows lines must form a subsequence of the native lines: the same text, in the same order,
// with none added.
TEST(UsageText, WindowsLinesAreTheNativeLinesLessSomeInTheirOrder) {
    std::istringstream native(Narrow(UsageText(ProgramBuild::Native)));
    std::istringstream windows(Narrow(UsageText(ProgramBuild::Windows)));
    std::string wanted;
    std::string line;
    while (std::getline(windows, wanted)) {
        bool found = false;
        // The native stream is never rewound, so each search for a Windows line starts after the
        // match for the line before it. A line out of order therefore runs the native stream to
        // its end and fails.
        while (!found && std::getline(native, line)) {
            found = line == wanted;
        }
        ASSERT_TRUE(found) << "not in the native usage, or out of order: " << wanted;
    }
}

TEST(UsageText, ParagraphsAreSeparatedByOneBlankLineAndLinesFitATerminal) {
    for (ProgramBuild build : {ProgramBuild::Native, ProgramBuild::Windows}) {
        const std::string text = Narrow(UsageText(build));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << Named(build);
        EXPECT_NE(text.front(), '\n') << Named(build);
        // Three newlines in a row would mean two blank lines between paragraphs.
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << Named(build);
        // The search starts two bytes from the end, so it catches only text that ends in a blank
        // line.
        EXPECT_EQ(text.find("\n\n", text.size() - 2), std::string::npos) << Named(build);
        EXPECT_EQ(text.find('\r'), std::string::npos) << Named(build);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // Lines are at most 96 characters long, and a line that is not empty must not end in a
            // space.
            EXPECT_LE(line.size(), 96u) << Named(build) << ": " << line;
            EXPECT_TRUE(line.empty() || line.back() != ' ') << Named(build) << ": " << line;
        }
    }
}

} // namespace
