// Text for the person who started the program, on its standard output or error. A program of the
// GUI subsystem gets no console of its own: it writes to the standard output its parent handed it
// (a file or a pipe), or else to the console of its parent when it can attach to one.
#include "platform/platform.h"
#include "platform/text.h"

#include <windows.h>

namespace {

bool Usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void WriteToConsole(HANDLE console, const std::wstring& text) {
    const wchar_t* data = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, data, left, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

void WriteToFileHandle(HANDLE file, const std::string& bytes) {
    const char* data = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, left, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

// Writes text to the standard handle which (STD_OUTPUT_HANDLE or STD_ERROR_HANDLE).
void WriteStandardHandle(DWORD which, const std::wstring& text) {
    // Lines end in CR LF on Windows.
    std::wstring windowsText;
    for (wchar_t c : text) {
        if (c == L'\n') {
            windowsText += L'\r';
        }
        windowsText += c;
    }
    // Attaching fails when the parent has no console (or ours is attached already); the standard
    // output handed over by the parent is used first either way.
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    HANDLE output = GetStdHandle(which);
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (!Usable(output) && attached) {
        opened =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        output = opened;
    }
    if (!Usable(output)) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteToConsole(output, windowsText);
    } else {
        WriteToFileHandle(output, Utf8FromWide(windowsText));
    }
    if (Usable(opened)) {
        CloseHandle(opened);
    }
}

} // namespace

void WriteStandardOutput(const std::wstring& text) {
    WriteStandardHandle(STD_OUTPUT_HANDLE, text);
}

void WriteStandardError(const std::wstring& text) {
    WriteStandardHandle(STD_ERROR_HANDLE, text);
}
