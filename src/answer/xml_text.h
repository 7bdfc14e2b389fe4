// Text as it stands between the tags of the answer file: escaping for writing, decoding of
// character and entity references for reading.
#pragma once

#include <string>

// Text put between tags, with the characters that would end or break it escaped. Line breaks
// become character references, so that a value stays on its one line.
std::wstring EscapeXmlText(const std::wstring& text);
// The same with both quotes escaped too: fit for text and for attribute values in either quote.
std::wstring EscapeXmlValue(const std::wstring& text);

// The text with its character references ("&#65;", "&#x41;") and the five predefined entities
// ("&amp;" ...) decoded. A reference that is none of those (an unknown name, no semicolon, a
// number outside XML's characters) stays as written.
std::wstring DecodeXmlText(const std::wstring& text);
