// The standard output and error of the program on the host.
#include "platform/platform.h"
#include "platform/posix/host_files.h"
#include "platform/text.h"

void WriteStandardOutput(const std::wstring& text) {
    std::string bytes = Utf8FromWide(text);
    WriteAllToDescriptor(1, bytes.data(), bytes.size());
}

void WriteStandardError(const std::wstring& text) {
    std::string bytes = Utf8FromWide(text);
    WriteAllToDescriptor(2, bytes.data(), bytes.size());
}
