// The MUTINAME mode: shortcut files of add-on tiles renamed to the name for the user-interface
// language, and the registry values under SVDEn that named the old path made to follow.
#pragma once

#include "app/dry_run.h"
#include "base/configuration.h"
#include "base/log_file.h"

// The mode with its heading in the log. Gives the exit code: 0 when every rename asked for was
// done and the registry followed every one; 1 when a rename was refused or failed, a registry key
// could not be opened or a value not be set, or the registry store cannot be read (then nothing
// is renamed). With dry, nothing is renamed or set: the renames and the registry values that would
// follow are gathered in dry, the exit code the one of a run whose every write succeeds.
int RunMutiNameMode(const Configuration& config, LogFile& log, DryRun* dry = nullptr);
