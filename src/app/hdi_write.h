// The HDIWRITE mode: the default layout of the configuration written into the registry.
#pragma once

#include "base/configuration.h"
#include "base/log_file.h"

// The whole mode: default layout into the registry, then dumped to the log. Gives the exit code:
// 0; 1 when the layout was not written in full or the registry store cannot be read; 5 when the
// changes could not be saved.
int RunHdiWriteMode(const Configuration& config, LogFile& log);
