// The manual page made from the usage text: its sections, and text that roff would misread.
#include "app/man_page.h"
#include "app/usage_text.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The page without its two heading lines (title and NAME).
std::string Body(const std::string& page) {
    std::size_t name = page.find(".SH NAME\n");
    std::size_t after = page.find('\n', name + 9);
    return page.substr(after + 1);
}

TEST(ManPage, SectionsAndEscapes) {
    struct Case {
        const char* usage;
        const char* body;
    };
    const Case cases[] = {
        // The synopsis loses the word "Usage:"; its continuation lines move left as far.
        {"Usage: a [X]\n       b --y\n", ".SH SYNOPSIS\n.nf\na [X]\nb \\-\\-y\n.fi\n"},
        {"Usage: a\n  b\n", ".SH SYNOPSIS\n.nf\na\nb\n.fi\n"},
        // A first paragraph that is no synopsis, and a later one: the description.
        {"Sets up.\nMore.\n\nAgain.\n", ".SH DESCRIPTION\nSets up.\nMore.\n.PP\nAgain.\n"},
        // An unindented line ending in ':' opens a section whose lines are kept as set.
        {"Usage: a\n\nExit codes:\n  0  success\n\nAfter.\n",
         ".SH SYNOPSIS\n.nf\na\n.fi\n.SH EXIT CODES\n.nf\n  0  success\n.fi\n.PP\nAfter.\n"},
        {"Usage: a\n\n  indented:\n", ".SH SYNOPSIS\n.nf\na\n.fi\n.SH DESCRIPTION\n  indented:\n"},
        // Backslashes and minus signs are escaped, a leading dot or quote is no request.
        {"C:\\Tools\\x -h\n", ".SH DESCRIPTION\nC:\\eTools\\ex \\-h\n"},
        {".SH not a request\n'neither\n", ".SH DESCRIPTION\n\\&.SH not a request\n\\&'neither\n"},
        // Blank lines in a row make one paragraph break.
        {"One.\n\n\nTwo.\n\n", ".SH DESCRIPTION\nOne.\n.PP\nTwo.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Body(ManPage(c.usage, "Tilewright 9.8.7", "does a thing")), c.body) << c.usage;
    }
}

TEST(ManPage, TitleCarriesTheVersionAndNameTheSummary) {
    const std::string page = ManPage("Usage: a\n", "Tilewright 9.8.7", "does a-thing");
    EXPECT_EQ(page.rfind(".TH TILEWRIGHT 1 \"\" \"Tilewright 9.8.7\" \"User Commands\"\n", 0), 0u)
        << page;
    EXPECT_NE(page.find(".SH NAME\ntilewright \\- does a\\-thing\n"), std::string::npos) << page;
}

// Every line of the native usage is on the page, once the escapes are undone.
TEST(ManPage, HoldsEveryLineOfTheNativeUsage) {
    const std::string usage = Utf8FromWide(UsageText(ProgramBuild::Native));
    std::string page = ManPage(usage, "Tilewright 1", "s");
    std::string plain;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\-") == 0) {
            plain += '-';
            ++i;
        } else if (page.compare(i, 2, "\\e") == 0) {
            plain += '\\';
            ++i;
        } else if (page.compare(i, 2, "\\&") == 0) {
            ++i;
        } else {
            plain += page[i];
        }
    }
    std::istringstream lines(usage);
    std::string line;
    bool synopsis = true; // the first paragraph, moved left by the width of "Usage: "
    while (std::getline(lines, line)) {
        if (line.empty()) {
            synopsis = false;
            continue;
        }
        if (line[0] != ' ' && line.back() == ':') {
            continue; // a heading: the name of its section
        }
        std::string wanted = synopsis ? line.substr(7) : line;
        EXPECT_NE(plain.find("\n" + wanted + "\n"), std::string::npos) << line;
    }
}

} // namespace
