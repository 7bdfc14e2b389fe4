/*
 * Converts text between wchar_t strings and UTF-8, UTF-16LE and Windows-1252 bytes, compares it
 * ignoring case through FoldAsciiUpper one unit at a time, and formats integers as decimal text.
 * Each conversion checks sizeof(wchar_t): with 2 bytes, a character beyond U+FFFF is held as a
 * surrogate pair, and with 4 bytes as a single unit. Encoding to UTF-8 goes through
 * ForEachCodePoint, which puts U+FFFD in place of anything that is not a scalar value. Decoding
 * UTF-8 through DecodeUtf8Sequence fails the whole input at the first bad sequence.
 */
#include "platform/text.h"

#include <type_traits>

namespace {

// ForEachCodePoint puts this in place of lone surrogates and values beyond U+10FFFF; it takes 3
// bytes in UTF-8.
constexpr char32_t ReplacementCharacter = 0xFFFD;

// Covers both the high (D800–DBFF) and low (DC00–DFFF) halves, so it catches a lone unit of either
// kind.
bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Walks text from start as code points: pairs of surrogates are joined (16-bit wchar_t), anything
// that is not a Unicode scalar value comes out as U+FFFD.
template <typename Visit>
void ForEachCodePoint(std::wstring_view text, std::size_t start, Visit visit) {
    for (std::size_t i = start; i < text.size(); ++i) {
        // Going through the unsigned type keeps a signed wchar_t from sign-extending into a huge
        // char32_t.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        // A high half is joined only when another unit follows. For example, D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Where wchar_t is 32 bits, pairs stored as two
        // units are joined too.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            char32_t low =
                static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                visit(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by a lone low half, a high half at the end or before a non-low unit, and 32-bit
        // units above U+10FFFF.
        if (IsSurrogate(c) || c > 0x10FFFF) {
            c = ReplacementCharacter;
        }
        visit(c);
    }
}

// Both texts are compared character by character as they fold; no folded copies are made:
// placement and balancing compare every slot with many identifiers.
template <typename Text> bool SameIgnoringCase(Text a, Text b) {
    // FoldAsciiUpper maps one unit to one unit, so texts of different lengths can never match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Units that are already equal skip the fold.
        if (a[i] != b[i] && FoldAsciiUpper(a[i]) != FoldAsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// Indexed by byte − 0x80 for bytes 0x80 to 0x9F only; every other byte keeps its own value.
const char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// Makes no range check on codePoint. With 16-bit wchar_t, U+1F600 gives 0xF600 after the
// subtraction, then D83D and DE00.
void AppendCodePoint(std::wstring& text, char32_t codePoint) {
    if (sizeof(wchar_t) == 2 && codePoint >= 0x10000) {
        codePoint -= 0x10000;
        text += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
        text += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
        text += static_cast<wchar_t>(codePoint);
    }
}

void AppendUtf8(std::string& out, std::wstring_view text) {
    // Every line of the answer file and of the log passes through here. Most are ASCII: the
    // leading ASCII characters are copied as they are; the rest is counted first, then written
    // into the room made for it.
    using Unit = std::make_unsigned_t<wchar_t>;
    // Counts the leading units below 0x80. They are copied one byte each without decoding.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<Unit>(text[ascii]) < 0x80) {
        ++ascii;
    }
    out.append(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
    if (ascii == text.size()) {
        return;
    }
    // The first pass sizes the output by the same rule the second pass writes by, including 3
    // bytes for each U+FFFD, so the second pass fills exactly the room made.
    std::size_t size = 0;
    ForEachCodePoint(text, ascii, [&size](char32_t c) {
        size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    });
    // start is taken after the ASCII prefix is appended, so the encoded rest follows it.
    const std::size_t start = out.size();
    out.resize(start + size);
    char* at = &out[start];
    ForEachCodePoint(text, ascii, [&at](char32_t c) {
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *at++ = static_cast<char>(0xC0 | (c >> 6));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *at++ = static_cast<char>(0xE0 | (c >> 12));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *at++ = static_cast<char>(0xF0 | (c >> 18));
            *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    });
}

std::string Utf8FromWide(const std::wstring& text) {
    std::string out;
    AppendUtf8(out, text);
    return out;
}

// at must be below size. Lead bytes 0x80–0xC1 (continuation bytes and overlong two-byte leads) and
// 0xF5–0xFF fail. The caller handles bytes below 0x80 itself.
bool DecodeUtf8Sequence(const unsigned char* bytes, std::size_t size, std::size_t at,
                        char32_t& codePoint, std::size_t& length) {
    const unsigned char b = bytes[at];
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        c = b & 0x1F;
        minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        c = b & 0x0F;
        minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        c = b & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    // Needs extra bytes after at. With size 5, at 3 and a three-byte lead, 2 − 2 leaves none to
    // spare, so it fails.
    if (size - at <= extra) {
        return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        unsigned char next = bytes[at + k];
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, under 0x800), encoded surrogates (ED A0 80 gives
    // D800) and F4 90 80 80, which gives 0x110000.
    if (c < minimum || c > 0x10FFFF || IsSurrogate(c)) {
        return false;
    }
    codePoint = c;
    length = extra + 1;
    return true;
}

// Returns false at the first byte that starts no valid sequence.
bool WideFromUtf8(const char* bytes, std::size_t size, std::wstring& text) {
    // No text has more characters than bytes: the characters are written into a string of that
    // size, which is then cut to what was written.
    text.assign(size, L'\0');
    // No units are written when size is 0, so the null pointer is never used.
    wchar_t* at = size == 0 ? nullptr : &text[0];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < size) {
        unsigned char b = p[i];
        if (b < 0x80) {
            *at++ = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t length = 0;
        if (!DecodeUtf8Sequence(p, size, i, c, length)) {
            return false;
        }
        // A four-byte sequence becomes at most two units, so output never outgrows the byte count.
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            c -= 0x10000;
            *at++ = static_cast<wchar_t>(0xD800 + (c >> 10));
            *at++ = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            *at++ = static_cast<wchar_t>(c);
        }
        i += length;
    }
    text.resize(size == 0 ? 0 : static_cast<std::size_t>(at - text.data()));
    return true;
}

// Each byte gives exactly one unit. Bytes 0x00–0x7F and 0xA0–0xFF keep their value, and 0x80–0x9F
// go through Windows1252High.
std::wstring WideFromWindows1252(const char* bytes, std::size_t size) {
    std::wstring text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 && b < 0xA0) {
            text += static_cast<wchar_t>(Windows1252High[b - 0x80]);
        } else {
            text += static_cast<wchar_t>(b);
        }
    }
    return text;
}

// Stops at the first zero unit and ignores a trailing odd byte. Lone surrogates are kept as they
// are.
std::wstring WideFromUtf16Le(const std::uint8_t* bytes, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char32_t unit = static_cast<char32_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        // Only 32-bit wchar_t joins pairs; 16-bit wchar_t keeps the two units as stored.
        if (sizeof(wchar_t) != 2 && unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            char32_t low = static_cast<char32_t>(bytes[i + 2] | (bytes[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

// Lone surrogates pass through unchanged. The reservation allows 2 bytes per unit plus a
// terminator; a split pair grows past it.
std::vector<std::uint8_t> Utf16LeFromWide(const std::wstring& text, bool withTerminator) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    auto put = [&out](char32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
    };
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
        // Only reached with 32-bit wchar_t. U+1F600 gives D83D DE00 here.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else if (c > 0x10FFFF) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    if (withTerminator) {
        put(0);
    }
    return out;
}

std::size_t Utf16Length(const std::wstring& text) {
    std::size_t length = 0;
    for (wchar_t w : text) {
        // A code point beyond U+FFFF takes two UTF-16 units; where wchar_t is 16 bits wide it
        // is already stored as two.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
        length += (sizeof(wchar_t) > 2 && c >= 0x10000) ? 2 : 1;
    }
    return length;
}

std::wstring ToAsciiUpper(std::wstring text) {
    for (wchar_t& c : text) {
        c = FoldAsciiUpper(c);
    }
    return text;
}

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
    return SameIgnoringCase(a, b);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return SameIgnoringCase(a, b);
}

// 24 slots hold the 19 digits of the largest magnitude plus the sign.
std::wstring DecimalText(long long number) {
    wchar_t digits[24];
    std::size_t at = sizeof digits / sizeof digits[0];
    // Worked on the magnitude as unsigned, so that the smallest number has one too.
    unsigned long long magnitude = number < 0 ? 0ULL - static_cast<unsigned long long>(number)
                                              : static_cast<unsigned long long>(number);
    // Fills from the end. For −45: '5', '4', then '-', giving "-45". The do-while writes "0" for
    // zero.
    do {
        digits[--at] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) {
        digits[--at] = L'-';
    }
    return std::wstring(digits + at, sizeof digits / sizeof digits[0] - at);
}
