// The program's spine: run settings, the log, and the dispatch to one of the three modes.
#pragma once

#include "app/dry_run.h"
#include "base/run_settings.h"

#include <string>

enum class RunMode { Default, HdiWrite, MutiName };

// The mode that the upper-cased argument text selects: HDIWRITE anywhere in it, else MUTINAME
// anywhere in it, else the default mode.
RunMode ModeOf(const std::wstring& commandLine);
// The name of a mode in messages: "default mode", "HDIWRITE" or "MUTINAME".
std::wstring ModeName(RunMode mode);

// Runs the whole program with the argument text (the command line after the program's own name)
// and gives its exit code (exit_codes.h says what each means). The run settings are built here,
// once, into settings, and handed from here to the mode with the run's log; settings keeps them, as
// far as the run got with them, for the caller's own report of a failure. With dry, a dry run: the
// mode reads, checks and plans as the real run would, nothing is created, written, renamed or
// deleted (the log and its folder included), and what the run would log and change is written on
// standard output; the exit code is the one of a real run whose every write succeeds.
int RunProgram(const std::wstring& arguments, RunSettings& settings, DryRun* dry = nullptr);
