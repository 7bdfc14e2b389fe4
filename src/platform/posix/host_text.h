// Text helpers of the stand-in layer: ASCII case folding and decoding of host bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ASCII letters a to z folded to A to Z, every other character as it is.
wchar_t FoldAscii(wchar_t c);
std::wstring FoldAsciiText(const std::wstring& text);

// Wide text of host bytes: UTF-8, or Windows-1252 when they are not valid UTF-8.
std::wstring WideFromHostBytes(const std::string& bytes);

// Decodes all of UTF-16LE text, null characters included; unpaired surrogates are kept.
std::wstring WideFromWholeUtf16Le(const std::uint8_t* bytes, std::size_t size);
