// The registry stand-in on a regf hive standing for HKEY_LOCAL_MACHINE\SOFTWARE, and what both
// store formats share: one atomic save when the registry work is done. Damaged hives are in
// registry_store_check_test.cpp. Hives are made by the tests' own helper and read back with
// hivexregedit.
#include "hive_fixture.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A .reg export with one value of each type the cases cover, a value with a non-ASCII name and
// data, and three subkeys written here as Zeta, alpha and then the non-ASCII one. Each value line
// matches the TypeCases entry of the same name, which may differ only in letter case.
const std::string TypesReg = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types]\r\n"
                             "@=\"default\"\r\n"
                             "\"Text\"=\"C:\\\\Users\\\\Public\"\r\n"
                             "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                             "\"Binary\"=hex:01,ff,00\r\n"
                             "\"Empty\"=hex:\r\n"
                             "\"Number\"=dword:0000002a\r\n"
                             "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                             "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
                             "\"Nothing\"=hex(0):\r\n"
                             "\"Odd\"=hex(20001):ab\r\n"
                             "\"Gr\xC3\xB6\xC3\x9F"
                             "e \xCE\xA9\"=\"Caf\xC3\xA9 \xE6\xBC\xA2\"\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types\\Zeta]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types\\alpha]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types\\K\xC3\xA8y \xE6\xBC\xA2]\r\n"
                             "\"AppId\"=\"x\"\r\n";

// One value as QueryRegistryValue should return it: the name to look it up by, the numeric type,
// and the exact data bytes.
struct ValueCase {
    std::wstring name;
    std::uint32_t type;
    Bytes data;
};

// The true argument must add the two-byte terminator the .reg data carries. For example, L"%A%"
// gives 8 bytes, the same as the Path line's hex(2) data.
Bytes Sz(const std::wstring& text) {
    return Utf16LeFromWide(text, true);
}

// Copies the bytes into a string, because ExportedValueLine takes its data as a string.
std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Several names differ from the .reg only in case (TEXT, path), so lookups must ignore case while
// type and bytes match exactly. The order matters: indexes 6 and 7 (List, Big) are used again in
// the export check.
const std::vector<ValueCase>& TypeCases() {
    static const std::vector<ValueCase> cases = {
        {L"", RegistryTypeString, Sz(L"default")},
        {L"TEXT", RegistryTypeString, Sz(L"C:\\Users\\Public")},
        {L"path", RegistryTypeExpandString, Sz(L"%A%")},
        {L"Binary", RegistryTypeBinary, {0x01, 0xFF, 0x00}},
        {L"Empty", RegistryTypeBinary, {}},
        {L"Number", RegistryTypeDword, {0x2A, 0, 0, 0}},
        {L"List", RegistryTypeMultiString, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
        {L"Big", RegistryTypeQword, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {L"Nothing", RegistryTypeNone, {}},
        {L"Odd", 0x20001, {0xAB}},
        {L"gR\u00F6\u00DFE \u03A9", RegistryTypeString, Sz(L"Caf\u00E9 \u6F22")},
    };
    return cases;
}

// Each test gets a fresh image whose store is a regf hive built from TypesReg. The whole folder is
// removed afterwards, so changes never carry into the next test.
class RegistryHive : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        WriteHiveFromReg(image.registry, TypesReg);
    }
    void TearDown() override { fs::remove_all(image.root); }

    TestImage image;
};

TEST_F(RegistryHive, EveryValueTypeIsReadWithItsTypeAndBytes) {
    // Both the other letter case and the trailing backslash still open the key.
    RegistryKey key = OpenTestKey(L"software\\TYPES\\");
    for (const ValueCase& c : TypeCases()) {
        // 99 is not any type in the cases, so a query that left the type untouched would fail the
        // check.
        std::uint32_t type = 99;
        Bytes data;
        // 520 is the most data bytes the caller accepts, and every case is smaller.
        EXPECT_TRUE(QueryRegistryValue(key, c.name, 520, type, data)) << Utf8FromWide(c.name);
        EXPECT_EQ(type, c.type) << Utf8FromWide(c.name);
        EXPECT_EQ(data, c.data) << Utf8FromWide(c.name);
    }
    std::uint32_t type = 0;
    Bytes data;
    // Path's data is 8 bytes, one more than the limit of 7, so the query fails with TooLong rather
    // than cutting the data short.
    EXPECT_FALSE(QueryRegistryValue(key, L"Path", 7, type, data));
    EXPECT_EQ(LastPlatformError(), PlatformError::TooLong);
    EXPECT_FALSE(QueryRegistryValue(key, L"Missing", 520, type, data));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    CloseRegistryKey(key);
}

TEST_F(RegistryHive, KeysBelowSoftwareOnlyInTheHivesOrder) {
    using Names = std::vector<std::wstring>;
    // The store stands for SOFTWARE alone, so the root lists only that one key.
    EXPECT_EQ(SubKeyNames(L""), Names{L"SOFTWARE"});
    EXPECT_EQ(SubKeyNames(L"SOFTWARE"), Names{L"Types"});
    // The hive returns alpha, then the non-ASCII key, then Zeta, not the .reg order of Zeta first.
    // The lowercase path still finds Types.
    EXPECT_EQ(SubKeyNames(L"Software\\types"), (Names{L"alpha", L"K\u00E8y \u6F22", L"Zeta"}));
    // A capital Y still finds the key, because ASCII case is ignored.
    EXPECT_EQ(SubKeyNames(L"SOFTWARE\\Types\\K\u00E8Y \u6F22"), Names{});
    RegistryKey key;
    // A capital È does not match è, unlike the ASCII letters above. A leading backslash and keys
    // outside SOFTWARE are also NotFound.
    for (const wchar_t* path : {L"SYSTEM", L"SYSTEM\\Types", L"SOFTWARE\\Missing",
                                L"SOFTWARE\\Types\\K\u00C8y \u6F22", L"\\SOFTWARE"}) {
        EXPECT_FALSE(OpenRegistryKey(path, key)) << Utf8FromWide(path);
        EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    }
    // HKEY_LOCAL_MACHINE itself is not in the hive: it takes no value.
    key = OpenTestKey(L"");
    EXPECT_FALSE(SetRegistryValue(key, L"V", RegistryTypeDword, {1, 0, 0, 0}));
    CloseRegistryKey(key);
}

TEST_F(RegistryHive, ChangesKeepNamesTypesAndBytesAndReachTheFileOnceDone) {
    const std::string before = ReadHostFile(image.registry);
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Types");
    // Set again as they are, the values change nothing; set anew, each keeps its spelling.
    for (const ValueCase& c : TypeCases()) {
        // Each case is written with its own spelling and the data the hive already holds.
        EXPECT_TRUE(SetRegistryValue(key, c.name, c.type, c.data));
    }
    // FinishRegistryWork is where the file would be written. Since no value differs, the bytes
    // stay equal to before.
    EXPECT_TRUE(FinishRegistryWork());
    EXPECT_EQ(ReadHostFile(image.registry), before);

    // TEXT changes its type and data, but the stored name keeps the spelling Text, as the export
    // below shows.
    EXPECT_TRUE(SetRegistryValue(key, L"TEXT", RegistryTypeExpandString, Sz(L"%B%")));
    EXPECT_TRUE(SetRegistryValue(key, L"N\u00E9u \u6F22", RegistryTypeString, Sz(L"\u00C4")));
    EXPECT_TRUE(SetRegistryValue(key, L"Large", RegistryTypeBinary, Bytes(20000, 0x5A)));
    // The lowercase name removes Number. The second delete finds nothing and sets NotFound.
    EXPECT_TRUE(DeleteRegistryValue(key, L"number"));
    EXPECT_FALSE(DeleteRegistryValue(key, L"number"));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    std::uint32_t type = 0;
    Bytes data;
    // The read comes from memory and already sees the change, while the file still holds the old
    // bytes.
    EXPECT_TRUE(QueryRegistryValue(key, L"text", 520, type, data));
    EXPECT_EQ(data, Sz(L"%B%"));
    EXPECT_EQ(ReadHostFile(image.registry), before); // nothing written yet
    CloseRegistryKey(key);
    // ASSERT, because the export check below is meaningless if the save failed.
    ASSERT_TRUE(FinishRegistryWork());

    std::string exported = ExportHive(image.registry);
    ASSERT_FALSE(exported.empty());
    std::vector<std::string> expected = {
        ExportedValueLine("", 1, Text(Sz(L"default"))),
        ExportedValueLine("Text", 2, Text(Sz(L"%B%"))),
        ExportedValueLine("Path", 2, Text(Sz(L"%A%"))),
        ExportedValueLine("Binary", 3, std::string("\x01\xFF\x00", 3)),
        ExportedValueLine("Empty", 3, ""),
        ExportedValueLine("List", 7, Text(TypeCases()[6].data)),
        ExportedValueLine("Big", 11, Text(TypeCases()[7].data)),
        ExportedValueLine("Nothing", 0, ""),
        ExportedValueLine("Odd", 0x20001, "\xAB"),
        ExportedValueLine("Gr\xC3\xB6\xC3\x9F"
                          "e \xCE\xA9",
                          1, Text(Sz(L"Caf\u00E9 \u6F22"))),
        ExportedValueLine("N\xC3\xA9u \xE6\xBC\xA2", 1, Text(Sz(L"\u00C4"))),
        ExportedValueLine("Large", 3, std::string(20000, 'Z')),
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types\\K\xC3\xA8y \xE6\xBC\xA2]\n\"AppId\"=" +
            ExportedValueLine("", 1, Text(Sz(L"x"))).substr(2),
    };
    for (const std::string& line : expected) {
        // Appending a newline makes each expected line match only as a whole line. The message is
        // cut to 80 characters because the Large line is very long.
        EXPECT_NE(exported.find(line + "\n"), std::string::npos) << line.substr(0, 80);
    }
    EXPECT_EQ(exported.find("\"Number\""), std::string::npos);
    // The rename of TEXT would have shown up here as a second spelling.
    EXPECT_EQ(exported.find("\"TEXT\""), std::string::npos);
    // The model and the file agree after the save: the store is not read again.
    key = OpenTestKey(L"SOFTWARE\\Types");
    // A limit equal to the data size (20,000) is accepted.
    EXPECT_TRUE(QueryRegistryValue(key, L"Large", 20000, type, data));
    EXPECT_EQ(data.size(), 20000u);
    CloseRegistryKey(key);
}

// What both store formats share: the save is atomic, keeps the file's permissions, and when it
// fails leaves the store as it was, in the file and for the calls that follow.
struct StoreCase {
    const char* name;
    // True builds the store as a regf hive, false writes the same text as a plain .reg file.
    bool hive;
};

class RegistrySave : public ::testing::TestWithParam<StoreCase> {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        // The store holds one value, AppId "a", which the tests change and read back.
        const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n\"AppId\"=\"a\"\r\n";
        if (GetParam().hive) {
            WriteHiveFromReg(image.registry, reg);
        } else {
            WriteHostFile(image.registry, reg);
        }
    }
    void TearDown() override { fs::remove_all(image.root); }

    // Uses EXPECT rather than ASSERT because the function returns a value.
    Bytes AppId() {
        RegistryKey key;
        EXPECT_TRUE(OpenRegistryKey(L"SOFTWARE\\Tiles", key));
        std::uint32_t type = 0;
        Bytes data;
        EXPECT_TRUE(QueryRegistryValue(key, L"AppId", 520, type, data));
        CloseRegistryKey(key);
        return data;
    }

    void SetAppId(const std::wstring& text) {
        RegistryKey key;
        ASSERT_TRUE(OpenRegistryKey(L"SOFTWARE\\Tiles", key));
        EXPECT_TRUE(SetRegistryValue(key, L"AppId", RegistryTypeString, Sz(text)));
        CloseRegistryKey(key);
    }

    // Sorted names of everything in the image folder, used to show that no temporary file was left
    // behind.
    std::vector<std::string> FolderNames() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(image.root)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TestImage image;
};

TEST_P(RegistrySave, OneAtomicSaveKeepsPermissions) {
    // The unusual mode 0640 is set first, so the check after the save shows it carried over to the
    // new file.
    chmod(image.registry.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(stat(image.registry.c_str(), &before), 0);
    const std::string old = ReadHostFile(image.registry);
    SetAppId(L"b");
    SetAppId(L"c");
    // Two changes are made and still nothing is written before FinishRegistryWork.
    EXPECT_EQ(ReadHostFile(image.registry), old);
    ASSERT_TRUE(FinishRegistryWork());
    struct stat after;
    ASSERT_EQ(stat(image.registry.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file renamed over the old one
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Only the store and Tools remain, so the save's new file was renamed rather than left beside
    // the store.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"HKLM.reg", "Tools"}));
    EXPECT_TRUE(FinishRegistryWork()); // nothing more to save: the file stays
    struct stat again;
    ASSERT_EQ(stat(image.registry.c_str(), &again), 0);
    // The same inode shows that the second finish did not rewrite the file.
    EXPECT_EQ(again.st_ino, after.st_ino);
    // Each format is read back its own way: the hive through its export, the .reg as text.
    if (GetParam().hive) {
        EXPECT_NE(ExportHive(image.registry).find(ExportedValueLine("AppId", 1, Text(Sz(L"c")))),
                  std::string::npos);
    } else {
        EXPECT_NE(ReadHostFile(image.registry).find("\"AppId\"=\"c\""), std::string::npos);
    }
}

TEST_P(RegistrySave, FailedSaveLeavesTheStoreAsItWas) {
    const std::string old = ReadHostFile(image.registry);
    SetAppId(L"b");
    chmod(image.registry.c_str(), 0444); // the file turned read-only before the save
    // The save fails with AccessDenied and leaves no trace, either in the file or in the folder.
    EXPECT_FALSE(FinishRegistryWork());
    EXPECT_EQ(LastPlatformError(), PlatformError::AccessDenied);
    EXPECT_EQ(ReadHostFile(image.registry), old);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"HKLM.reg", "Tools"}));
    EXPECT_EQ(AppId(), Sz(L"a")); // the change is gone from memory as well
    // After the failed save nothing is pending, so finishing again succeeds.
    EXPECT_TRUE(FinishRegistryWork());

    // A read-only store refuses changes at once.
    RegistryKey key;
    ASSERT_TRUE(OpenRegistryKey(L"SOFTWARE\\Tiles", key));
    // The file is still read-only, so a change is refused when made, not only at the save.
    EXPECT_FALSE(SetRegistryValue(key, L"AppId", RegistryTypeString, Sz(L"c")));
    EXPECT_EQ(LastPlatformError(), PlatformError::AccessDenied);
    EXPECT_FALSE(DeleteRegistryValue(key, L"AppId"));
    CloseRegistryKey(key);
    // None of the refused calls reached the file.
    EXPECT_EQ(ReadHostFile(image.registry), old);
}

// Every RegistrySave test runs once per store format, with RegFile or Hive as the test name
// suffix.
INSTANTIATE_TEST_SUITE_P(BothFormats, RegistrySave,
                         ::testing::Values(StoreCase{"RegFile", false}, StoreCase{"Hive", true}),
                         [](const ::testing::TestParamInfo<StoreCase>& store) {
                             return std::string(store.param.name);
                         });

} // namespace
