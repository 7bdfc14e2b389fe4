// Text helpers of the stand-in layer: decoding of host bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wide text of host bytes: UTF-8, or Windows-1252 when they are not valid UTF-8.
std::wstring WideFromHostBytes(const std::string& bytes);

// Decodes all of UTF-16LE text, null characters included; unpaired surrogates are kept.
std::wstring WideFromWholeUtf16Le(const std::uint8_t* bytes, std::size_t size);
