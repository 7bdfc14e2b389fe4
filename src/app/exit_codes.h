// The program's exit codes, which a factory script judges a run by, and the one mapping from how
// a mode ended to its exit code.
#pragma once

constexpr int ExitSuccess = 0;
// The mode failed: default mode: the answer file was not updated; HDIWRITE: the layout was not
// written in full; MUTINAME: a rename or a registry update failed; any mode: a store it needs
// cannot be read, or a stopped run's record does not match the image, and nothing was changed.
constexpr int ExitFailure = 1;
// The native build alone: no image folder, or a command line it cannot use.
constexpr int ExitBadCommandLine = 2;
constexpr int ExitConfigurationMissing = 3;
// The default mode: the answer file holds the new layout, but the registry layout could not be
// cleared in full.
constexpr int ExitRegistryNotCleared = 4;
// The registry changes of the run could not be saved (the native build alone: on Windows the
// registry keeps every change as it is made).
constexpr int ExitRegistryNotSaved = 5;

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
