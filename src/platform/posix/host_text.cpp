// Text helpers of the stand-in layer: decoding of host bytes, and the blanks around the names and
// values of profile and registry files.
#include "platform/posix/host_text.h"

#include "platform/text.h"

#include <algorithm>

// The whole input is decoded one way: a single invalid UTF-8 sequence sends all of it through
// Windows-1252.
std::wstring WideFromHostBytes(const std::string& bytes) {
    std::wstring text;
    if (WideFromUtf8(bytes.data(), bytes.size(), text)) {
        return text;
    }
    return WideFromWindows1252(bytes.data(), bytes.size());
}

// Units are little-endian pairs, and a trailing odd byte is dropped. Bytes 3D D8 00 DE give the
// high unit 0xD83D and the low unit 0xDE00, so 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::wstring WideFromWholeUtf16Le(const std::uint8_t* bytes, std::size_t size) {
    std::wstring text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char32_t unit = static_cast<char32_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            char32_t low = static_cast<char32_t>(bytes[i + 2] | (bytes[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendCodePoint(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A unit that is not part of a valid pair, including an unpaired surrogate, is kept as its
        // own character.
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Only spaces and tabs are cut: "  a b\t" gives "a b", while inner blanks stay.
std::wstring_view TrimmedView(std::wstring_view text, std::size_t begin, std::size_t end) {
    end = std::min(end, text.size());
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::wstring Trimmed(const std::wstring& text, std::size_t begin, std::size_t end) {
    return std::wstring(TrimmedView(text, begin, end));
}
