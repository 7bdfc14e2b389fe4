#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DigestCase {
    std::string name;
    std::string bytes;
    std::string hex; // from Python's hashlib
};

// Known digests, with lengths on both sides of where the padding needs a second block (55/56)
// and of a whole block (63/64/65).
TEST(Sha256, KnownDigests) {
    const char withZeroAndFF[] = {'a', '\x00', 'b', '\xFF', 'c'};
    const std::vector<DigestCase> cases = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"55 a", std::string(55, 'a'),
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 a", std::string(56, 'a'),
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 a", std::string(63, 'a'),
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 a", std::string(64, 'a'),
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"65 a", std::string(65, 'a'),
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"0x00 and 0xFF inside", std::string(withZeroAndFF, sizeof withZeroAndFF),
         "37c24922b11acfb78e7e432b6c817eec55788f86a2e51efa82752f554bbf28e7"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(Sha256Hex(c.bytes), c.hex) << c.name;
        EXPECT_EQ(Sha256HexPortable(c.bytes.data(), c.bytes.size()), c.hex) << c.name;
    }
}

TEST(Sha256, BothOverloadsAgree) {
    const std::string bytes = "Tilewright";
    EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), Sha256Hex(bytes));
    EXPECT_EQ(Sha256Hex(nullptr, 0), Sha256Hex(std::string()));
}

// The processor's SHA instructions, where this machine has them, against the portable rounds on
// every length around the block and padding boundaries and on a long buffer of every byte value.
TEST(Sha256, ProcessorAndPortableRoundsAgree) {
    std::string bytes;
    for (std::size_t n = 0; n < 3 * 64 + 9; ++n) {
        EXPECT_EQ(Sha256Hex(bytes), Sha256HexPortable(bytes.data(), bytes.size()))
            << "length " << n;
        bytes.push_back(static_cast<char>((n * 131 + 7) & 0xFF));
    }
    std::string large(1 << 20, '\0');
    for (std::size_t n = 0; n < large.size(); ++n) {
        large[n] = static_cast<char>((n * 2654435761U) >> 13);
    }
    EXPECT_EQ(Sha256Hex(large), Sha256HexPortable(large.data(), large.size()));
}

} // namespace
