// The MUTINAME mode: shortcut files of add-on tiles renamed to the name for the user-interface
// language, and the registry values under SVDEn that named the old path made to follow.
#pragma once

#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// The mode with its heading in the log. Gives the exit code of how the mode ended (exit_codes.h).
// Every change goes through changes: a dry run's
// recorder makes none.
int RunMutiNameMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                    ImageChanges& changes = RealImageChanges());
