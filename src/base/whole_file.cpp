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
    // The size is a hint for the buffer: one byte more than it says, so that a file that has not
    // grown is read in one piece and its end seen without a second buffer; the file is read to
    // its end whatever the size said, the buffer doubling when it fills.
    std::uint64_t size = 0;
    std::size_t room = ReadPieceBytes;
    if (GetFileSize64(file, size) && size < (std::uint64_t(1) << 40)) {
        room = static_cast<std::size_t>(size) + 1;
    }
    bytes.resize(room);
    std::size_t at = 0;
    for (;;) {
        if (at == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        std::size_t got = 0;
        if (!ReadFromFile(file, &bytes[at], bytes.size() - at, got)) {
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
