// The main job: merge the answer-file and registry layouts, add the add-on tiles region by region,
// write the new StartTiles section and clear the registry layout once that write succeeded.
#pragma once

#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// Gives the exit code: 0 when the answer file holds the new section and the registry layout is
// cleared (also when it held them already: nothing is changed); 4 when the answer file holds the
// new section but the registry layout could not be cleared in full; 5 when its clearing could not
// be saved; 1 when the answer file was not updated (a store that cannot be read, or a stopped
// run's record that does not match the image, included). Every change goes through changes: a dry
// run's recorder makes none, and is handed the warnings about the inputs.
int RunDefaultMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                   ImageChanges& changes = RealImageChanges());
