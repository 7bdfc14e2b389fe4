// The HDIWRITE mode: the default layout of the configuration file written into the registry.
#pragma once

#include "base/log_file.h"
#include "base/run_settings.h"

// The whole mode: default layout into the registry, then dumped to the log. Gives the exit code:
// 0; 1 when the layout was not written in full; ExitRegistryNotSaved when the changes could not
// be saved.
int RunHdiWriteMode(const RunSettings& settings, LogFile& log);
