/*
 * Appends by opening for append (creating the file when missing), writing all bytes, then closing.
 */
#include "platform/append_by_opening.h"

AppendResult AppendByOpening(const std::wstring& path, const void* data, std::size_t size) {
    FileHandle file;
    if (!OpenFile(path, FileMode::AppendOrCreate, file)) {
        return AppendResult::NotOpened;
    }
    const bool written = WriteToFile(file, data, size);
    CloseFile(file);
    // Only the write decides between Appended and NotWritten.
    return written ? AppendResult::Appended : AppendResult::NotWritten;
}
