/*
 * Writes a page as UTF-8 to path by way of a ".partial" file beside it. That file is written,
 * flushed, closed and then moved over path in one step. On failure, problem gets the platform's
 * text for the first error met.
 */
#include "layout/report_file.h"

#include "platform/platform.h"
#include "platform/text.h"

bool WriteReportFile(const std::wstring& path, const std::wstring& page, std::wstring& problem) {
    const std::wstring partial = path + L".partial";
    const std::string bytes = Utf8FromWide(page);
    FileHandle file;
    if (!OpenFile(partial, FileMode::CreateOrTruncate, file)) {
        problem = PlatformErrorText(LastPlatformError());
        return false;
    }
    bool written = WriteToFile(file, bytes.data(), bytes.size()) && FlushFileToDisk(file);
    // The error is saved here because CloseFile may overwrite it.
    PlatformError error = LastPlatformError();
    if (!CloseFile(file) && written) {
        written = false;
        error = LastPlatformError();
    }
    if (written && !ReplaceFileAtomically(partial, path)) {
        written = false;
        error = LastPlatformError();
    }
    DeleteFileAt(partial);
    if (!written) {
        problem = PlatformErrorText(error);
    }
    return written;
}
