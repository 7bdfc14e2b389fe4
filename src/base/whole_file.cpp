#include "base/whole_file.h"

#include "platform/platform.h"

namespace {
constexpr std::size_t ReadPieceBytes = 1 << 20;
} // namespace

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    FileHandle file;
    if (!OpenFile(path, FileMode::ReadExisting, file)) {
        return false;
    }
    // The size is a hint for the buffer; the file is read to its end whatever it says.
    std::uint64_t size = 0;
    if (GetFileSize64(file, size) && size < (std::uint64_t(1) << 40)) {
        bytes.reserve(static_cast<std::size_t>(size) + 1);
    }
    std::size_t at = 0;
    for (;;) {
        bytes.resize(at + ReadPieceBytes);
        std::size_t got = 0;
        if (!ReadFromFile(file, &bytes[at], ReadPieceBytes, got)) {
            bytes.clear();
            CloseFile(file);
            return false;
        }
        at += got;
        if (got == 0) {
            break;
        }
    }
    bytes.resize(at);
    CloseFile(file);
    return true;
}
