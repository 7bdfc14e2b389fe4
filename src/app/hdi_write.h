// The HDIWRITE mode: the default layout of the configuration written into the registry.
#pragma once

#include "app/dry_run.h"
#include "base/configuration.h"
#include "base/log_file.h"

// The whole mode: default layout into the registry, then dumped to the log. Gives the exit code:
// 0; 1 when the layout was not written in full or the registry store cannot be read; 5 when the
// changes could not be saved. With dry, nothing is written: the slots are read and what would
// change is gathered in dry, the exit code the one of a run whose every write succeeds.
int RunHdiWriteMode(const Configuration& config, LogFile& log, DryRun* dry = nullptr);
