// The registry store is checked before it is trusted: a damaged hive (cut short, a wrong
// base-block checksum, unequal sequence numbers, broken hive bins, one libhivex refuses) or a
// .reg file that does not parse is refused with one log line, every registry call fails, and the
// file is never written. A new hive is read back before it replaces the old one. Hives are made
// by the tests' own helper from a good one and damaged here byte by byte.
#include "hive_fixture.h"
#include "platform/platform.h"
#include "platform/posix/registry_hive.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Thirty small keys and one value of 20,000 bytes: a hive of several one-page bins and one bin
// of several pages.
std::string SlotsReg() {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int n = 1; n <= 30; ++n) {
        reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Slots\\Slot" + std::to_string(n) +
               "]\r\n\"AppId\"=\"Old.App_" + std::to_string(n) + "!App\"\r\n\r\n";
    }
    reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\r\n\"Blob\"=hex:";
    for (int i = 0; i < 20000; ++i) {
        reg += i == 0 ? "5a" : ",5a";
    }
    return reg + "\r\n";
}

std::uint32_t WordAt(const std::string& bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 4; i-- > 0;) {
        word = word << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return word;
}

void PutWord(std::string& bytes, std::size_t at, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(word >> (8 * i) & 0xFF);
    }
}

// The base block's checksum made right again after a change of its words.
void Rechecksum(std::string& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < 0x1FC; at += 4) {
        sum ^= WordAt(bytes, at);
    }
    PutWord(bytes, 0x1FC, sum);
}

std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

const std::string Hive = "The registry hive C:\\HKLM.reg ";
const std::string Restore =
    ": it is left as it is and nothing is changed; restore the hive from a good copy.";
const std::string Replay = ": it is left as it is and nothing is changed; load the hive once in "
                           "Windows or with a tool that replays its logs, then run again.";

struct DamageCase {
    const char* name;
    // Damages the good hive's bytes; may put files beside the store (its transaction logs).
    std::function<void(std::string& hive, const std::string& store)> damage;
    // The log line, from the good hive.
    std::function<std::string(const std::string& good)> line;
};

std::string UnequalSequence(std::string& hive) {
    PutWord(hive, 4, WordAt(hive, 8) + 1);
    Rechecksum(hive);
    return "was not closed cleanly (sequence numbers " + std::to_string(WordAt(hive, 4)) + " and " +
           std::to_string(WordAt(hive, 8)) +
           "; its transaction logs hold changes this tool cannot apply: ";
}

const std::vector<DamageCase>& DamageCases() {
    static const std::vector<DamageCase> cases = {
        {"CutAtAPageBoundary", [](std::string& hive, const std::string&) { hive.resize(12288); },
         [](const std::string& good) {
             return Hive + "is cut short (12,288 bytes; its header names " + Grouped(good.size()) +
                    ")" + Restore;
         }},
        {"CutInsideABin", [](std::string& hive, const std::string&) { hive.resize(8192 + 512); },
         [](const std::string& good) {
             return Hive + "is cut short (8,704 bytes; its header names " + Grouped(good.size()) +
                    ")" + Restore;
         }},
        {"CutInsideTheLastBin",
         [](std::string& hive, const std::string&) { hive.resize(hive.size() - 100); },
         [](const std::string& good) {
             return Hive + "is cut short (" + Grouped(good.size() - 100) +
                    " bytes; its header names " + Grouped(good.size()) + ")" + Restore;
         }},
        {"CutInsideTheBaseBlock", [](std::string& hive, const std::string&) { hive.resize(2000); },
         [](const std::string&) {
             return Hive + "is cut short (2,000 bytes; its base block alone takes 4,096)" + Restore;
         }},
        {"ChecksumBroken",
         [](std::string& hive, const std::string&) {
             hive[0x1FC] = static_cast<char>(hive[0x1FC] ^ 0x55);
         },
         [](const std::string&) {
             return Hive + "has a damaged header (its checksum is wrong)" + Restore;
         }},
        {"HeaderChangedChecksumNot",
         [](std::string& hive, const std::string&) { PutWord(hive, 0x28, WordAt(hive, 0x28) / 2); },
         [](const std::string&) {
             return Hive + "has a damaged header (its checksum is wrong)" + Restore;
         }},
        {"SequenceNumbersUnequalWithoutLogs",
         [](std::string& hive, const std::string&) { UnequalSequence(hive); },
         [](const std::string& good) {
             std::string hive = good;
             return Hive + UnequalSequence(hive) + "HKLM.reg.LOG1 missing, HKLM.reg.LOG2 missing)" +
                    Replay;
         }},
        {"SequenceNumbersUnequalWithLog1",
         [](std::string& hive, const std::string& store) {
             UnequalSequence(hive);
             WriteHostFile(store + ".log1", "a transaction log");
         },
         [](const std::string& good) {
             std::string hive = good;
             return Hive + UnequalSequence(hive) + "HKLM.reg.log1 present, HKLM.reg.LOG2 missing)" +
                    Replay;
         }},
        {"SequenceNumbersUnequalWithBothLogs",
         [](std::string& hive, const std::string& store) {
             UnequalSequence(hive);
             WriteHostFile(store + ".LOG1", "a transaction log");
             WriteHostFile(store + ".LOG2", "another transaction log");
         },
         [](const std::string& good) {
             std::string hive = good;
             return Hive + UnequalSequence(hive) + "HKLM.reg.LOG1 present, HKLM.reg.LOG2 present)" +
                    Replay;
         }},
        {"ZeroedFirstBin",
         [](std::string& hive, const std::string&) { hive.replace(4096, 4096, 4096, '\0'); },
         [](const std::string&) {
             return Hive + "is damaged (no proper hive bin at byte 4,096)" + Restore;
         }},
        {"ZeroedPageInTheMiddle",
         [](std::string& hive, const std::string&) { hive.replace(12288, 4096, 4096, '\0'); },
         [](const std::string&) {
             return Hive + "is damaged (no proper hive bin at byte 12,288)" + Restore;
         }},
        {"BinNamingAnotherOffset",
         [](std::string& hive, const std::string&) { PutWord(hive, 12288 + 4, 0); },
         [](const std::string&) {
             return Hive + "is damaged (no proper hive bin at byte 12,288)" + Restore;
         }},
        {"BinReachingPastTheEnd",
         [](std::string& hive, const std::string&) {
             PutWord(hive, 12288 + 8, static_cast<std::uint32_t>(hive.size()));
         },
         [](const std::string&) {
             return Hive + "is damaged (no proper hive bin at byte 12,288)" + Restore;
         }},
        {"RootCellZeroed",
         [](std::string& hive, const std::string&) { hive.replace(4096 + 0x20, 8, 8, '\0'); },
         [](const std::string&) {
             return Hive +
                    "cannot be read (libhivex refuses it as damaged, cut short or not a "
                    "hive: Operation not supported)" +
                    Restore;
         }},
    };
    return cases;
}

class DamagedHive : public ::testing::TestWithParam<DamageCase> {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        WriteHiveFromReg(image.registry, SlotsReg());
        good = ReadHostFile(image.registry);
        // The cases cut and zero at places of this layout: one-page bins at 4,096, 8,192 and
        // 12,288, and a bin of several pages at the end.
        ASSERT_EQ(good.compare(4096, 4, "hbin"), 0);
        ASSERT_EQ(WordAt(good, 8192 + 8), 4096u);
        ASSERT_EQ(good.compare(12288, 4, "hbin"), 0);
        ASSERT_EQ(WordAt(good, 12288 + 8), 4096u);
        ASSERT_EQ(good.size(), 4096 + WordAt(good, 0x28));
    }
    void TearDown() override { fs::remove_all(image.root); }

    // The files of the image folder (the store and what lies beside it) by name.
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(image.root)) {
            if (entry.is_regular_file()) {
                files[entry.path().filename().string()] = ReadHostFile(entry.path().string());
            }
        }
        return files;
    }

    TestImage image;
    std::string good;
};

TEST_P(DamagedHive, IsRefusedWithItsReasonAndNeverWritten) {
    const DamageCase& c = GetParam();
    // A key opened while the hive was good: its handle fails too once the hive is damaged.
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Slots\\Slot1");
    std::string bytes = good;
    c.damage(bytes, image.registry);
    WriteHostFile(image.registry, bytes);
    const std::map<std::string, std::string> before = Files();

    std::wstring problem;
    EXPECT_FALSE(CheckRegistryStore(problem));
    EXPECT_EQ(Utf8FromWide(problem), c.line(good));
    EXPECT_EQ(LastPlatformError(), PlatformError::BadFormat);
    std::wstring again;
    EXPECT_FALSE(CheckRegistryStore(again)); // asked again, it says the same
    EXPECT_EQ(again, problem);

    RegistryKey other;
    EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE\\Slots\\Slot2", other));
    EXPECT_FALSE(OpenRegistryKey(L"", other));
    std::uint32_t type = 0;
    Bytes data;
    std::wstring name;
    EXPECT_FALSE(QueryRegistryValue(key, L"AppId", 520, type, data));
    EXPECT_FALSE(SetRegistryValue(key, L"AppId", RegistryTypeString, Utf16LeFromWide(L"b", true)));
    EXPECT_FALSE(DeleteRegistryValue(key, L"AppId"));
    EXPECT_FALSE(EnumRegistrySubKey(key, 0, name));
    CloseRegistryKey(key);
    EXPECT_TRUE(FinishRegistryWork());
    EXPECT_EQ(Files(), before); // the hive and its logs byte for byte
}

// Without the check, every registry call fails as the check would, and the hive stays as it is.
TEST_P(DamagedHive, CallsWithoutTheCheckFailAlike) {
    const DamageCase& c = GetParam();
    std::string bytes = good;
    c.damage(bytes, image.registry);
    WriteHostFile(image.registry, bytes);
    RegistryKey key;
    EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE\\Slots\\Slot1", key));
    EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE\\Slots\\Slot1", key));
    std::wstring problem;
    EXPECT_FALSE(CheckRegistryStore(problem));
    EXPECT_EQ(Utf8FromWide(problem), c.line(good));
    EXPECT_EQ(ReadHostFile(image.registry), bytes);
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedHive, ::testing::ValuesIn(DamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& c) {
                             return std::string(c.param.name);
                         });

// Stores that can be used pass; stores that cannot be read are refused with their own line.
class RegistryStoreCheck : public ::testing::Test {
  protected:
    void SetUp() override { image = MakeTestImage(); }
    void TearDown() override { fs::remove_all(image.root); }

    TestImage image;
};

TEST_F(RegistryStoreCheck, UsableStoresPass) {
    std::wstring problem = L"left over";
    // No store file: an empty registry.
    EXPECT_TRUE(CheckRegistryStore(problem));
    EXPECT_EQ(problem, L"");
    // A good hive without SVDEn.
    WriteHiveFromReg(image.registry, SlotsReg());
    problem = L"left over";
    EXPECT_TRUE(CheckRegistryStore(problem));
    EXPECT_EQ(problem, L"");
    // A .reg file without SVDEn.
    WriteHostFile(image.registry, "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"A\"=\"b\"\r\n");
    EXPECT_TRUE(CheckRegistryStore(problem));
    EXPECT_EQ(problem, L"");
}

// Windows stores a checksum of 0 as 1 and one of 0xFFFFFFFF as 0xFFFFFFFE; libhivex stores the
// sum as it is. Each is right; any other number is not.
TEST_F(RegistryStoreCheck, ChecksumAsWindowsOrLibhivexStoresIt) {
    WriteHiveFromReg(image.registry, SlotsReg());
    const std::string good = ReadHostFile(image.registry);
    struct Case {
        std::uint32_t sum;
        std::uint32_t stored;
        bool right;
    };
    const Case cases[] = {{0, 1, true},
                          {0, 0, true},
                          {0xFFFFFFFF, 0xFFFFFFFE, true},
                          {0xFFFFFFFF, 0xFFFFFFFF, true},
                          {0x12345678, 0x12345678, true},
                          {0, 2, false},
                          {0xFFFFFFFF, 1, false},
                          {0x12345678, 1, false}};
    for (const Case& c : cases) {
        std::string bytes = good;
        Rechecksum(bytes);
        // A reserved word of the base block makes the sum the case's.
        PutWord(bytes, 0x100, WordAt(bytes, 0x100) ^ WordAt(bytes, 0x1FC) ^ c.sum);
        PutWord(bytes, 0x1FC, c.stored);
        WriteHostFile(image.registry, bytes);
        HiveFileCheck check;
        ASSERT_TRUE(ExamineHiveFile(image.registry, check));
        EXPECT_EQ(check.damage == HiveDamage::None, c.right) << c.sum << " stored as " << c.stored;
        EXPECT_EQ(check.damage == HiveDamage::BadChecksum, !c.right);
    }
}

TEST_F(RegistryStoreCheck, UnreadableStoresAreRefused) {
    const std::string notReg = "Tiles for the image\r\nWideTile1 = A\r\n";
    WriteHostFile(image.registry, notReg);
    std::wstring problem;
    EXPECT_FALSE(CheckRegistryStore(problem));
    EXPECT_EQ(problem, L"The registry file C:\\HKLM.reg cannot be read (it is not a registry "
                       L"export this tool reads): it is left as it is and nothing is changed; "
                       L"restore it from a good copy or export it again.");
    RegistryKey key;
    EXPECT_FALSE(OpenRegistryKey(L"SOFTWARE", key));
    EXPECT_EQ(LastPlatformError(), PlatformError::BadFormat);
    EXPECT_TRUE(FinishRegistryWork());
    EXPECT_EQ(ReadHostFile(image.registry), notReg);

    fs::remove(image.registry);
    fs::create_directory(image.registry);
    EXPECT_FALSE(CheckRegistryStore(problem));
    EXPECT_EQ(problem, L"The registry store C:\\HKLM.reg cannot be read (access denied): it is "
                       L"left as it is and nothing is changed; make it a readable file, then run "
                       L"again.");
}

// The read-back compares the values a run meant to leave with a hive file: two real hives, one
// holding what was meant, one not.
class HiveReadBack : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        meant = image.root + "/meant";
        other = image.root + "/other";
        const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n";
        WriteHiveFromReg(meant, head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles\\Wide]\r\n"
                                       "\"AppId\"=\"b\"\r\n\"Count\"=dword:00000002\r\n");
        WriteHiveFromReg(other, head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles\\Wide]\r\n"
                                       "\"AppId\"=\"a\"\r\n\"Gone\"=\"x\"\r\n"
                                       "\"Count\"=hex(b):02,00,00,00\r\n");
    }
    void TearDown() override { fs::remove_all(image.root); }

    static HiveValueIntent Set(const std::wstring& key, const std::wstring& name,
                               std::uint32_t type, const Bytes& data) {
        HiveValueIntent intent;
        intent.keyPath = key;
        intent.name = name;
        intent.present = true;
        intent.type = type;
        intent.data = data;
        return intent;
    }
    static HiveValueIntent Deleted(const std::wstring& key, const std::wstring& name) {
        HiveValueIntent intent;
        intent.keyPath = key;
        intent.name = name;
        return intent;
    }

    TestImage image;
    std::string meant;
    std::string other;
};

TEST_F(HiveReadBack, EveryValueSetOrDeletedIsComparedWithTheFile) {
    const std::vector<HiveValueIntent> intents = {
        Set(L"TILES\\WIDE", L"appid", RegistryTypeString, Utf16LeFromWide(L"b", true)),
        Set(L"TILES\\WIDE", L"Count", RegistryTypeDword, {2, 0, 0, 0}),
        Deleted(L"TILES\\WIDE", L"Gone"),
    };
    std::wstring difference = L"left over";
    EXPECT_TRUE(HiveHoldsIntents(meant, intents, difference));
    EXPECT_EQ(difference, L"");
    EXPECT_TRUE(HiveHoldsIntents(meant, {}, difference));

    struct Case {
        HiveValueIntent intent;
        std::wstring difference;
    };
    const Case differing[] = {
        {intents[0], L"value \"appid\" of key TILES\\WIDE holds other data than was set"},
        // The same bytes under another type differ too.
        {Set(L"TILES\\WIDE", L"Count", RegistryTypeDword, {2, 0, 0, 0}),
         L"value \"Count\" of key TILES\\WIDE holds other data than was set"},
        {intents[2], L"value \"Gone\" of key TILES\\WIDE is there, although it was deleted"},
        {Set(L"TILES\\WIDE", L"New", RegistryTypeString, Utf16LeFromWide(L"n", true)),
         L"value \"New\" of key TILES\\WIDE is missing"},
        {Set(L"TILES\\TALL", L"AppId", RegistryTypeString, Utf16LeFromWide(L"b", true)),
         L"key TILES\\TALL is missing"},
    };
    for (const Case& c : differing) {
        EXPECT_FALSE(HiveHoldsIntents(other, {c.intent}, difference));
        EXPECT_EQ(difference, c.difference);
    }
    EXPECT_FALSE(HiveHoldsIntents(other, intents, difference));
    EXPECT_EQ(difference, differing[0].difference); // the first difference is named
    // A value deleted that the file never held is as meant.
    EXPECT_TRUE(HiveHoldsIntents(other, {Deleted(L"TILES\\WIDE", L"Never")}, difference));
}

TEST_F(HiveReadBack, ADamagedFileDoesNotReadBack) {
    std::string bytes = ReadHostFile(meant);
    const std::vector<HiveValueIntent> intents = {
        Set(L"TILES\\WIDE", L"AppId", RegistryTypeString, Utf16LeFromWide(L"b", true))};
    std::wstring difference;
    WriteHostFile(meant, bytes.substr(0, bytes.size() - 4096));
    EXPECT_FALSE(HiveHoldsIntents(meant, intents, difference));
    EXPECT_EQ(difference, L"the file is shorter than its base block says");
    std::string unclosed = bytes;
    PutWord(unclosed, 4, WordAt(unclosed, 4) + 1);
    Rechecksum(unclosed);
    WriteHostFile(meant, unclosed);
    EXPECT_FALSE(HiveHoldsIntents(meant, intents, difference));
    EXPECT_EQ(difference, L"the sequence numbers differ");
    WriteHostFile(meant, bytes.replace(4096, 4, "HBIN"));
    EXPECT_FALSE(HiveHoldsIntents(meant, intents, difference));
    EXPECT_EQ(difference, L"the hive bins are broken");
}

// A save reads the new hive back with everything the run set and deleted, and leaves no new file
// behind.
TEST_F(HiveReadBack, ASaveThatReadsBackReplacesTheHive) {
    WriteHostFile(image.registry, ReadHostFile(other));
    RegistryKey key = OpenTestKey(L"SOFTWARE\\Tiles\\Wide");
    EXPECT_TRUE(SetRegistryValue(key, L"APPID", RegistryTypeString, Utf16LeFromWide(L"c", true)));
    EXPECT_TRUE(DeleteRegistryValue(key, L"gone"));
    EXPECT_TRUE(SetRegistryValue(key, L"New", RegistryTypeBinary, Bytes(20000, 0x5A)));
    EXPECT_TRUE(SetRegistryValue(key, L"Late", RegistryTypeString, Utf16LeFromWide(L"l", true)));
    EXPECT_TRUE(DeleteRegistryValue(key, L"Late"));
    CloseRegistryKey(key);
    ASSERT_TRUE(FinishRegistryWork());
    std::wstring difference;
    EXPECT_TRUE(HiveHoldsIntents(
        image.registry,
        {Set(L"TILES\\WIDE", L"AppId", RegistryTypeString, Utf16LeFromWide(L"c", true)),
         Deleted(L"TILES\\WIDE", L"Gone"), Deleted(L"TILES\\WIDE", L"Late"),
         Set(L"TILES\\WIDE", L"New", RegistryTypeBinary, Bytes(20000, 0x5A))},
        difference))
        << Utf8FromWide(difference);
    for (const auto& entry : fs::directory_iterator(image.root)) {
        EXPECT_EQ(entry.path().filename().string().find("tilewright-new"), std::string::npos);
    }
}

} // namespace
