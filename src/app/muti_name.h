// The MUTINAME mode: shortcut files of add-on tiles renamed to the name for the user-interface
// language, and the registry values under SVDEn that named the old path made to follow.
#pragma once

#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/run_settings.h"

// The mode with its heading in the log. Gives the exit code: 0 when every rename asked for was
// done and the registry followed every one (or there was nothing to change); 1 when a rename was
// refused or failed, a registry key could not be opened or a value not be set, the registry store
// cannot be read (then nothing is renamed), or a stopped run's record does not match the image;
// 5 when the registry changes could not be saved. Every change goes through changes: a dry run's
// recorder makes none.
int RunMutiNameMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                    ImageChanges& changes = RealImageChanges());
