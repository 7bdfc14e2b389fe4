// The hive's base-block checksum as Windows expects it: a sum of 0 is stored as 1 and one of
// 0xFFFFFFFF as 0xFFFFFFFE, where libhivex stores the sum as it is. Every save mends what libhivex
// wrote before the new hive replaces the old one, and a hive stored either way opens again.
// Hives are made by the tests' helper and read back with hivexregedit (which, being libhivex,
// is shown a copy with the plain sum).
#include "hive_fixture.h"
#include "platform/platform.h"
#include "platform/posix/registry_hive.h"
#include "platform/posix/stand_in.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t Reserved = 0x100; // a reserved word of the base block, kept by every save

std::uint32_t WordAt(const std::string& bytes, std::size_t at) {
    return HiveWord(reinterpret_cast<const unsigned char*>(bytes.data()), at);
}

void PutWord(std::string& bytes, std::size_t at, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(word >> (8 * i) & 0xFF);
    }
}

std::uint32_t SumOf(const std::string& bytes) {
    return HiveBaseBlockSum(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// The bytes with the reserved word chosen so that the base block sums to sum, and the checksum
// stored as stored.
std::string WithSum(std::string bytes, std::uint32_t sum, std::uint32_t stored) {
    PutWord(bytes, Reserved, WordAt(bytes, Reserved) ^ SumOf(bytes) ^ sum);
    PutWord(bytes, HiveChecksumOffset, stored);
    return bytes;
}

const std::string TilesReg = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tiles]\r\n\"AppId\"=\"a\"\r\n";

class HiveChecksum : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        WriteHiveFromReg(image.registry, TilesReg);
        good = ReadHostFile(image.registry);
    }
    void TearDown() override { fs::remove_all(image.root); }

    void SetAppId(const std::wstring& text) {
        RegistryKey key;
        ASSERT_TRUE(OpenRegistryKey(L"SOFTWARE\\Tiles", key));
        EXPECT_TRUE(
            SetRegistryValue(key, L"AppId", RegistryTypeString, Utf16LeFromWide(text, true)));
        CloseRegistryKey(key);
    }

    std::vector<std::uint8_t> AppId() {
        RegistryKey key;
        EXPECT_TRUE(OpenRegistryKey(L"SOFTWARE\\Tiles", key));
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        EXPECT_TRUE(QueryRegistryValue(key, L"AppId", 520, type, data));
        CloseRegistryKey(key);
        return data;
    }

    // What hivexregedit exports of the hive: libhivex takes only the plain sum, so a hive with
    // Windows' form is exported from a copy that has the plain sum.
    std::string Exported() {
        std::string bytes = ReadHostFile(image.registry);
        PutWord(bytes, HiveChecksumOffset, SumOf(bytes));
        std::string copy = image.root + "/exported";
        WriteHostFile(copy, bytes);
        std::string text = ExportHive(copy);
        fs::remove(copy);
        return text;
    }

    TestImage image;
    std::string good;
};

TEST_F(HiveChecksum, WindowsRuleOnBaseBlocksSummingToEachCase) {
    struct Case {
        std::uint32_t sum;
        std::uint32_t windows;
    };
    const Case cases[] = {{0, 1}, {0xFFFFFFFF, 0xFFFFFFFE}, {0x12345678, 0x12345678}, {1, 1}};
    for (const Case& c : cases) {
        // Stored as libhivex stores it, the checksum is mended to Windows' form in place.
        std::string bytes = WithSum(good, c.sum, c.sum);
        ASSERT_EQ(SumOf(bytes), c.sum);
        EXPECT_EQ(WindowsHiveChecksum(c.sum), c.windows);
        WriteHostFile(image.registry, bytes);
        int descriptor = ::open(image.registry.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        bool mended = false;
        EXPECT_TRUE(MendHiveChecksum(descriptor, mended));
        EXPECT_EQ(mended, c.windows != c.sum) << c.sum;
        EXPECT_TRUE(MendHiveChecksum(descriptor, mended));
        EXPECT_FALSE(mended); // once right, it stays as it is
        ::close(descriptor);
        std::string after = ReadHostFile(image.registry);
        EXPECT_EQ(WordAt(after, HiveChecksumOffset), c.windows);
        PutWord(after, HiveChecksumOffset, c.sum);
        EXPECT_EQ(after, bytes); // no other byte changed

        // Either form is taken on reading, and the hive's values are read from it.
        for (std::uint32_t stored : {c.sum, c.windows}) {
            WriteHostFile(image.registry, WithSum(good, c.sum, stored));
            HiveFileCheck check;
            ASSERT_TRUE(ExamineHiveFile(image.registry, check));
            EXPECT_EQ(check.damage, HiveDamage::None) << c.sum << " stored as " << stored;
            std::wstring problem;
            EXPECT_TRUE(CheckRegistryStore(problem)) << Utf8FromWide(problem);
            EXPECT_EQ(AppId(), Utf16LeFromWide(L"a", true));
        }
    }
}

// A save whose new base block sums to 0 or 0xFFFFFFFF goes through the mend: the hive that
// replaces the old one carries Windows' form, holds the change, and opens again for the next run.
TEST_F(HiveChecksum, SaveStoresWindowsFormAndTheHiveOpensAgain) {
    // A first save shows what the base block after the save sums to; the save is the same from
    // the same hive, so the reserved word chosen from it makes the next one's sum hit the case.
    SetAppId(L"b");
    ASSERT_TRUE(FinishRegistryWork());
    std::uint32_t saved = SumOf(ReadHostFile(image.registry));
    for (std::uint32_t target : {0u, 0xFFFFFFFFu}) {
        std::string start = good;
        PutWord(start, Reserved, WordAt(start, Reserved) ^ saved ^ target);
        PutWord(start, HiveChecksumOffset, SumOf(start));
        WriteHostFile(image.registry, start);
        SetAppId(L"b");
        ASSERT_TRUE(FinishRegistryWork());
        std::string after = ReadHostFile(image.registry);
        EXPECT_EQ(SumOf(after), target);
        EXPECT_EQ(WordAt(after, HiveChecksumOffset), WindowsHiveChecksum(target));
        EXPECT_NE(Exported().find(ExportedValueLine("AppId", 1, std::string("b\0\0\0", 4))),
                  std::string::npos);
        for (const auto& entry : fs::directory_iterator(image.root)) {
            EXPECT_EQ(entry.path().filename().string().find("tilewright-new"), std::string::npos);
        }

        // The next run opens it (libhivex is handed a copy with the plain sum, the file stays as
        // it is) and saves over it.
        UseStandIn(image.root, image.registry);
        EXPECT_EQ(AppId(), Utf16LeFromWide(L"b", true));
        EXPECT_EQ(ReadHostFile(image.registry), after);
        SetAppId(L"c");
        ASSERT_TRUE(FinishRegistryWork());
        EXPECT_NE(Exported().find(ExportedValueLine("AppId", 1, std::string("c\0\0\0", 4))),
                  std::string::npos);
        UseStandIn(image.root, image.registry);
    }
}

} // namespace
