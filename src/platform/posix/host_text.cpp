// Text helpers of the stand-in layer: decoding of host bytes.
#include "platform/posix/host_text.h"

#include "platform/text.h"

std::wstring WideFromHostBytes(const std::string& bytes) {
    std::wstring text;
    if (WideFromUtf8(bytes.data(), bytes.size(), text)) {
        return text;
    }
    return WideFromWindows1252(bytes.data(), bytes.size());
}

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
        text += static_cast<wchar_t>(unit);
    }
    return text;
}
