#include "app/program.h"

#include "app/default_mode.h"
#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "app/hdi_write.h"
#include "app/muti_name.h"
#include "base/configuration.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/text.h"

RunMode ModeOf(const std::wstring& commandLine) {
    if (commandLine.find(L"HDIWRITE") != std::wstring::npos) {
        return RunMode::HdiWrite;
    }
    if (commandLine.find(L"MUTINAME") != std::wstring::npos) {
        return RunMode::MutiName;
    }
    return RunMode::Default;
}

std::wstring ModeName(RunMode mode) {
    switch (mode) {
    case RunMode::HdiWrite:
        return L"HDIWRITE";
    case RunMode::MutiName:
        return L"MUTINAME";
    case RunMode::Default:
        break;
    }
    return L"default mode";
}

namespace {

// Logs the start of the run and runs the mode the argument text selects.
// Every change of the run goes through changes: the real ones, or a dry run's recorder.
int StartMode(const RunSettings& settings, const Configuration& config, LogFile& log,
              ImageChanges& changes) {
    LogMessage(log, L"Program Start...");
    switch (ModeOf(settings.commandLine)) {
    case RunMode::HdiWrite:
        return RunHdiWriteMode(settings, config, log, changes);
    case RunMode::MutiName:
        return RunMutiNameMode(settings, config, log, changes);
    case RunMode::Default:
        break;
    }
    return RunDefaultMode(settings, config, log, changes);
}

} // namespace

int RunProgram(const std::wstring& arguments, RunSettings& settings, DryRun* dry) {
    // Drive and directory of the executable's path, the directory ending in its separator.
    std::wstring programPath = ProgramFilePath();
    settings = SettingsOfProgramIn(programPath.substr(0, SplitPath(programPath).nameStart));
    // The whole argument text is searched, whatever its length.
    settings.commandLine = ToAsciiUpper(arguments);

    // A configuration path that does not fit its buffer counts as a missing configuration file.
    if (!FitsPathBuffer(settings.configFilePath) || !PathExists(settings.configFilePath)) {
        if (dry != nullptr) {
            WriteStandardOutput(DryRunText(LogInMemory(), *dry));
        }
        return ExitConfigurationMissing;
    }
    // The configuration is read once, here; every part of the run is handed what it needs of it.
    const Configuration config = ReadConfiguration(settings.configFilePath);
    UseLogFolder(settings, config.logPath);

    if (dry != nullptr) {
        // The lines the run would log are kept, and shown with what it would change.
        LogFile log = LogInMemory();
        DryRunRecorder recorder(*dry);
        int exitCode = StartMode(settings, config, log, recorder);
        WriteStandardOutput(DryRunText(log, *dry));
        return exitCode;
    }
    // The log writer makes the log's folder, with its parents, when its first line needs it.
    LogFile log = LogFileAt(settings.logFilePath);
    return StartMode(settings, config, log, RealImageChanges());
}
