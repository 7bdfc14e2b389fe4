// The Windows entry point: a wide-character program of the GUI subsystem that never opens a
// window. Only the argument text (the command line after the program's own name) is used.
#include "app/exit_codes.h"
#include "app/help_request.h"
#include "app/program.h"

#include <windows.h>

#include <shellapi.h>

namespace {

// The arguments after the program's own name, each taken apart as the C runtime does.
std::vector<std::wstring> ArgumentList() {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(list[i]);
    }
    LocalFree(list);
    return arguments;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdLine, int) {
    if (AnswerHelpRequest(ArgumentList(), ProgramBuild::Windows)) {
        return 0;
    }
    RunSettings settings;
    return RunProgram(cmdLine != nullptr ? std::wstring(cmdLine) : std::wstring(), settings);
}
