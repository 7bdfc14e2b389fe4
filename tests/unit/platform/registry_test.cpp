// The registry stand-in: a .reg file read, queried, changed and written back.
#include "platform/platform.h"
#include "platform/posix/registry_file.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A UTF-16 export holding one value of each type the tests check, in the exact form the writer
// produces, so a rewrite can be compared byte for byte: a string with escaped backslashes and
// quotes, string data given as hex(1), an expandable string wrapped over two lines by a trailing
// backslash, empty binary and hex(0) data, a name with escapes, and a second key whose comment
// line must survive.
const wchar_t* const TypesFile =
    L"Windows Registry Editor Version 5.00\r\n"
    L"\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types]\r\n"
    L"@=\"default\"\r\n"
    L"\"Text\"=\"C:\\\\Users\\\\Public \\\"quoted\\\"\"\r\n"
    L"\"Sz As Hex\"=hex(1):41,00,00,00,42,00,00,00\r\n"
    L"\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\r\n"
    L"  00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,00,00\r\n"
    L"\"Binary\"=hex:01,ff,00\r\n"
    L"\"Empty\"=hex:\r\n"
    L"\"Number\"=dword:0000002a\r\n"
    L"\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    L"\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
    L"\"Nothing\"=hex(0):\r\n"
    L"\"Odd \\\\ \\\"name\\\"\"=\"x\"\r\n"
    L"\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
    L"; kept where it stands\r\n"
    L"\"AppId\"=\"Other App\"\r\n"
    L"\r\n";

// One expected value: the name as it is looked up, which may differ in case from the file, and the
// type and raw bytes a query must return.
struct ValueCase {
    const wchar_t* name;
    std::uint32_t type;
    Bytes data;
};

// Builds the bytes of a UTF-16LE .reg file: the FF FE byte order mark, then the text with no
// terminating null.
std::string Utf16File(const std::wstring& text) {
    Bytes units = Utf16LeFromWide(text, false);
    return "\xFF\xFE" + std::string(units.begin(), units.end());
}

// String data as a query returns it: UTF-16LE with its terminating null, so Sz(L"default") is 7
// characters plus the null, 16 bytes.
Bytes Sz(const std::wstring& text) {
    return Utf16LeFromWide(text, true);
}

// Each test gets a fresh image folder in SetUp, and TearDown deletes it together with whatever
// registry file the test wrote there.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override { image = MakeTestImage(); }
    void TearDown() override { fs::remove_all(image.root); }

    TestImage image;
};

TEST_F(Registry, EveryValueTypeKeepsItsTypeAndBytes) {
    WriteHostFile(image.registry, Utf16File(TypesFile));
    // "TEXT" and the last name differ in case from the file, so value lookup must ignore case; the
    // last one is also the file's escaped name with its escapes undone.
    const ValueCase cases[] = {
        {L"", RegistryTypeString, Sz(L"default")},
        {L"TEXT", RegistryTypeString, Sz(L"C:\\Users\\Public \"quoted\"")},
        {L"Sz As Hex", RegistryTypeString, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},
        {L"Path", RegistryTypeExpandString, Sz(L"%SystemRoot%\\system32")},
        {L"Binary", RegistryTypeBinary, {0x01, 0xFF, 0x00}},
        {L"Empty", RegistryTypeBinary, {}},
        {L"Number", RegistryTypeDword, {0x2A, 0, 0, 0}},
        {L"List", RegistryTypeMultiString, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
        {L"Big", RegistryTypeQword, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {L"Nothing", RegistryTypeNone, {}},
        {L"odd \\ \"NAME\"", RegistryTypeString, Sz(L"x")},
    };
    // The key path also differs in case from the file's section header.
    RegistryKey key = OpenTestKey(L"software\\TYPES");
    for (const ValueCase& c : cases) {
        // Seeded with a type no case expects, so a query that leaves the type untouched fails the
        // check.
        std::uint32_t type = 99;
        Bytes data;
        // 520 is the size limit in bytes; the failure messages print the wide name through
        // fs::path.
        EXPECT_TRUE(QueryRegistryValue(key, c.name, 520, type, data)) << fs::path(c.name);
        EXPECT_EQ(type, c.type) << fs::path(c.name);
        EXPECT_EQ(data, c.data) << fs::path(c.name);
    }

    // Written back after a change, every value comes out in its form of before, and set again
    // with its own type and bytes, none changes the file.
    RegistryKey other = OpenTestKey(L"SOFTWARE\\Other\\");
    EXPECT_TRUE(SetRegistryValue(other, L"AppId", RegistryTypeString, Sz(L"changed")));
    // The change waits in memory until the registry work is done.
    EXPECT_EQ(ReadHostFile(image.registry), Utf16File(TypesFile));
    // Only here does the change reach the file; afterwards the file equals the original with just
    // that one string replaced, so the comment line, the blank lines, the wrapped hex(2) data and
    // every escape stay as they were.
    ASSERT_TRUE(FinishRegistryWork());
    std::wstring expected = TypesFile;
    // 9 is the length of "Other App"; the rest of the expected text, CRLF line ends included, is
    // the original.
    expected.replace(expected.find(L"Other App"), 9, L"changed");
    EXPECT_EQ(ReadHostFile(image.registry), Utf16File(expected));
    // Setting every value again with the type and bytes the query returned must write nothing
    // different, so each value keeps its earlier form, e.g. "Sz As Hex" stays hex(1) instead of
    // becoming a quoted string.
    for (const ValueCase& c : cases) {
        EXPECT_TRUE(SetRegistryValue(key, c.name, c.type, c.data));
    }
    ASSERT_TRUE(FinishRegistryWork());
    EXPECT_EQ(ReadHostFile(image.registry), Utf16File(expected));
    CloseRegistryKey(key);
    CloseRegistryKey(other);
}

// New values appear in the order they were set, and their form follows the bytes: a quoted string
// only for text ending in one null, hex(1) for an inner null or a missing end ("Embedded",
// "Unended"), hex(2) for the expandable string, dword: for four bytes but hex(4) for one.
TEST_F(Registry, ChangedValuesAreWrittenAsRegExportDoes) {
    WriteHostFile(image.registry, Utf16File(L"Windows Registry Editor Version 5.00\r\n\r\n"
                                            L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types]\r\n"
                                            L"\"Keep\"=dword:00000001\r\n\r\n"));
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Types");
    // Worked example: the bytes 2A 01 00 FF are read little-endian, giving dword:ff00012a; type
    // 0x20001 is written as hex(20001); empty binary data gives a bare "hex:".
    for (const ValueCase& c : std::vector<ValueCase>{
             {L"Text", RegistryTypeString, Sz(L"a\\b \"c\"")},
             {L"", RegistryTypeString, Sz(L"default")},
             {L"Embedded", RegistryTypeString, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},
             {L"Unended", RegistryTypeString, {0x41, 0}},
             {L"Path", RegistryTypeExpandString, Sz(L"%SystemRoot%\\system32")},
             {L"Number", RegistryTypeDword, {0x2A, 0x01, 0, 0xFF}},
             {L"Short dword", RegistryTypeDword, {0x2A}},
             {L"Big", RegistryTypeQword, {1, 2, 3, 4, 5, 6, 7, 8}},
             {L"Binary", RegistryTypeBinary, {}},
             {L"Odd", 0x20001, {0xAB}},
         }) {
        EXPECT_TRUE(SetRegistryValue(key, c.name, c.type, c.data));
    }
    // The name differs in case from "Keep", so deletion matches names ignoring case as well.
    EXPECT_TRUE(DeleteRegistryValue(key, L"KEEP"));
    CloseRegistryKey(key);
    // Changes made through a key still reach the file after the key is closed; the writer ends the
    // file with a blank line.
    ASSERT_TRUE(FinishRegistryWork());
    EXPECT_EQ(
        ReadHostFile(image.registry),
        Utf16File(
            L"Windows Registry Editor Version 5.00\r\n\r\n"
            L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Types]\r\n"
            L"\"Text\"=\"a\\\\b \\\"c\\\"\"\r\n"
            L"@=\"default\"\r\n"
            L"\"Embedded\"=hex(1):41,00,00,00,42,00,00,00\r\n"
            L"\"Unended\"=hex(1):41,00\r\n"
            L"\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\r\n"
            L"  00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,00,00\r\n"
            L"\"Number\"=dword:ff00012a\r\n"
            L"\"Short dword\"=hex(4):2a\r\n"
            L"\"Big\"=hex(b):01,02,03,04,05,06,07,08\r\n"
            L"\"Binary\"=hex:\r\n"
            L"\"Odd\"=hex(20001):ab\r\n\r\n"));
}

TEST_F(Registry, LongByteListsWrapAtTheSameColumnsAsRegExport) {
    RegistryValueEntry value;
    value.name = L"Data";
    value.type = RegistryTypeBinary;
    // 60 bytes split as 22 on the first line, 25 on the second and 13 on the last; each byte takes
    // three characters "ab,", so 11 + 66 + 1 backslash = 78 and 2 + 75 + 1 = 78.
    value.data.assign(60, 0xAB);
    std::vector<std::wstring> lines = FormatRegistryValue(value);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 78u); // "Data"=hex: and 22 bytes, then the backslash
    EXPECT_EQ(lines[1].size(), 78u); // two blanks and 25 bytes, then the backslash
    // The last line has no trailing comma or backslash: 2 blanks and 13 bytes, 40 characters.
    EXPECT_EQ(lines[2], L"  ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab");
}

TEST_F(Registry, Utf8FilesAreReadAndWrittenBackAsUtf8) {
    // Once without a byte order mark and once with the UTF-8 one; either way the file comes back
    // with the same mark and encoding, but with CRLF line ends where LF ones were read.
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        WriteHostFile(image.registry, mark + "Windows Registry Editor Version 5.00\n\n"
                                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\n"
                                             "\"AppId\"=\"Stra\xC3\x9F"
                                             "e\"\n");
        RegistryKey key = OpenTestKey(L"SOFTWARE\\Tiles");
        std::uint32_t type = 0;
        Bytes data;
        EXPECT_TRUE(QueryRegistryValue(key, L"AppId", 520, type, data));
        // The UTF-8 text of the file becomes UTF-16 string data with its terminating null.
        EXPECT_EQ(data, Sz(L"Stra\u00DFe"));
        EXPECT_TRUE(SetRegistryValue(key, L"AppIdOrPath", RegistryTypeString, Sz(L"\u00C4")));
        CloseRegistryKey(key);
        ASSERT_TRUE(FinishRegistryWork());
        EXPECT_EQ(ReadHostFile(image.registry), mark +
                                                    "Windows Registry Editor Version 5.00\r\n\r\n"
                                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n"
                                                    "\"AppId\"=\"Stra\xC3\x9F"
                                                    "e\"\r\n"
                                                    "\"AppIdOrPath\"=\"\xC3\x84\"\r\n\r\n");
    }
}

// REGEDIT4 files hold hex(2) data as one byte per character; a query widens it to UTF-16, and
// after a change the file gets the version 5.00 header, stays single-byte text without a byte
// order mark, and has the hex(2) data widened to two bytes per character.
TEST_F(Registry, Regedit4FilesHoldStringsAsSingleBytes) {
    WriteHostFile(image.registry, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
                                  "\"Path\"=hex(2):25,41,25,00\r\n\"Text\"=\"t\"\r\n");
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Old");
    std::uint32_t type = 0;
    Bytes data;
    EXPECT_TRUE(QueryRegistryValue(key, L"Path", 520, type, data));
    EXPECT_EQ(type, RegistryTypeExpandString);
    EXPECT_EQ(data, Sz(L"%A%"));
    EXPECT_TRUE(SetRegistryValue(key, L"Text", RegistryTypeString, Sz(L"u")));
    CloseRegistryKey(key);
    ASSERT_TRUE(FinishRegistryWork());
    EXPECT_EQ(ReadHostFile(image.registry),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
              "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n\"Text\"=\"u\"\r\n\r\n");
}

// Parents such as SVDEn and SquareTiles appear in no header but exist because deeper keys do;
// subkeys are listed in the order they first appear, keeping the spelling of that first
// appearance, and "squaretiles" is the same key as "SquareTiles".
TEST_F(Registry, SubkeysInFileOrderWithImpliedParents) {
    const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SVDEn\\SquareTiles\\SquareTile1]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SVDEn\\WideTiles\\WideTile1]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SVDEn\\squaretiles\\Square2]\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SVDEn\\WideTiles]\r\n"
                             "\"AppId\"=\"not a slot\"\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n";
    WriteHostFile(image.registry, file);
    using Names = std::vector<std::wstring>;
    // The HKEY_CURRENT_USER key is not part of this tree, so the root holds only SOFTWARE.
    EXPECT_EQ(SubKeyNames(L""), (Names{L"SOFTWARE"}));
    // A trailing backslash on the path is accepted; WideTiles gets its own header later but was
    // already known from WideTile1's path, so it is listed once.
    EXPECT_EQ(SubKeyNames(L"SOFTWARE\\SVDEn\\"), (Names{L"SquareTiles", L"WideTiles"}));
    EXPECT_EQ(SubKeyNames(L"software\\svden\\SQUARETILES"), (Names{L"SquareTile1", L"Square2"}));
    // A key with no deeper headers has no subkeys.
    EXPECT_EQ(SubKeyNames(L"SOFTWARE\\SVDEn\\WideTiles\\WideTile1"), Names{});

    RegistryKey key;
    EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE\\SVDEn\\Missing", key));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    // The HKEY_CURRENT_USER key cannot be opened by its path, and a path with a leading backslash
    // is refused as well.
    EXPECT_FALSE(OpenRegistryKey(L"Software\\Elsewhere", key));
    EXPECT_FALSE(OpenRegistryKey(L"\\SOFTWARE", key));

    // A value set in a key that was only implied lists the key before its first subkey.
    key = OpenTestKey(L"SOFTWARE\\SVDEN\\SquareTiles");
    // The header written for the implied key keeps the spelling first seen in the file, SVDEn, not
    // the SVDEN used to open it.
    EXPECT_TRUE(SetRegistryValue(key, L"V", RegistryTypeDword, {1, 0, 0, 0}));
    CloseRegistryKey(key);
    ASSERT_TRUE(FinishRegistryWork());
    std::string written = ReadHostFile(image.registry);
    // If the header were missing, find would return npos and this comparison would fail.
    EXPECT_LT(
        written.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\SVDEn\\SquareTiles]\r\n\"V\"=dword:00000001"),
        written.find("SquareTile1]"));
    // Giving the implied key a header of its own changes neither the order nor the spelling of the
    // subkey lists.
    EXPECT_EQ(SubKeyNames(L"SOFTWARE\\SVDEn"), (Names{L"SquareTiles", L"WideTiles"}));
    EXPECT_EQ(SubKeyNames(L"SOFTWARE\\SVDEn\\SquareTiles"), (Names{L"SquareTile1", L"Square2"}));
}

TEST_F(Registry, ValuesMissingOrTooBig) {
    WriteHostFile(image.registry, "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n"
                                  "\"Fits\"=\"" +
                                      std::string(259, 'a') + "\"\r\n\"TooBig\"=\"" +
                                      std::string(260, 'a') + "\"\r\n");
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Tiles");
    std::uint32_t type = 0;
    Bytes data;
    // 259 characters plus the null are 260 UTF-16 units, 520 bytes, exactly the limit; 260
    // characters need 522 bytes and fail with TooLong.
    EXPECT_TRUE(QueryRegistryValue(key, L"Fits", 520, type, data));
    EXPECT_EQ(data.size(), 520u);
    EXPECT_FALSE(QueryRegistryValue(key, L"TooBig", 520, type, data));
    EXPECT_EQ(LastPlatformError(), PlatformError::TooLong);
    EXPECT_FALSE(QueryRegistryValue(key, L"Missing", 520, type, data));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    EXPECT_FALSE(DeleteRegistryValue(key, L"Missing"));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    CloseRegistryKey(key);
    // Values belong to the key whose header lists them; the parent SOFTWARE sees none of its
    // subkey's values.
    key = OpenTestKey(L"SOFTWARE");
    EXPECT_FALSE(QueryRegistryValue(key, L"Fits", 520, type, data));
    EXPECT_FALSE(DeleteRegistryValue(key, L"Fits"));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    CloseRegistryKey(key);
}

// Without a registry file no key exists, and a failed open does not create the file.
TEST_F(Registry, MissingFileHasNoKeys) {
    RegistryKey key;
    EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE", key));
    EXPECT_EQ(LastPlatformError(), PlatformError::NotFound);
    EXPECT_FALSE(HostFileExists(image.registry));
}

TEST_F(Registry, UnparsableFileIsNeverOverwritten) {
    const std::string good = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n\"AppId\"=\"a\"\r\n";
    // Each text breaks the format in one way the parser must refuse: the deletion forms "=-" and
    // "[-", non-hex bytes, a nine-digit dword, an unterminated string, an unknown escape, a file
    // ending in a line continuation, stray text, and a value before any key header.
    const std::string broken[] = {
        "Not a registry file\r\n",
        good + "\"AppId\"=-\r\n",
        good + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n",
        good + "\"Bad\"=hex:1,2,xyz\r\n",
        good + "\"Bad\"=dword:123456789\r\n",
        good + "\"Bad\"=\"unterminated\r\n",
        good + "\"Bad\"=\"escape \\n\"\r\n",
        good + "\"Bad\"=hex(2):00,\\",
        good + "stray text\r\n",
        "Windows Registry Editor Version 5.00\r\n\"Early\"=\"value before any key\"\r\n",
    };
    for (const std::string& bytes : broken) {
        // A key is opened while the file is good, then the file is replaced behind it, so the test
        // covers both a new open and a key held from before.
        WriteHostFile(image.registry, good);
        RegistryKey key = OpenTestKey(L"SOFTWARE\\Tiles");
        WriteHostFile(image.registry, bytes);
        RegistryKey again;
        // The new open fails with BadFormat, and the older key's queries and changes fail the same
        // way instead of using what was read before.
        EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE\\Tiles", again)) << bytes;
        EXPECT_EQ(LastPlatformError(), PlatformError::BadFormat);
        std::uint32_t type = 0;
        Bytes data;
        std::wstring name;
        EXPECT_FALSE(QueryRegistryValue(key, L"AppId", 520, type, data));
        EXPECT_EQ(LastPlatformError(), PlatformError::BadFormat);
        EXPECT_FALSE(SetRegistryValue(key, L"AppId", RegistryTypeString, Sz(L"b")));
        EXPECT_EQ(LastPlatformError(), PlatformError::BadFormat);
        EXPECT_FALSE(DeleteRegistryValue(key, L"AppId"));
        EXPECT_FALSE(EnumRegistrySubKey(key, 0, name));
        CloseRegistryKey(key);
        // The unreadable file stays byte for byte as it was; nothing is written over it.
        EXPECT_EQ(ReadHostFile(image.registry), bytes);
    }
}

TEST_F(Registry, FailedWriteKeepsModelAndFile) {
    const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n\"AppId\"=\"a\"\r\n";
    WriteHostFile(image.registry, file);
    // A read-only file, so writing it back fails.
    chmod(image.registry.c_str(), 0444);
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Tiles");
    // The failure shows at the set itself, with AccessDenied, and the value held stays "a".
    EXPECT_FALSE(SetRegistryValue(key, L"AppId", RegistryTypeString, Sz(L"b")));
    EXPECT_EQ(LastPlatformError(), PlatformError::AccessDenied);
    EXPECT_FALSE(DeleteRegistryValue(key, L"AppId"));
    std::uint32_t type = 0;
    Bytes data;
    EXPECT_TRUE(QueryRegistryValue(key, L"AppId", 520, type, data));
    EXPECT_EQ(data, Sz(L"a"));
    EXPECT_EQ(ReadHostFile(image.registry), file);
    std::vector<std::string> names;
    // Listing the image folder shows whether the failed write left a file behind.
    for (const auto& entry : fs::directory_iterator(image.root)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 2u); // Tools and HKLM.reg, no new file left behind
    CloseRegistryKey(key);
}

TEST_F(Registry, ChangesMadeToTheFileAreSeen) {
    WriteHostFile(image.registry, "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n\"AppId\"=\"a\"\r\n");
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Tiles");
    std::uint32_t type = 0;
    Bytes data;
    EXPECT_TRUE(QueryRegistryValue(key, L"AppId", 520, type, data));
    WriteHostFile(image.registry, "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n\"AppId\"=\"b\"\r\n");
    // Only the modification time changes (UTIME_OMIT keeps the access time), set to a fixed value
    // so it differs from the first write's even when both writes fall within one clock tick; the
    // next query then returns the new bytes.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    utimensat(AT_FDCWD, image.registry.c_str(), times, 0);
    EXPECT_TRUE(QueryRegistryValue(key, L"AppId", 520, type, data));
    EXPECT_EQ(data, Sz(L"b"));
    CloseRegistryKey(key);
}

} // namespace
