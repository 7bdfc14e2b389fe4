#include "platform/text.h"

#include <gtest/gtest.h>

// Each pair is compared as host bytes and as the wide text of those bytes (read as Windows-1252):
// both comparisons must give the same answer.
TEST(EqualsIgnoreCase, FoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Modern", "MODERN", true},
        {"Modern", "Modern ", false},
        {"\xE4", "\xC4", false}, // a-umlaut is not an ASCII letter
        {"", "", true},
        {"", "A", false},
        {"desktop", "Desktop", true},
        {"a[", "A{", false}, // only a-z fold, not the neighbouring punctuation
        {"a@", "A`", false},
        {"us", "US", true},
        {"\xC3\xA4", "\xC3\x84", false}, // the UTF-8 bytes of a-umlaut and A-umlaut
        {"\xE1", "\xC1", false},         // bytes that differ by the case bit are no letters
    };
    for (const Case& c : cases) {
        std::string_view a(c.a);
        std::string_view b(c.b);
        EXPECT_EQ(EqualsIgnoreCase(a, b), c.equal) << "a=" << c.a << " b=" << c.b;
        EXPECT_EQ(EqualsIgnoreCase(WideFromWindows1252(a.data(), a.size()),
                                   WideFromWindows1252(b.data(), b.size())),
                  c.equal)
            << "a=" << c.a << " b=" << c.b;
    }
}

TEST(FindIgnoreCase, FindsMarkersWrittenInAnyCase) {
    const std::wstring marker = L"settings pass=\"oobeSystem\"";
    EXPECT_EQ(FindIgnoreCase(L"  <SETTINGS PASS=\"OOBESYSTEM\">", marker), 3u);
    EXPECT_EQ(FindIgnoreCase(L"<settings pass=\"oobeSystem\">", marker), 1u);
    EXPECT_EQ(FindIgnoreCase(L"<settings pass='oobeSystem'>", marker), std::wstring::npos);
    EXPECT_EQ(FindIgnoreCase(L"", marker), std::wstring::npos);
}
