// The HDIWRITE mode: the default layout of the configuration written into the registry.
#pragma once

#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// The whole mode: default layout into the registry, then dumped to the log. Gives the exit code of
// how the mode ended (exit_codes.h). Every change goes through changes: a
// dry run's recorder makes none.
int RunHdiWriteMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                    ImageChanges& changes = RealImageChanges());
