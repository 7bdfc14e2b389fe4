/*
 * Encodes the page as UTF-8, replaces the file at path with those bytes, and turns a platform
 * failure into the caller's problem text.
 */
#include "report/report_file.h"

#include "platform/platform.h"
#include "platform/text.h"

bool WriteReportFile(const std::wstring& path, const std::wstring& page, std::wstring& problem) {
    if (!ReplaceFileWithBytes(path, Utf8FromWide(page))) {
        problem = PlatformErrorText(LastPlatformError());
        return false;
    }
    return true;
}
