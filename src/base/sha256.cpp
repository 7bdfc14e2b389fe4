#include "base/sha256.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::size_t kBlockSize = 64;

using State = std::array<std::uint32_t, 8>;
using Block = std::array<unsigned char, kBlockSize>;

std::uint32_t RotateRight(std::uint32_t value, unsigned count) {
    return (value >> count) | (value << (32U - count));
}

// The big-endian 32-bit word at bytes[0..3].
std::uint32_t ReadWord(const unsigned char* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24U) |
           (static_cast<std::uint32_t>(bytes[1]) << 16U) |
           (static_cast<std::uint32_t>(bytes[2]) << 8U) | static_cast<std::uint32_t>(bytes[3]);
}

// Mixes one 64-byte block into state.
void CompressBlock(State& state, const unsigned char* block) {
    std::array<std::uint32_t, 64> schedule{};
    for (std::size_t i = 0; i < 16; ++i) {
        schedule[i] = ReadWord(block + 4 * i);
    }
    for (std::size_t i = 16; i < 64; ++i) {
        std::uint32_t s0 = RotateRight(schedule[i - 15], 7) ^ RotateRight(schedule[i - 15], 18) ^
                           (schedule[i - 15] >> 3U);
        std::uint32_t s1 = RotateRight(schedule[i - 2], 17) ^ RotateRight(schedule[i - 2], 19) ^
                           (schedule[i - 2] >> 10U);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        std::uint32_t choose = (e & f) ^ (~e & g);
        std::uint32_t temp1 = h + sum1 + choose + kRoundConstants[i] + schedule[i];
        std::uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        std::uint32_t temp2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + temp2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void CompressBlocksPortable(State& state, const unsigned char* blocks, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        CompressBlock(state, blocks + n * kBlockSize);
    }
}

#if defined(__x86_64__)
// The same with the processor's SHA instructions, about ten times as fast: the state is kept as
// the two halves the instructions take (A B E F and C D G H), and each step of four rounds takes
// four message words plus their round constants.
__attribute__((target("sha,sse4.1"))) void
CompressBlocksWithShaInstructions(State& state, const unsigned char* blocks, std::size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned char* block = blocks + n * kBlockSize;
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[16];
        for (std::size_t group = 0; group < 16; ++group) {
            if (group < 4) {
                words[group] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * group)),
                    byteSwap);
            } else {
                __m128i partial = _mm_sha256msg1_epu32(words[group - 4], words[group - 3]);
                partial =
                    _mm_add_epi32(partial, _mm_alignr_epi8(words[group - 1], words[group - 2], 4));
                words[group] = _mm_sha256msg2_epu32(partial, words[group - 1]);
            }
            __m128i message = _mm_add_epi32(
                words[group],
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

// Asks the processor once: SSE4.1 is bit 19 of ECX in leaf 1, SHA bit 29 of EBX in leaf 7.
bool ProcessorHasShaInstructions() {
    static const bool has = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1U << 19U)) == 0) {
            return false;
        }
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
            return false;
        }
        return (ebx & (1U << 29U)) != 0;
    }();
    return has;
}
#endif

using CompressBlocks = void (*)(State&, const unsigned char*, std::size_t);

std::string DigestHex(const void* data, std::size_t size, CompressBlocks compress) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    State state = kInitialState;

    // Every whole block straight from the input.
    std::size_t whole = size / kBlockSize;
    if (whole > 0) {
        compress(state, bytes, whole);
    }
    std::size_t offset = whole * kBlockSize;

    // The tail, then the 0x80 marker, zeros, and the message length in bits as a big-endian
    // 64-bit number, filling one block or two when the length no longer fits after the tail.
    std::array<Block, 2> tail{};
    std::size_t tailSize = size - offset;
    for (std::size_t i = 0; i < tailSize; ++i) {
        tail[0][i] = bytes[offset + i];
    }
    tail[0][tailSize] = 0x80;
    std::size_t tailBlocks = tailSize + 1 + 8 <= kBlockSize ? 1 : 2;
    Block& last = tail[tailBlocks - 1];
    std::uint64_t bitLength = static_cast<std::uint64_t>(size) * 8U;
    for (std::size_t i = 0; i < 8; ++i) {
        last[kBlockSize - 1 - i] = static_cast<unsigned char>(bitLength >> (8U * i));
    }
    // The two tail blocks lie one after the other in memory.
    compress(state, tail[0].data(), tailBlocks);

    static const char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (std::uint32_t word : state) {
        for (unsigned shift = 32; shift > 0; shift -= 4) {
            hex.push_back(kHexDigits[(word >> (shift - 4)) & 0xFU]);
        }
    }
    return hex;
}

} // namespace

std::string Sha256Hex(const std::string& bytes) {
    return Sha256Hex(bytes.data(), bytes.size());
}

std::string Sha256Hex(const void* data, std::size_t size) {
#if defined(__x86_64__)
    if (ProcessorHasShaInstructions()) {
        return DigestHex(data, size, CompressBlocksWithShaInstructions);
    }
#endif
    return DigestHex(data, size, CompressBlocksPortable);
}

std::string Sha256HexPortable(const void* data, std::size_t size) {
    return DigestHex(data, size, CompressBlocksPortable);
}
