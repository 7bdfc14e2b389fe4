// The main job: merge the answer-file and registry layouts, add the add-on tiles region by region,
// write the new StartTiles section and clear the registry layout once that write succeeded.
#pragma once

#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// Gives the exit code of how the mode ended (exit_codes.h). Every change goes through changes: a
// dry run's recorder makes none, and is handed the warnings about the inputs.
int RunDefaultMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                   ImageChanges& changes = RealImageChanges());
