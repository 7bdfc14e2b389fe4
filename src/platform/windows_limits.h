// The sizes of the Windows buffers that the program's text travels through, on both builds, and
// the registry key that holds the Start-screen layout.
#pragma once

#include <cstddef>

// Paths and values travel through buffers of 260 characters: 259 and the terminator.
constexpr std::size_t PathBufferChars = 260;
constexpr std::size_t MaxPathChars = PathBufferChars - 1;

// A registry value is read into a buffer of 260 characters of two bytes: 520 bytes.
constexpr std::size_t ValueBufferBytes = PathBufferChars * 2;

// Message lines are formatted into a buffer of 512 characters: 511 and the terminator.
constexpr std::size_t MessageBufferChars = 511;

// The key below HKEY_LOCAL_MACHINE whose subkeys hold the Start-screen layout, one per slot.
inline constexpr wchar_t SvdenKeyPath[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\";
