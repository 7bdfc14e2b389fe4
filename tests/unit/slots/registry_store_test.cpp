/*
 * Tests the registry store that holds one tile per slot key: where each slot's key and value lie,
 * how a layout is read from the store, and how one is written back. Each test makes a fresh image
 * with MakeTestImage and writes a registry export into the image's registry file with
 * SlotRegistry. It then calls ReadRegistryLayout or WriteRegistrySlots and checks the layout, the
 * problem text, or the counts and lines of the RegistryWriteOutcome. SlotValue reads a slot back
 * with the same open and query calls, so a write is judged by what a later read finds.
 */
#include "slots/registry_store.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

// The key line is left open, with no closing bracket, so callers append a subkey and "]";
// substr(1) drops the leading "[" to give the bare key path used in failure lines.
const std::string SvdenKey =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn";

// A registry holding the 30 slot keys, with extra lines appended to chosen keys.
std::string SlotRegistry(const std::map<int, std::string>& valuesBySlot, int missingSlot = -1) {
    // The export's header line and a blank line, with CR LF line ends as in every line built here.
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    // A missingSlot of -1 matches no index, so every key is written; with 10 the key of slot 10,
    // SquareTiles\SquareTile5, is left out.
    for (int index = 0; index < SlotCount; ++index) {
        if (index == missingSlot) {
            continue;
        }
        std::string path = Utf8FromWide(SlotKeyPath(index));
        reg += "[HKEY_LOCAL_MACHINE\\" + path + "]\r\n";
        // The text for a slot goes straight below its key line, so several values can be passed as
        // one string joined by CR LF, as the write test does for slot 0.
        auto found = valuesBySlot.find(index);
        if (found != valuesBySlot.end()) {
            reg += found->second + "\r\n";
        }
        reg += "\r\n";
    }
    return reg;
}

// The value of a slot's key: its type and text, or type None when absent.
std::pair<std::uint32_t, std::wstring> SlotValue(int index) {
    // A missing key gives "<no key>", while a key without the value gives empty text; both have
    // type None, so tests that must tell them apart compare the text.
    RegistryKey key;
    if (!OpenRegistryKey(SlotKeyPath(index), key)) {
        return {RegistryTypeNone, L"<no key>"};
    }
    std::uint32_t type = RegistryTypeNone;
    std::vector<std::uint8_t> data;
    std::pair<std::uint32_t, std::wstring> result{RegistryTypeNone, L""};
    // Data up to 4096 bytes is decoded as UTF-16LE whatever its type; if the query fails the
    // result stays {None, ""}.
    if (QueryRegistryValue(key, SlotValueName(index), 4096, type, data)) {
        result = {type, WideFromUtf16Le(data.data(), data.size())};
    }
    CloseRegistryKey(key);
    return result;
}

} // namespace

// Index 0 is WideTile1 and index 17 is SquareTile12, while index 18 is SquareOrDesktopTile1, still
// under SquareTiles; the value name differs between slots 5 and 18.
TEST(RegistryStore, SlotKeysLieBelowTheirKindsParent) {
    EXPECT_EQ(
        SlotKeyPath(0),
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\WideTiles\\WideTile1");
    EXPECT_EQ(SlotKeyPath(17), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\Squ"
                               L"areTiles\\SquareTile12");
    EXPECT_EQ(SlotKeyPath(18), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\Squ"
                               L"areTiles\\SquareOrDesktopTile1");
    EXPECT_EQ(SlotValueName(5), L"AppId");
    EXPECT_EQ(SlotValueName(18), L"AppIdOrPath");
}

TEST(RegistryStore, ReadTakesEveryReadableValueAsText) {
    TestImage image = MakeTestImage();
    std::string tooLong(261, 'x'); // 522 bytes with its terminator: more than the buffer holds
    // Slot 6 gets its text under the value name of the later slots, so the read must not find it
    // there.
    std::string reg = SlotRegistry({
        {0, "\"AppId\"=\"Microsoft.Reader_8wekyb3d8bbwe!App\""},
        // REG_EXPAND_SZ "%ProgramData%\x.lnk" is read like any other text.
        {18, "\"AppIdOrPath\"=hex(2):25,00,50,00,72,00,6f,00,67,00,72,00,61,00,6d,00,44,00,61,00,"
             "74,00,61,00,25,00,5c,00,78,00,2e,00,6c,00,6e,00,6b,00,00,00"},
        {19, "\"AppIdOrPath\"=\"" + tooLong + "\""},
        {6, "\"AppIdOrPath\"=\"wrong value name\""},
    });
    // A key of the same name under a separate parent is never read.
    reg += SvdenKey +
           "\\SquareOrDesktopTiles\\SquareOrDesktopTile2]\r\n\"AppIdOrPath\"=\"elsewhere\"\r\n";
    WriteHostFile(image.registry, reg);

    TileLayout layout;
    std::wstring problem;
    ReadRegistryLayout(layout, problem);
    EXPECT_EQ(layout.slots[0], L"Microsoft.Reader_8wekyb3d8bbwe!App");
    EXPECT_EQ(layout.slots[18], L"%ProgramData%\\x.lnk");
    // The over-long value of slot 19 is not taken, so the slot stays empty rather than holding cut
    // text.
    EXPECT_EQ(layout.slots[19], L"");
    EXPECT_EQ(layout.slots[6], L"");
    // Slots whose keys exist but hold no value stay empty too.
    for (int index : {1, 2, 3, 4, 5, 7, 17, 20, 29}) {
        EXPECT_EQ(layout.slots[index], L"") << index;
    }
}

// MakeTestImage writes no registry file, so the store is absent; the read must leave a slot that
// was set before untouched.
TEST(RegistryStore, ReadWithoutRegistryLeavesTheLayoutAsItWas) {
    TestImage image = MakeTestImage();
    TileLayout layout;
    layout.slots[3] = L"kept";
    std::wstring problem;
    ReadRegistryLayout(layout, problem);
    EXPECT_EQ(layout.slots[3], L"kept");
}

// A slot key that is not there holds no tile and the read goes on; one that is there but cannot
// be opened may hold one, so the read stops with the log line that says which key and why (here
// the store turned unreadable after the run had checked it).
TEST(RegistryStore, ReadStopsAtAKeyThatCannotBeOpened) {
    struct Case {
        const char* name;
        bool storeSpoiled;
        bool read;
        const char* logged; // the start of the problem's line, or nullptr for none
    };
    const Case cases[] = {
        {"a slot key missing", false, true, nullptr},
        {"the store spoiled after its check", true, false,
         "Read registry failed:[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
         "Explorer\\SVDEn\\WideTiles\\WideTile1]: "},
    };
    // Each case has its own image where slot 10's key is missing and slot 2 holds a tile.
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        WriteHostFile(image.registry, SlotRegistry({{2, "\"AppId\"=\"Kept.App!App\""}}, 10));
        std::wstring problem;
        // The store must pass its check first, so the failing case shows a store spoiled after the
        // check, not one refused up front.
        ASSERT_TRUE(CheckRegistryStore(problem)) << c.name;
        if (c.storeSpoiled) {
            WriteHostFile(image.registry, "this is not a registry export\r\n");
        }
        TileLayout layout;
        // The check may have left text in problem; clearing it makes any line come from the read
        // alone.
        problem.clear();
        EXPECT_EQ(ReadRegistryLayout(layout, problem), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(layout.slots[2], L"Kept.App!App") << c.name;
        }
        std::string line = Utf8FromWide(problem);
        if (c.logged != nullptr) {
            // rfind with position 0 tests that the line starts with the expected text.
            EXPECT_EQ(line.rfind(c.logged, 0), 0u) << c.name << "\n" << line;
            EXPECT_NE(line.find("; nothing was changed."), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(line, "") << c.name;
        }
    }
}

// Slot 0 starts as REG_EXPAND_SZ beside an unrelated DWORD value, and slot 7 holds text the layout
// leaves free.
TEST(RegistryStore, WriteSetsFilledSlotsAsStringsAndDeletesFreeOnes) {
    TestImage image = MakeTestImage();
    std::string reg = SlotRegistry({
        {0, "\"AppId\"=hex(2):41,00,00,00\r\n\"Other\"=dword:0000002a"},
        {7, "\"AppId\"=\"old\""},
    });
    WriteHostFile(image.registry, reg);

    TileLayout layout;
    layout.slots[0] = L"First";
    // A non-ASCII character checks that the text survives the round trip through UTF-16 unchanged.
    layout.slots[20] = L"C:\\Users\\Public\\Desktop\\Caf\u00e9.lnk";
    EXPECT_TRUE(WroteEverySlot(WriteRegistrySlots(RealImageChanges(), layout)));

    EXPECT_EQ(SlotValue(0), std::make_pair(RegistryTypeString, std::wstring(L"First")));
    EXPECT_EQ(SlotValue(20),
              std::make_pair(RegistryTypeString,
                             std::wstring(L"C:\\Users\\Public\\Desktop\\Caf\u00e9.lnk")));
    // Slot 7's value is deleted because its slot is empty in the layout.
    EXPECT_EQ(SlotValue(7).first, RegistryTypeNone);
    // Other values of a slot key are left alone.
    RegistryKey key;
    ASSERT_TRUE(OpenRegistryKey(SlotKeyPath(0), key));
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Reading the DWORD back with its type shows the write touched only the slot's value name.
    EXPECT_TRUE(QueryRegistryValue(key, L"Other", 520, type, data));
    EXPECT_EQ(type, RegistryTypeDword);
    CloseRegistryKey(key);
}

TEST(RegistryStore, WriteFailsForAMissingKeyButGoesOnAndCreatesNothing) {
    TestImage image = MakeTestImage();
    WriteHostFile(image.registry, SlotRegistry({}, 10));
    TileLayout layout;
    layout.slots[10] = L"lost";
    layout.slots[29] = L"last";
    EXPECT_FALSE(WroteEverySlot(WriteRegistrySlots(RealImageChanges(), layout)));
    // The write did not create slot 10's key, yet it went on and set slot 29, the last one.
    EXPECT_EQ(SlotValue(10).second, L"<no key>");
    EXPECT_EQ(SlotValue(29).second, L"last");
}

TEST(RegistryStore, WriteTellsMissingKeysApartFromSlotsThatFailed) {
    // The store as it stands before the write, and what the write of a layout that fills slot 0
    // and leaves the others free makes of it.
    enum class Store { Slots, SlotsReadOnly, SlotsWithoutKey10, Broken, Missing, Folder };
    struct Case {
        const char* name;
        Store store;
        std::map<int, std::string> values; // slot values in the store before the write
        int missingKeys;
        int failedSlots;
        std::string firstFailure; // the line of the first slot not written, after the SVDEn key
    };
    const std::string first = "\"AppId\"=\"First\"";
    const std::string stale = "\"AppIdOrPath\"=\"C:\\\\stale.lnk\"";
    // The bare SVDEn path plus a separator, so each expected line reads "[" + svden + subkey.
    const std::string svden = SvdenKey.substr(1) + "\\";
    const Case cases[] = {
        {"written in full", Store::Slots, {{0, first}, {20, stale}}, 0, 0, ""},
        // Setting slot 0 changes nothing; only deleting the stale value must write the file.
        {"read-only, a value to delete",
         Store::SlotsReadOnly,
         {{0, first}, {20, stale}},
         0,
         1,
         "RegDeleteValue failed; key = [" + svden +
             "SquareTiles\\SquareOrDesktopTile3], value = AppIdOrPath: access denied"},
        {"read-only, a value to set",
         Store::SlotsReadOnly,
         {},
         0,
         1,
         "RegSetValueEx failed; key = [" + svden +
             "WideTiles\\WideTile1], value = AppId: access denied"},
        {"read-only, nothing to change", Store::SlotsReadOnly, {{0, first}}, 0, 0, ""},
        {"a slot key missing",
         Store::SlotsWithoutKey10,
         {{0, first}},
         1,
         0,
         "RegOpenKeyEx failed; key = [" + svden + "SquareTiles\\SquareTile5]: not found"},
        {"unreadable store",
         Store::Broken,
         {},
         0,
         SlotCount,
         "RegOpenKeyEx failed; key = [" + svden + "WideTiles\\WideTile1]: the data cannot be read"},
        {"no store",
         Store::Missing,
         {},
         SlotCount,
         0,
         "RegOpenKeyEx failed; key = [" + svden + "WideTiles\\WideTile1]: not found"},
        {"a folder for a store",
         Store::Folder,
         {},
         0,
         SlotCount,
         "RegOpenKeyEx failed; key = [" + svden + "WideTiles\\WideTile1]: access denied"},
    };
    // Every case starts from its own image and deletes it at the end, so no state carries over.
    for (const Case& c : cases) {
        TestImage image = MakeTestImage();
        switch (c.store) {
        case Store::Slots:
        case Store::SlotsReadOnly:
            WriteHostFile(image.registry, SlotRegistry(c.values));
            break;
        case Store::SlotsWithoutKey10:
            WriteHostFile(image.registry, SlotRegistry(c.values, 10));
            break;
        case Store::Broken:
            // A header line that is not an export header, ahead of a complete slot export, makes
            // every slot fail as unreadable rather than count as missing.
            WriteHostFile(image.registry, "Tiles of the image, version 3\r\n" + SlotRegistry({}));
            break;
        // No file is written, so every slot key counts as missing.
        case Store::Missing:
            break;
        case Store::Folder:
            // A folder where the file should be is reported as access denied for every slot.
            std::filesystem::create_directories(image.registry);
            break;
        }
        // The file is written first and only then made read-only for everyone.
        if (c.store == Store::SlotsReadOnly) {
            std::filesystem::permissions(image.registry, std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
        }
        // Kept to show that a read-only or unreadable store is left byte for byte as it was.
        const std::string before = ReadHostFile(image.registry);
        TileLayout layout;
        layout.slots[0] = L"First";

        RegistryWriteOutcome outcome = WriteRegistrySlots(RealImageChanges(), layout);

        EXPECT_EQ(outcome.missingKeys, c.missingKeys) << c.name;
        EXPECT_EQ(outcome.failedSlots, c.failedSlots) << c.name;
        // Each slot not written has its line, which names the key and the reason.
        ASSERT_EQ(outcome.failures.size(), std::size_t(c.missingKeys + c.failedSlots)) << c.name;
        if (!outcome.failures.empty()) {
            EXPECT_EQ(Utf8FromWide(outcome.failures[0]), c.firstFailure) << c.name;
        }
        if (c.store == Store::SlotsReadOnly || c.store == Store::Broken) {
            EXPECT_EQ(ReadHostFile(image.registry), before) << c.name;
        }
        // Only a layout written in full counts as written.
        EXPECT_EQ(WroteEverySlot(outcome), c.missingKeys == 0 && c.failedSlots == 0) << c.name;
        std::filesystem::remove_all(image.root);
    }
}

TEST(RegistryStore, WriteRefusesATextLongerThanTheValueBuffer) {
    TestImage image = MakeTestImage();
    WriteHostFile(image.registry, SlotRegistry({{1, "\"AppId\"=\"before\""}}));
    TileLayout layout;
    // 260 characters is one more than the 259 a slot value may hold.
    layout.slots[1] = std::wstring(260, L'x');
    RegistryWriteOutcome outcome = WriteRegistrySlots(RealImageChanges(), layout);
    EXPECT_FALSE(WroteEverySlot(outcome));
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(Utf8FromWide(outcome.failures[0]),
              "Skipped key [" + SvdenKey.substr(1) +
                  "\\WideTiles\\WideTile2]: a slot value may hold at most 259 characters");
    // The refused slot keeps the value it had before the write.
    EXPECT_EQ(SlotValue(1).second, L"before");
}
