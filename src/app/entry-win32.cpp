// The Windows entry point: a wide-character program of the GUI subsystem that never opens a
// window. The argument text (the command line after the program's own name) chooses the mode;
// --dry-run or /dryrun, as an argument of its own, makes the run a dry run. Any other argument
// beginning with "--" is refused with the usage, so that a mistyped option never runs a mode.
#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "app/help_request.h"
#include "app/program.h"
#include "app/usage_text.h"
#include "platform/platform.h"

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
    const std::vector<std::wstring> arguments = ArgumentList();
    if (AnswerHelpRequest(arguments, ProgramBuild::Windows)) {
        return 0;
    }
    bool dryRun = false;
    for (const std::wstring& argument : arguments) {
        if (IsDryRunArgument(argument)) {
            dryRun = true;
        } else if (argument.compare(0, 2, L"--") == 0) {
            WriteStandardError(L"Tilewright: unknown option " + argument + L"\n" +
                               UsageText(ProgramBuild::Windows));
            return ExitBadCommandLine;
        }
    }
    RunSettings settings;
    DryRun dry;
    return RunProgram(cmdLine != nullptr ? std::wstring(cmdLine) : std::wstring(), settings,
                      dryRun ? &dry : nullptr);
}
