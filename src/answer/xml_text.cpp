/*
 * Decodes character and entity references in text read from the answer file, and escapes text for
 * writing it. DecodeXmlText scans for '&', collects the following letters, digits and '#', and
 * hands that name to ReferencedCodePoint only when a ';' closes it; anything else is copied one
 * character at a time. Escaped makes one pass that replaces each special character, and the two
 * public escapers differ only in whether quotes are replaced.
 */
#include "answer/xml_text.h"

#include "platform/text.h"

#include <cstdint>

namespace {

// Characters that may stand in a reference name; the 'x' of a hex reference is among the letters.
bool IsReferenceChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
           c == L'#';
}

// A code point that XML allows in text.
bool IsXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The character a reference names: one of the five predefined entities ("amp") or a numeric
// reference ("#65", "#x41"). False when name is neither.
bool ReferencedCodePoint(const std::wstring& name, std::uint32_t& codePoint) {
    static const struct {
        const wchar_t* name;
        wchar_t character;
    } entities[] = {
        {L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}};
    for (const auto& entity : entities) {
        if (name == entity.name) {
            codePoint = static_cast<std::uint32_t>(entity.character);
            return true;
        }
    }
    if (name.size() < 2 || name[0] != L'#') {
        return false;
    }
    // Only a small 'x' selects base 16: in "#X41" the 'X' is no decimal digit, so the name is
    // refused.
    bool hex = name[1] == L'x';
    std::size_t first = hex ? 2 : 1;
    // "#x" alone has no digits and names nothing; "#" alone was refused above.
    if (first >= name.size()) {
        return false;
    }
    std::uint32_t value = 0;
    for (std::size_t i = first; i < name.size(); ++i) {
        wchar_t c = name[i];
        std::uint32_t digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<std::uint32_t>(c - L'0');
        } else if (hex && c >= L'a' && c <= L'f') {
            digit = static_cast<std::uint32_t>(c - L'a' + 10);
        } else if (hex && c >= L'A' && c <= L'F') {
            digit = static_cast<std::uint32_t>(c - L'A' + 10);
        } else {
            return false;
        }
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the value never wraps: it is at most 0x10FFFF before the
        // next multiply. "#1114112" (0x110000) fails on its last digit.
        if (value > 0x10FFFF) {
            return false;
        }
    }
    // Zero and surrogates, such as "#0" or "#xD800", are refused, so they stay in the text as
    // written.
    if (!IsXmlChar(value)) {
        return false;
    }
    codePoint = value;
    return true;
}

} // namespace

std::wstring DecodeXmlText(const std::wstring& text) {
    std::wstring decoded;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == L'&') {
            std::size_t end = i + 1;
            while (end < text.size() && IsReferenceChar(text[end])) {
                ++end;
            }
            std::uint32_t codePoint = 0;
            // Without a closing ';' (as in "a & b"), or with a name that is no reference, only the
            // '&' is copied and the scan goes on at the next character. For "&amp;x" the name is
            // "amp", '&' is appended and the scan resumes at 'x'.
            if (end < text.size() && text[end] == L';' &&
                ReferencedCodePoint(text.substr(i + 1, end - i - 1), codePoint)) {
                AppendCodePoint(decoded, static_cast<char32_t>(codePoint));
                i = end + 1;
                continue;
            }
        }
        decoded += text[i];
        ++i;
    }
    return decoded;
}

namespace {

// Escapes what would end or break text between tags; with quotes, also what would end an attribute
// value in either quote. Line breaks become character references, so that a value stays on its
// one line.
std::wstring Escaped(const std::wstring& text, bool quotes) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'\r':
            escaped += L"&#13;";
            break;
        case L'\n':
            escaped += L"&#10;";
            break;
        case L'&':
            escaped += L"&amp;";
            break;
        case L'<':
            escaped += L"&lt;";
            break;
        case L'>':
            escaped += L"&gt;";
            break;
        case L'"':
            escaped += quotes ? L"&quot;" : L"\"";
            break;
        case L'\'':
            // DecodeXmlText reads "&#39;" back as an apostrophe through its numeric branch.
            escaped += quotes ? L"&#39;" : L"'";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::wstring EscapeXmlText(const std::wstring& text) {
    return Escaped(text, false);
}

std::wstring EscapeXmlValue(const std::wstring& text) {
    return Escaped(text, true);
}
