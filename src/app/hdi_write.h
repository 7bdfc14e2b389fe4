// The HDIWRITE mode: the default layout of the configuration written into the registry.
#pragma once

#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// The whole mode: default layout into the registry, then dumped to the log. Gives the exit code:
// 0 (also when the registry held the layout already: nothing is changed); 1 when the layout was
// not written in full, the registry store cannot be read, or another mode's run was stopped before
// it had finished; 5 when the changes could not be saved. Every change goes through changes: a
// dry run's recorder makes none.
int RunHdiWriteMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                    ImageChanges& changes = RealImageChanges());
