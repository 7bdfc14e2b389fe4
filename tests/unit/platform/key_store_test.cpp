// Each registry store alone, the .reg file and the regf hive, on one table of cases: reading,
// setting, deleting, enumerating, saving, and a damaged file. The stores are opened directly,
// without the registry calls around them; a saved hive is read back with hivexregedit.
#include "hive_fixture.h"
#include "platform/platform.h"
#include "platform/posix/hive_file_store.h"
#include "platform/posix/key_store.h"
#include "platform/posix/reg_file_store.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Picks which store the fixture writes and opens; both formats are built from the same StoreReg
// text, so every row of a test must hold for each.
enum class Format { RegFile, Hive };

// Test content: Tiles holds a string AppId and a dword Count, First is an empty subkey, and Second
// holds one hex(2) value that the reads below expect back as Sz(L"C:\\x") with type
// RegistryTypeExpandString.
const std::string StoreReg = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n"
                             "\"AppId\"=\"Old.App!App\"\r\n"
                             "\"Count\"=dword:0000002a\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles\\First]\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles\\Second]\r\n"
                             "\"AppIdOrPath\"=hex(2):43,00,3a,00,5c,00,78,00,00,00\r\n";

// Spelled in upper case while StoreReg writes "Tiles", so every lookup through these names
// exercises case-insensitive key matching.
const std::wstring Tiles = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\TILES";
const std::wstring Second = Tiles + L"\\SECOND";

// Builds string data as the stores are expected to return it, so Query results and Holds can be
// compared byte for byte.
Bytes Sz(const std::wstring& text) {
    return Utf16LeFromWide(text, true);
}

class KeyStores : public ::testing::TestWithParam<Format> {
  protected:
    // Each test gets a fresh image folder and a store file named "store"; for Hive the same .reg
    // text is turned into a regf file first, so both formats start with the same keys and values.
    void SetUp() override {
        image = MakeTestImage();
        path = ImagePath(image, "store");
        if (GetParam() == Format::Hive) {
            WriteHiveFromReg(path, StoreReg);
        } else {
            WriteHostFile(path, StoreReg);
        }
    }
    // Removes the whole image, including anything a test saved into the store file.
    void TearDown() override { std::filesystem::remove_all(image.root); }

    // The store is null when opening fails; the tests then read unreadable and readFailed to tell
    // a damaged file from a missing one.
    StoreOpening Open() {
        return GetParam() == Format::Hive ? OpenHiveFileStore(path) : OpenRegFileStore(path);
    }

    TestImage image;
    std::string path;
};

TEST_P(KeyStores, ReadsKeysSubkeysAndValuesIgnoringLetterCase) {
    StoreOpening opening = Open();
    // On failure the store's own reason is printed.
    ASSERT_NE(opening.store, nullptr) << Utf8FromWide(opening.unreadable);
    KeyStore& store = *opening.store;
    EXPECT_TRUE(store.HasKey(L"HKEY_LOCAL_MACHINE"));
    EXPECT_TRUE(store.HasKey(L"HKEY_LOCAL_MACHINE\\SOFTWARE"));
    EXPECT_TRUE(store.HasKey(Second));
    EXPECT_FALSE(store.HasKey(Tiles + L"\\THIRD"));

    std::wstring name;
    // Subkeys are enumerated by index and come back in their file spelling ("First", not "FIRST");
    // index 2 is one past the last and must fail with NotFound.
    ASSERT_TRUE(store.SubKey(Tiles, 0, name));
    EXPECT_EQ(name, L"First");
    ASSERT_TRUE(store.SubKey(Tiles, 1, name));
    EXPECT_EQ(name, L"Second");
    EXPECT_FALSE(store.SubKey(Tiles, 2, name));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);

    // One Query case: maxBytes is the caller's limit, and when found is false only error is
    // checked, not type or data.
    struct Read {
        std::wstring key;
        std::wstring name;
        std::size_t maxBytes;
        bool found;
        PlatformError error;
        std::uint32_t type;
        Bytes data;
    };
    // "appid" finds AppId despite its case; a limit of 4 is below the ten bytes Second's value
    // holds, so it fails with TooLong; the last row asks the root for a value only Tiles holds and
    // must get NotFound.
    const Read reads[] = {
        {Tiles, L"appid", 520, true, PlatformError::None, RegistryTypeString, Sz(L"Old.App!App")},
        {Tiles, L"Count", 520, true, PlatformError::None, RegistryTypeDword, {0x2A, 0, 0, 0}},
        {Second, L"AppIdOrPath", 520, true, PlatformError::None, RegistryTypeExpandString,
         Sz(L"C:\\x")},
        {Second, L"AppIdOrPath", 4, false, PlatformError::TooLong, 0, {}},
        {Tiles, L"Missing", 520, false, PlatformError::NotFound, 0, {}},
        {L"HKEY_LOCAL_MACHINE", L"AppId", 520, false, PlatformError::NotFound, 0, {}},
    };
    for (const Read& r : reads) {
        std::uint32_t type = 0;
        Bytes data;
        const std::string shown = Utf8FromWide(r.key + L" " + r.name);
        // ASSERT ends the loop at the first row whose found flag is wrong, since the checks after
        // it would be meaningless.
        ASSERT_EQ(store.Query(r.key, r.name, r.maxBytes, type, data), r.found) << shown;
        if (r.found) {
            EXPECT_EQ(type, r.type) << shown;
            EXPECT_EQ(data, r.data) << shown;
        } else {
            EXPECT_EQ(LastPlatformError(), r.error) << shown;
        }
    }
    // Holds ignores the case of the value name but not the type: the same bytes under
    // RegistryTypeExpandString do not match.
    EXPECT_TRUE(store.Holds(Tiles, L"APPID", RegistryTypeString, Sz(L"Old.App!App")));
    EXPECT_FALSE(store.Holds(Tiles, L"AppId", RegistryTypeExpandString, Sz(L"Old.App!App")));
}

TEST_P(KeyStores, SetsAndDeletesInMemoryUntilSavedThenTheFileHoldsThem) {
    // Snapshot of the file, used to prove that changes stay in memory until Save.
    const std::string before = ReadHostFile(path);
    {
        StoreOpening opening = Open();
        ASSERT_NE(opening.store, nullptr);
        KeyStore& store = *opening.store;
        // Overwrites AppId under a different spelling; the export check at the end expects "AppId"
        // to survive in the file.
        EXPECT_TRUE(store.Set(Tiles, L"APPID", RegistryTypeString, Sz(L"New.App!App")));
        EXPECT_TRUE(
            store.Set(Tiles + L"\\FIRST", L"AppIdOrPath", RegistryTypeString, Sz(L"C:\\New.lnk")));
        // Deleting ignores case; the second delete of the same value and a delete of an absent
        // name both fail with NotFound.
        EXPECT_TRUE(store.Delete(Tiles, L"count"));
        EXPECT_FALSE(store.Delete(Tiles, L"Count"));
        EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
        EXPECT_FALSE(store.Delete(Second, L"Missing"));
        EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
        EXPECT_TRUE(store.Holds(Tiles, L"AppId", RegistryTypeString, Sz(L"New.App!App")));
        EXPECT_EQ(ReadHostFile(path), before); // nothing reaches the file before the save
        // The block ends after Save, so the store is destroyed before the file is opened again.
        ASSERT_TRUE(store.Save(path));
    }
    // Read again from the saved file: the changes, the name's spelling kept, the rest as it was.
    StoreOpening again = Open();
    ASSERT_NE(again.store, nullptr);
    std::uint32_t type = 0;
    Bytes data;
    ASSERT_TRUE(again.store->Query(Tiles, L"AppId", 520, type, data));
    EXPECT_EQ(data, Sz(L"New.App!App"));
    ASSERT_TRUE(again.store->Query(Tiles + L"\\FIRST", L"AppIdOrPath", 520, type, data));
    EXPECT_EQ(data, Sz(L"C:\\New.lnk"));
    // The deleted value stays gone after the round trip.
    EXPECT_FALSE(again.store->Query(Tiles, L"Count", 520, type, data));
    ASSERT_TRUE(again.store->Query(Second, L"AppIdOrPath", 520, type, data));
    // A value the test never touched keeps its expand-string type through the save.
    EXPECT_EQ(type, RegistryTypeExpandString);
    // A hive is binary, so it is exported to .reg text first; then one text search covers both
    // formats.
    const std::string saved = GetParam() == Format::Hive ? ExportHive(path) : ReadHostFile(path);
    EXPECT_NE(saved.find("\"AppId\""), std::string::npos) << saved;
}

// Opening a damaged file must fail with an explanation and leave the bytes on disk unchanged.
TEST_P(KeyStores, ADamagedFileIsRefusedWithItsLineAndLeftAsItIs) {
    std::string bytes = ReadHostFile(path);
    if (GetParam() == Format::Hive) {
        bytes[4] = static_cast<char>(bytes[4] ^ 0x5A); // the base block's checksum no longer holds
    } else {
        // A first line that is not the .reg header makes the text file unreadable.
        bytes = "Tiles of the image, version 3\r\n" + bytes;
    }
    WriteHostFile(path, bytes);
    StoreOpening opening = Open();
    EXPECT_EQ(opening.store, nullptr);
    // readFailed stays false for a file that was read but could not be parsed; it is true only for
    // the missing file below.
    EXPECT_FALSE(opening.readFailed);
    const std::string line = Utf8FromWide(opening.unreadable);
    EXPECT_NE(line.find(": it is left as it is and nothing is changed; "), std::string::npos)
        << line;
    // Opening must not rewrite or repair the file it refuses.
    EXPECT_EQ(ReadHostFile(path), bytes);

    std::filesystem::remove(path);
    StoreOpening missing = Open();
    EXPECT_EQ(missing.store, nullptr);
    EXPECT_TRUE(missing.readFailed);
}

// Gives the instances readable names, "Hive" and "RegFile", instead of numeric suffixes.
INSTANTIATE_TEST_SUITE_P(EachStore, KeyStores, ::testing::Values(Format::RegFile, Format::Hive),
                         [](const ::testing::TestParamInfo<Format>& format) {
                             return format.param == Format::Hive ? std::string("Hive")
                                                                 : std::string("RegFile");
                         });

} // namespace
