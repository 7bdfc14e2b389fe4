// The MUTINAME mode: shortcut files of add-on tiles renamed to the name for the user-interface
// language, and the registry values under SVDEn that named the old path made to follow.
#pragma once

#include "base/log_file.h"
#include "base/run_settings.h"

// The whole mode, after the entry point's heading. Gives 1 when every rename that a description
// asked for was done and the registry followed every one, 0 when a rename was refused or failed,
// or a registry key could not be opened or a value not be set.
int DetectMutiNames(const RunSettings& settings, LogFile& log);

// The mode with its heading in the log. Gives the exit code: 0, or 1 when DetectMutiNames
// reports a failure.
int RunMutiNameMode(const RunSettings& settings, LogFile& log);
