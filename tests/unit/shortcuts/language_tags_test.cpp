#include "shortcuts/language_tags.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Spot checks where a wrong table would show: several sublanguages of one language, languages
// whose sublanguages map to different tags, the first and last identifier of long groups, and
// identifiers next to listed ones that are not listed themselves.
TEST(LanguageTagOf, MapsListedIdentifiersAndGivesEnUsForAnyOther) {
    struct Case {
        std::uint16_t languageId;
        const wchar_t* tag;
    };
    const Case cases[] = {
        {0x0409, L"en-US"},
        {0x0809, L"en-GB"},
        {0x4809, L"en-US"},
        {0x0407, L"de-DE"},
        {0x0807, L"de-DE"},
        {0x1407, L"de-DE"},
        {0x0416, L"pt-BR"},
        {0x0816, L"pt-PT"},
        {0x041A, L"hr-HR"},
        {0x081A, L"sr-CS"},
        {0x0C1A, L"sr-CS"},
        {0x0804, L"zh-CN"},
        {0x0404, L"zh-TW"},
        {0x0C04, L"zh-HK"},
        {0x1004, L"zh-HK"},
        {0x0401, L"ar-SA"},
        {0x4001, L"ar-SA"},
        {0x040A, L"es-ES"},
        {0x580A, L"es-ES"},
        {0x0411, L"ja-JP"},
        // Not listed: the program's own language stands in.
        {0x0000, L"en-US"},
        {0xFFFF, L"en-US"},
        {0x0436, L"en-US"},
        {0x1404, L"en-US"},
        {0x4401, L"en-US"},
        {0x5C0A, L"en-US"},
        {0x1807, L"en-US"},
        {0x0417, L"en-US"},
        {0x0007, L"en-US"},
        {0x0C16, L"en-US"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageTagOf(c.languageId), c.tag) << "LANGID 0x" << std::hex << c.languageId;
    }
}

TEST(GetUiLanguageTag, FollowsTheUserInterfaceLanguageOfTheEnvironment) {
    struct Case {
        const char* lang;
        const wchar_t* tag;
    };
    const Case cases[] = {
        {"de_AT.UTF-8", L"de-DE"}, {"en_GB.UTF-8", L"en-GB"}, {"zh_HK", L"zh-HK"},
        {"nb_NO.UTF-8", L"nb-NO"}, {"af_ZA.UTF-8", L"en-US"}, {"C", L"en-US"},
    };
    for (const Case& c : cases) {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        MakeTestImage();
        EXPECT_EQ(GetUiLanguageTag(), c.tag) << c.lang;
    }
}

} // namespace
