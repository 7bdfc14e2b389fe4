#include "base/run_settings.h"

#include "platform/text.h"

bool FitsPathBuffer(const std::wstring& text) {
    return Utf16Length(text) <= MaxPathChars;
}
