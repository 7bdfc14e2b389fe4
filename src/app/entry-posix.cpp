// The program's entry on the host: a request for help is answered at once; otherwise the command
// line's options and the environment set the stand-in layer up, the other arguments are joined
// into one command line, and the program runs (with --dry-run, as a dry run). A run that fails says
// so in one line on standard error; a run that succeeds says nothing, as batch tools do.
#include "answer/answer_file.h"
#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "app/help_request.h"
#include "app/program.h"
#include "app/report_request.h"
#include "app/usage_text.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "platform/posix/heap_pages.h"
#include "platform/posix/host_text.h"
#include "platform/posix/paths.h"
#include "platform/posix/stand_in.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The host path of a Windows path, or the Windows path itself when it names nothing on the host.
std::string ShownPath(const std::wstring& windowsPath) {
    std::string host = HostPathOf(windowsPath);
    return host.empty() ? Utf8FromWide(windowsPath) : host;
}

void ReportFailure(int exitCode, const RunSettings& settings, bool dryRun) {
    std::string line;
    if (exitCode == ExitConfigurationMissing) {
        line = "no configuration file: " + ShownPath(settings.configFilePath);
    } else if (dryRun) {
        line = "dry run: " + Utf8FromWide(ModeName(ModeOf(settings.commandLine))) +
               " would fail (exit " + std::to_string(exitCode) + ")";
    } else {
        line = Utf8FromWide(ModeName(ModeOf(settings.commandLine))) + " failed (exit " +
               std::to_string(exitCode) + "); see " +
               ShownPath(LogFileLocation(settings.logFilePath));
    }
    std::fprintf(stderr, "tilewright: %s\n", line.c_str());
}

// --report: the layout report of the image's answer file, or of the host file --answer-file
// names, written to the host file --report names. Without an image (an answer file named on its
// own) the host's root stands for drive C:, so that every host path has a Windows path.
int RunReportRequest(const NativeOptions& options) {
    std::string problem;
    const char* imageVariable = std::getenv("TILEWRIGHT_IMAGE");
    bool imageNamed = !options.image.empty() || (imageVariable != nullptr && *imageVariable);
    if (!options.answerFile.empty() && !imageNamed) {
        UseStandIn("/", "");
    } else if (!StartStandInLayer(options.image, options.registry, problem)) {
        std::fprintf(stderr, "tilewright: %s\n", problem.c_str());
        return ExitBadCommandLine;
    }
    std::wstring answerPath = AnswerFilePath;
    std::wstring source = AnswerFilePath;
    if (!options.answerFile.empty()) {
        answerPath = WindowsPathOf(options.answerFile);
        source = WideFromHostBytes(options.answerFile);
    }
    std::wstring failure;
    int exitCode =
        WriteAnswerFileReport(answerPath, source, WindowsPathOf(options.report), failure);
    if (exitCode != ExitSuccess) {
        std::fprintf(stderr, "tilewright: %s\n", Utf8FromWide(failure).c_str());
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    UseLargePagesForTheHeap();
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(WideFromHostBytes(argv[i]));
    }
    if (AnswerHelpRequest(arguments, ProgramBuild::Native)) {
        return 0;
    }
    NativeOptions options;
    std::string problem;
    if (!ParseNativeOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "tilewright: %s\n%s", problem.c_str(),
                     Utf8FromWide(UsageText(ProgramBuild::Native)).c_str());
        return ExitBadCommandLine;
    }
    if (!options.report.empty() && !options.dryRun) {
        return RunReportRequest(options);
    }
    if (!StartStandInLayer(options.image, options.registry, problem)) {
        std::fprintf(stderr, "tilewright: %s\n", problem.c_str());
        return ExitBadCommandLine;
    }
    if (!options.program.empty()) {
        UseProgramPath(WideFromHostBytes(options.program));
    }
    RunSettings settings;
    DryRun dry;
    if (!options.report.empty()) {
        dry.reportPath = WindowsPathOf(options.report);
    }
    int exitCode =
        RunProgram(WideFromHostBytes(options.arguments), settings, options.dryRun ? &dry : nullptr);
    // A run that found the image busy has said so in its own line.
    if (exitCode != ExitSuccess && exitCode != ExitImageBusy) {
        ReportFailure(exitCode, settings, options.dryRun);
    }
    return exitCode;
}
