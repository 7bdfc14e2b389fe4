// The sizes of the Windows buffers that the program's text travels through, on both builds.
#pragma once

#include <cstddef>
#include <string>

// Paths and values travel through buffers of 260 characters: 259 and the terminator.
constexpr std::size_t PathBufferChars = 260;
constexpr std::size_t MaxPathChars = PathBufferChars - 1;

// A registry value is read into a buffer of 260 characters of two bytes: 520 bytes.
constexpr std::size_t ValueBufferBytes = PathBufferChars * 2;

// Message lines are formatted into a buffer of 512 characters: 511 and the terminator.
constexpr std::size_t MessageBufferChars = 511;

// True when text fits a 260-character buffer with its terminator (counted in UTF-16 units).
bool FitsPathBuffer(const std::wstring& text);
