// The encodings an answer file may be saved in, told by its first bytes: UTF-16 in either byte
// order when it begins with that byte-order mark (Notepad's "Unicode"), UTF-8 otherwise (with or
// without a mark). The file is scanned and edited as UTF-8; a UTF-16 file is turned into UTF-8
// once and the new content back into the file's own byte order. Both ways are lossless, so every
// byte the edit does not touch comes back as it was.
#pragma once

#include <string>
#include <string_view>

enum class AnswerEncoding {
    Utf8,
    Utf16LittleEndian, // begins with FF FE
    Utf16BigEndian,    // begins with FE FF
};

AnswerEncoding EncodingOfBytes(std::string_view bytes);

// True when bytes are valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsUtf8Text(std::string_view bytes);

// The UTF-8 form of UTF-16 bytes in the given byte order, the mark included (as EF BB BF); false
// when the bytes are not UTF-16 text: an odd number of bytes or a surrogate without its partner.
bool Utf8OfUtf16(std::string_view bytes, AnswerEncoding order, std::string& utf8);

// The UTF-16 bytes, in the given byte order, of valid UTF-8 text.
std::string Utf16OfUtf8(std::string_view utf8, AnswerEncoding order);
