// Text helpers of the stand-in layer: decoding of host bytes, and the blanks around the names and
// values of profile and registry files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Wide text of host bytes: UTF-8, or Windows-1252 when they are not valid UTF-8.
std::wstring WideFromHostBytes(const std::string& bytes);

// Decodes all of UTF-16LE text, null characters included; unpaired surrogates are kept.
std::wstring WideFromWholeUtf16Le(const std::uint8_t* bytes, std::size_t size);

// Space and tab: the blanks that profile and registry files allow around names and values.
bool IsBlank(wchar_t c);

// The part of text from begin up to end (cut to the text's end) without the blanks at either end,
// as a view into text.
std::wstring_view TrimmedView(std::wstring_view text, std::size_t begin = 0,
                              std::size_t end = std::wstring_view::npos);
// The characters of text from begin up to end (cut to the text's end) without the blanks at
// either end.
std::wstring Trimmed(const std::wstring& text, std::size_t begin = 0,
                     std::size_t end = std::wstring::npos);
