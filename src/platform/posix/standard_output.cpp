// The standard output of the program on the host.
#include "platform/platform.h"
#include "platform/posix/host_files.h"
#include "platform/text.h"

void WriteStandardOutput(const std::wstring& text) {
    std::string bytes = Utf8FromWide(text);
    WriteAllToDescriptor(1, bytes.data(), bytes.size());
}
