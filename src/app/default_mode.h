// The main job: merge the answer-file and registry layouts, add the add-on tiles region by region,
// write the new StartTiles section and clear the registry layout once that write succeeded.
#pragma once

#include "app/dry_run.h"
#include "base/configuration.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// Gives the exit code: 0 when the answer file holds the new section and the registry layout is
// cleared; 4 when the answer file holds the new section but the registry layout could not be
// cleared in full; 5 when its clearing could not be saved; 1 when the answer file was not updated
// (a store that cannot be read included). With dry, nothing is written: the answer file's change,
// the registry values that would be cleared and the warnings about the inputs are gathered in dry,
// the plan's report is drawn to dry's report path, and the exit code is the one of a run whose
// every write succeeds.
int RunDefaultMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                   DryRun* dry = nullptr);
