#include "app/program.h"

#include "app/default_mode.h"
#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "app/hdi_write.h"
#include "app/image_lock.h"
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

// Ends a run that found the image's lock held by another run: its one line on standard error and
// in the log (a dry run's log is printed), nothing else read or changed.
int RefuseBusyImage(const std::string& heldBy, const RunSettings& settings, DryRun* dry) {
    LockHolder holder;
    bool named = LockHolderOfBytes(heldBy, holder);
    std::wstring line = ImageBusyLine(named ? &holder : nullptr);
    WriteStandardError(line + L"\n");
    if (dry != nullptr) {
        LogFile log = LogInMemory();
        LogMessage(log, line);
        WriteStandardOutput(DryRunText(log, *dry));
        return ExitImageBusy;
    }
    LogFile log = LogFileAt(settings.logFilePath);
    LogMessage(log, line);
    return ExitImageBusy;
}

// Takes the image's lock at lockPath, in the state folder, which is made (with its parents) when
// missing; error tells why when the lock was not taken.
FileLockState TakeImageLock(const RunSettings& settings, const std::wstring& lockPath,
                            std::string& heldBy, PlatformError& error) {
    const std::wstring folder = settings.stateFolder.substr(0, settings.stateFolder.size() - 1);
    // Another run may make the folder meanwhile: it is there then all the same.
    if (!IsFolder(folder) && !CreateFolderTree(folder)) {
        error = LastPlatformError();
        if (!IsFolder(folder)) {
            return FileLockState::NotTaken;
        }
    }
    const FileLockState lock = TakeFileLock(
        lockPath, LockHolderBytes(LockHolder{CurrentProcessId(), CurrentLocalTime()}), heldBy);
    error = LastPlatformError();
    return lock;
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
    // One run per image: the lock is taken in the image's state folder before anything of the
    // image is read, and held to the end of the process. The configuration, which no run writes,
    // is read even when the lock is held by another run: it says where the log is.
    const std::wstring lockPath = settings.stateFolder + ImageLockName;
    std::string heldBy;
    PlatformError lockError = PlatformError::None;
    const FileLockState lock = TakeImageLock(settings, lockPath, heldBy, lockError);

    // The configuration is read once, here; every part of the run is handed what it needs of it.
    const Configuration config = ReadConfiguration(settings.configFilePath);
    UseLogFolder(settings, config.logPath);

    if (lock == FileLockState::HeldByOther) {
        return RefuseBusyImage(heldBy, settings, dry);
    }
    int exitCode = ExitFailure;
    if (dry != nullptr) {
        // A dry run changes nothing, so a lock file that cannot be made (a read-only image) does
        // not stop it; it says so.
        if (lock == FileLockState::NotTaken) {
            WriteStandardError(DryRunUnlockedLine(lockPath, lockError) + L"\n");
        }
        // The lines the run would log are kept, and shown with what it would change.
        LogFile log = LogInMemory();
        DryRunRecorder recorder(*dry);
        exitCode = StartMode(settings, config, log, recorder);
        WriteStandardOutput(DryRunText(log, *dry));
    } else {
        // The log writer makes the log's folder, with its parents, when its first line needs it.
        LogFile log = LogFileAt(settings.logFilePath);
        if (lock == FileLockState::NotTaken) {
            // A run without the lock could have its work undone by another run: it does nothing.
            LogMessage(log, LockNotTakenLine(lockPath, lockError));
            return ExitFailure;
        }
        exitCode = StartMode(settings, config, log, RealImageChanges());
    }
    EmptyHeldLockFile();
    return exitCode;
}
