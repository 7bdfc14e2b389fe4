/*
 * Tests text against the 260-character buffers the Windows calls fill.
 */
#include "platform/windows_limits.h"

#include "platform/text.h"

bool FitsPathBuffer(const std::wstring& text) {
    return Utf16Length(text) <= MaxPathChars;
}
