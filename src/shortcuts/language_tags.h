// The language tags of Windows LANGIDs, and the tag of the user's user-interface language.
#pragma once

#include <cstdint>
#include <string>

// The language tag ("de-DE") of a Windows LANGID; "en-US" for an identifier not in the table.
std::wstring LanguageTagOf(std::uint16_t languageId);
// The tag of the user's default user-interface language.
std::wstring GetUiLanguageTag();
