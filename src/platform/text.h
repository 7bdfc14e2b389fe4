// Conversions between the program's wide strings and the encodings of files and the registry, and
// the comparison of text ignoring ASCII case. Portable: on Windows a wchar_t is a UTF-16 code
// unit, elsewhere a whole code point; both builds give the same bytes for the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends one code point to text (as a surrogate pair where wchar_t is 16 bits wide).
void AppendCodePoint(std::wstring& text, char32_t codePoint);

// UTF-8 bytes of text. An unpaired surrogate or a value outside Unicode becomes U+FFFD, as the
// Windows conversion (code page 65001) does.
std::string Utf8FromWide(const std::wstring& text);
// The same bytes appended to out.
void AppendUtf8(std::string& out, std::wstring_view text);

// Decodes UTF-8 strictly; false (and text unspecified) when bytes are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF are invalid).
bool WideFromUtf8(const char* bytes, std::size_t size, std::wstring& text);

// Decodes the UTF-8 sequence that begins at bytes[at] with a byte of 0x80 or more: its code point
// and its length in bytes. False when it is not a proper sequence (a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF, or cut short by the end of bytes).
bool DecodeUtf8Sequence(const unsigned char* bytes, std::size_t size, std::size_t at,
                        char32_t& codePoint, std::size_t& length);

// Decodes Windows-1252 (the ANSI code page of western Windows installations).
std::wstring WideFromWindows1252(const char* bytes, std::size_t size);

// Decodes UTF-16LE; stops at the first null character. An odd last byte is ignored.
std::wstring WideFromUtf16Le(const std::uint8_t* bytes, std::size_t size);

// UTF-16LE bytes of text, with the two-byte null terminator when withTerminator.
std::vector<std::uint8_t> Utf16LeFromWide(const std::wstring& text, bool withTerminator);

// Length of text in UTF-16 code units (what Windows counts in its 260-character buffers).
std::size_t Utf16Length(const std::wstring& text);

// ---------------------------------------------------------------------------------------------
// Ignoring case: only the ASCII letters a to z are folded to A to Z, every other character
// (letters outside ASCII included) compares as it is. Windows compares its file, key and value
// names this way, and so does every comparison of names and keywords in the program.

inline wchar_t FoldAsciiUpper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}
// The same fold for a byte of host text (a name in a host folder, a setting of the environment).
inline char FoldAsciiUpper(char c) {
    return static_cast<char>(FoldAsciiUpper(static_cast<wchar_t>(static_cast<unsigned char>(c))));
}

std::wstring ToAsciiUpper(std::wstring text);

// Whole strings: same length and same folded characters.
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The decimal digits of number, with a minus sign when negative: what std::to_wstring writes,
// without the C library's formatting (the layouts and their digests write thousands of numbers).
std::wstring DecimalText(long long number);
