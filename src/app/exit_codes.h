// The program's exit codes, which a factory script judges a run by, and the one mapping from how
// a mode ended to its exit code. This is where each code's meaning is written; the README's table
// and the usage text are checked against it (tests/exit_codes_test.py).
#pragma once

// The mode did its work, or found nothing to change; also after a request for help or the version.
constexpr int ExitSuccess = 0;
// The mode failed: default mode: the answer file was not updated; HDIWRITE: the layout was not
// written in full; MUTINAME: a rename or a registry update failed; any mode: a store it needs
// cannot be read, or a stopped run's record does not match the image, and nothing was changed.
constexpr int ExitFailure = 1;
// An argument beginning with -- that the build does not know; the native build also: no image
// folder, or a command line it cannot use. Nothing was read or written.
constexpr int ExitBadCommandLine = 2;
// Tilewright.ini is missing beside the program; nothing was logged.
constexpr int ExitConfigurationMissing = 3;
// The default mode: the answer file holds the new layout, but the registry layout could not be
// cleared in full.
constexpr int ExitRegistryNotCleared = 4;
// The registry changes of the run could not be saved (the native build alone: on Windows the
// registry keeps every change as it is made).
constexpr int ExitRegistryNotSaved = 5;
// Another run holds the image's lock (C:\ProgramData\Tilewright\Tilewright.lock): this run read
// nothing of the image, changed nothing and said so on standard error and in the log.
constexpr int ExitImageBusy = 6;

// How a mode ended.
enum class ModeEnd {
    Done,               // the work is done, or there was nothing to do
    Failed,             // see ExitFailure
    RegistryNotCleared, // see ExitRegistryNotCleared
    RegistryNotSaved,   // see ExitRegistryNotSaved
};

constexpr int ExitCodeOf(ModeEnd end) {
    return end == ModeEnd::Done                 ? ExitSuccess
           : end == ModeEnd::RegistryNotCleared ? ExitRegistryNotCleared
           : end == ModeEnd::RegistryNotSaved   ? ExitRegistryNotSaved
                                                : ExitFailure;
}
