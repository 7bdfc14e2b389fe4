/*
 * Detects an answer file's encoding from its first two bytes, checks UTF-8, and converts between
 * UTF-8 and UTF-16 in either byte order. Utf8OfUtf16 refuses an odd length or an unpaired
 * surrogate and encodes each code point with AppendUtf8. Utf16OfUtf8 goes back without checking
 * its input and writes each unit through AppendUnit in the order asked for. The byte-order mark is
 * handled as an ordinary character (FEFF becomes EF BB BF), so it survives the round trip.
 */
#include "answer/answer_encoding.h"

#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace {

// The caller guarantees eight readable bytes. memcpy allows any alignment, and the word has no top
// bit set exactly when all eight bytes are below 0x80, in either machine byte order.
bool IsAscii8(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// The caller keeps at + 1 in range. Example: the bytes 41 00 give 0x0041 little-endian and 0x4100
// big-endian.
unsigned Unit(std::string_view bytes, std::size_t at, bool bigEndian) {
    unsigned first = static_cast<unsigned char>(bytes[at]);
    unsigned second = static_cast<unsigned char>(bytes[at + 1]);
    return bigEndian ? (first << 8) | second : (second << 8) | first;
}

// Example: U+00E9 takes the two-byte branch: 0xC0 | 0x03 gives 0xC3, then 0x80 | 0x29 gives 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUnit(std::string& out, unsigned unit, bool bigEndian) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

} // namespace

// Only a UTF-16 mark is recognised; anything else, including a UTF-8 mark or fewer than two bytes,
// counts as UTF-8.
AnswerEncoding EncodingOfBytes(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return AnswerEncoding::Utf16LittleEndian;
    }
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        return AnswerEncoding::Utf16BigEndian;
    }
    return AnswerEncoding::Utf8;
}

bool IsUtf8Text(std::string_view bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Answer files are nearly all ASCII: eight bytes at a time while they are.
        if (size - i >= 8 && IsAscii8(bytes.data() + i)) {
            i += 8;
            continue;
        }
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t length = 0;
        // DecodeUtf8Sequence gives the length of the sequence to skip; if it fails, the whole text
        // fails.
        if (!DecodeUtf8Sequence(p, size, i, c, length)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool Utf8OfUtf16(std::string_view bytes, AnswerEncoding order, std::string& utf8) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    const bool bigEndian = order == AnswerEncoding::Utf16BigEndian;
    utf8.clear();
    utf8.reserve(bytes.size() / 2 + bytes.size() / 8);
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        unsigned unit = Unit(bytes, at, bigEndian);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false; // a low surrogate without the high one before it
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (bytes.size() - at < 4) {
                return false;
            }
            unsigned low = Unit(bytes, at + 2, bigEndian);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Example: D83D DE00 gives 0x10000 + ((0x3D << 10) | 0x200) = 0x1F600.
            AppendUtf8(utf8, 0x10000 + (((unit - 0xD800) << 10) | (low - 0xDC00)));
            // This skips the low unit, which the loop's own step would otherwise read next as a
            // lone low surrogate and refuse.
            at += 2;
            continue;
        }
        AppendUtf8(utf8, unit);
    }
    return true;
}

std::string Utf16OfUtf8(std::string_view utf8, AnswerEncoding order) {
    const bool bigEndian = order == AnswerEncoding::Utf16BigEndian;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::string out;
    out.reserve(utf8.size() * 2);
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char b = p[i];
        char32_t c = b;
        // The lead byte gives the number of continuation bytes. Masking with 0x3F >> extra keeps
        // its payload bits: 0xE2 with extra 2 gives 0xE2 & 0x0F = 2.
        std::size_t extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        if (extra > 0) {
            c = b & (0x3F >> extra);
        }
        // A sequence cut short at the end of the text stops taking bytes at the end.
        for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        i += extra + 1;
        // Example: U+1F600 less 0x10000 is 0xF600, which gives the units D83D and DC00 + 0x200 =
        // DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            AppendUnit(out, 0xD800 + static_cast<unsigned>(c >> 10), bigEndian);
            AppendUnit(out, 0xDC00 + static_cast<unsigned>(c & 0x3FF), bigEndian);
        } else {
            AppendUnit(out, static_cast<unsigned>(c), bigEndian);
        }
    }
    return out;
}
