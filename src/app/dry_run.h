// A dry run: the mode reads and checks what the real run would, plans, and stops before it changes
// anything. What the real run would have done is gathered here and shown on standard output.
#pragma once

#include "base/log_file.h"
#include "base/planned_change.h"

#include <string>
#include <vector>

struct DryRun {
    // Where the default mode's plan is drawn as a layout report; empty: nowhere.
    std::wstring reportPath;

    // What the mode found, in the order the real run would meet it.
    std::vector<std::wstring> warnings; // each line begins "Warning:"
    std::string answerDiff;             // the answer file's change as a unified diff (UTF-8)
    bool answerUnchanged = false;       // the answer file would be written with its own bytes
    PlannedChanges changes;             // registry values and renames, in the run's order
    std::vector<std::wstring> notes;    // what the dry run itself wrote (the plan's report)
};

// True when an argument (one whole argument, letter case ignored) asks for a dry run: --dry-run or
// /dryrun.
bool IsDryRunArgument(const std::wstring& argument);

// The text a dry run shows: "Dry run: nothing was changed.", the log lines the real run would write
// (without timestamps), the warnings, then the changes. Lines end in "\n".
std::wstring DryRunText(const LogFile& log, const DryRun& dry);

// True when a Windows path lies outside the image a run services (not on drive C:), so that a dry
// run may write there.
bool LiesOutsideImage(const std::wstring& path);
