// Writing the layout report to its file: the whole page or nothing.
#pragma once

#include <string>

// Writes page as UTF-8 to path (a Windows path): first to path + ".partial" beside it, flushed,
// then put in the place of path atomically; the partial file is deleted in any case. False, with
// problem set to the reason in words, when any step failed: path is then as it was.
bool WriteReportFile(const std::wstring& path, const std::wstring& page, std::wstring& problem);
