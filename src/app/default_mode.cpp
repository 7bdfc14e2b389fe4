// The default mode in three steps. Read and check: the answer file (its bytes once), the registry
// store and its layout, the add-on tiles; a file or store that cannot be used stops the run before
// anything is written; then the answer file is backed up from the bytes read. Plan, with no I/O but
// the log: the merged layout, one balanced layout per region and the new answer-file content.
// Commit: the answer file replaced once, then the registry layout cleared and saved once. A run
// killed at any point leaves the old or the complete new answer file, and the registry layout is
// cleared only once the answer file holds the new one, so a rerun always completes the job.
// A dry run reads and checks the same, makes no backup, plans, and instead of the commit names
// what it would change; its log lines are those of a run whose every write succeeds.
#include "app/default_mode.h"

#include "addons/catalogue.h"
#include "addons/placement.h"
#include "addons/tile_warnings.h"
#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "app/run_report.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "base/tile_layout.h"
#include "base/unified_diff.h"
#include "layout/answer_file.h"
#include "layout/registry_store.h"
#include "layout/report_file.h"
#include "layout/start_tiles_section.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

const wchar_t* const NoPlaceProblem =
    L"The answer file has no oobeSystem Microsoft-Windows-Shell-Setup component to hold the "
    L"Start layout; it is left unchanged.";

// Everything the mode reads, once, before it changes anything.
struct DefaultModeInput {
    AnswerFile answerFile;
    TileLayout registryLayout;
    AddOnCatalogue catalogue;
    bool backupMade = false;
};

// What the run will write.
struct DefaultModePlan {
    TileLayout merged;
    std::vector<RegionalOverride> overrides;
    RunTileSources sources;  // for the layout report
    std::string answerBytes; // the answer file's new content; empty when there is none to write
};

// How the mode ended.
enum class DefaultModeEnd {
    AnswerFileNotUpdated, // the answer file is as it was, the registry untouched
    Done,                 // the answer file holds the new layout, the registry layout is cleared
    RegistryNotCleared,   // the answer file holds the new layout, a slot value is left
    RegistryNotSaved,     // the answer file holds the new layout, the registry is as it was
};

// Regions of the old section's overrides that no add-on tile names any more (a hand-written one,
// say): the run rebuilds the overrides from the add-on tiles, so these are named in the log rather
// than dropped unseen.
std::vector<std::wstring> DroppedRegions(const std::vector<std::wstring>& oldRegions,
                                         const std::vector<std::wstring>& regionList) {
    std::vector<std::wstring> dropped;
    for (const std::wstring& region : oldRegions) {
        bool kept = false;
        // The first entry of the region list is "ALL", the base layout, not an override.
        for (std::size_t i = 1; i < regionList.size() && !kept; ++i) {
            kept = EqualsIgnoreCase(region, regionList[i]);
        }
        for (std::size_t i = 0; i < dropped.size() && !kept; ++i) {
            kept = EqualsIgnoreCase(region, dropped[i]);
        }
        if (!kept) {
            dropped.push_back(region);
        }
    }
    return dropped;
}

void LogDroppedRegions(LogFile& log, const std::vector<std::wstring>& dropped) {
    if (dropped.empty()) {
        return;
    }
    std::wstring names;
    for (const std::wstring& region : dropped) {
        names += (names.empty() ? L"" : L", ") + region;
    }
    LogMessage(log, L"The old StartTiles section had regional overrides for regions that the new "
                    L"one will not have: " +
                        names + L".");
}

// Copies of the answer file that an interrupted run of an earlier version kept beside the program.
void DeleteLeftOverCopies(const RunSettings& settings) {
    DeleteFileAt(settings.moduleFolder + L"unattend.staged.xml");
    DeleteFileAt(settings.moduleFolder + L"unattend.temp.xml");
}

// Step 1: reads the answer file, checks it and the registry store, reads the registry layout and
// the add-on tiles, then backs the answer file up from the bytes read. False, after logging why,
// when the run must stop with nothing changed (or, for an answer file that turns out not to be
// UTF-8 text or to hold an unclosed section, with nothing changed but the backup, as before). A
// dry run neither deletes nor backs up, and logs the backup as made.
bool ReadAndCheck(const RunSettings& settings, const Configuration& config, LogFile& log,
                  bool dryRun, DefaultModeInput& input) {
    input.answerFile = ReadAnswerFile(AnswerFilePath, false);
    const AnswerFile& answer = input.answerFile;
    if (RefusedBeforeBackup(answer)) {
        LogMessage(log, answer.problem);
        return false;
    }
    // The registry's tiles are part of the layout: a store that cannot be read would have the
    // run write an answer file without them.
    std::wstring storeProblem;
    if (!CheckRegistryStore(storeProblem)) {
        LogMessage(log, storeProblem);
        return false;
    }
    if (!ReadRegistryLayout(log, input.registryLayout)) {
        return false;
    }
    input.catalogue = ReadAddOnCatalogue(config);

    // The backup holds the answer file as it stood before the run, old section included: the
    // preset layout survives there once the registry layout is cleared.
    if (!dryRun) {
        DeleteLeftOverCopies(settings);
    }
    if (answer.state == AnswerFileState::Missing) {
        LogMessage(log, L"Backup unattend failed.");
        LogMessage(log, L"Open unattend fail!.");
        return true; // the run goes on to log its layouts; the write then fails
    }
    input.backupMade = dryRun || ReplaceFileWithBytes(AnswerFileBackupPath, answer.bytes);
    LogMessage(log, input.backupMade ? L"Backup unattend succeeded." : L"Backup unattend failed.");
    LogMessage(log, L"Open unattend succeeded!.");
    if (answer.state != AnswerFileState::Good) {
        LogMessage(log, answer.problem);
        return false;
    }
    return true;
}

// Step 2: the merged layout, the layouts of the regions and the new answer-file content. Writes
// nothing but the log.
DefaultModePlan Plan(const Configuration& config, LogFile& log, const DefaultModeInput& input) {
    DefaultModePlan plan;
    const AnswerFile& answer = input.answerFile;
    // Every empty slot of the answer file's layout takes the registry layout's text for it.
    plan.merged = answer.scan.tiles;
    for (int index = 0; index < SlotCount; ++index) {
        if (plan.merged.slots[index].empty() && !input.registryLayout.slots[index].empty()) {
            plan.merged.slots[index] = input.registryLayout.slots[index];
        }
    }
    LogMessage(log, L"");
    LogMessage(log, L"====== Dump Start Tiles list before over-write ======");
    DumpLayout(log, plan.merged);

    LogMessage(log, L"");
    LogMessage(log, L"====== Collect Add-on Tiles Info ======");
    const AddOnCatalogue& catalogue = input.catalogue;
    LogAddOnCatalogue(log, config, catalogue);

    plan.sources.answerFile = answer.scan.tiles;
    plan.sources.registry = input.registryLayout;
    plan.sources.addOnTiles = catalogue.addOnTiles;
    plan.sources.required = config.required;
    plan.sources.backupItem = config.backupItem;
    plan.overrides =
        BuildRegionalOverrides(config, plan.merged, catalogue.addOnTiles, catalogue.protectedTiles,
                               catalogue.regionList, &plan.sources.trace);
    LogDroppedRegions(log, DroppedRegions(answer.scan.overrideRegions, catalogue.regionList));
    if (answer.state == AnswerFileState::Good && answer.scan.places > 0) {
        plan.answerBytes = NewAnswerFileBytes(answer, StartTilesSectionLines(plan.overrides));
    }
    return plan;
}

// The log line of a registry layout that could not be cleared in full.
const wchar_t* const ClearingFailed =
    L"Clearing the registry layout failed; the old layout is still in the registry.";

// Whether the plan holds new content for the answer file; logs why not, as a commit would. Shared
// by the commit and the dry run's commit, so both stop at the same place with the same lines.
bool HasNewAnswerFile(LogFile& log, const DefaultModeInput& input, const DefaultModePlan& plan) {
    if (input.answerFile.state == AnswerFileState::Missing) {
        LogMessage(log, L"Backup unattend failed.");
        LogMessage(log, L"Open unattend fail!.");
        return false;
    }
    if (plan.answerBytes.empty()) {
        LogMessage(log, NoPlaceProblem);
        return false;
    }
    return true;
}

// Step 3: the answer file replaced, then the registry layout cleared and saved.
DefaultModeEnd Commit(const Configuration& config, LogFile& log, const DefaultModeInput& input,
                      const DefaultModePlan& plan) {
    if (!HasNewAnswerFile(log, input, plan)) {
        return DefaultModeEnd::AnswerFileNotUpdated;
    }
    // The write reports the run's one backup again, as the line before the new file.
    LogMessage(log, input.backupMade ? L"Backup unattend succeeded." : L"Backup unattend failed.");
    std::wstring problem;
    if (!ReplaceAnswerFile(AnswerFilePath, plan.answerBytes, problem)) {
        LogMessage(log, problem);
        return DefaultModeEnd::AnswerFileNotUpdated;
    }

    // The layout now lives in the answer file alone. A slot value left in the registry would be
    // merged into the next run's layout: the run did its main job, but says so. A slot key that
    // does not exist holds nothing to clear.
    RegistryWriteOutcome cleared = WriteRegistrySlots(log, TileLayout());
    bool saved = SaveRegistryChanges(log);
    if (cleared.failedSlots > 0 || !saved) {
        LogMessage(log, ClearingFailed);
    }
    LogMessage(log, L"Update unattend succeeded.");
    // The report's failure is logged and changes nothing else.
    WriteRunReport(config, log, plan.answerBytes, plan.overrides, plan.sources);
    if (!saved) {
        return DefaultModeEnd::RegistryNotSaved;
    }
    return cleared.failedSlots > 0 ? DefaultModeEnd::RegistryNotCleared : DefaultModeEnd::Done;
}

// Step 3 of a dry run: the commit's checks and log lines, every write taken as succeeding, and
// what it would change gathered in dry.
DefaultModeEnd DryCommit(const Configuration& config, LogFile& log, const DefaultModeInput& input,
                         const DefaultModePlan& plan, DryRun& dry) {
    if (!HasNewAnswerFile(log, input, plan)) {
        return DefaultModeEnd::AnswerFileNotUpdated;
    }
    LogMessage(log, L"Backup unattend succeeded.");
    std::wstring problem;
    if (!CheckNewAnswerFile(plan.answerBytes, problem)) {
        LogMessage(log, problem);
        return DefaultModeEnd::AnswerFileNotUpdated;
    }
    dry.answerDiff =
        UnifiedDiff(Utf8FromWide(AnswerFilePath), input.answerFile.bytes, plan.answerBytes);
    dry.answerUnchanged = dry.answerDiff.empty();

    // Clearing a slot whose key does not exist changes nothing and is no failure.
    PlannedChanges cleared;
    RegistryWriteOutcome outcome = PlanRegistrySlots(log, TileLayout(), cleared);
    for (const PlannedChange& change : cleared) {
        if (change.kind != ChangeKind::MissingKey) {
            dry.changes.push_back(change);
        }
    }
    if (outcome.failedSlots > 0) {
        LogMessage(log, ClearingFailed);
    }
    LogMessage(log, L"Update unattend succeeded.");

    std::wstring page;
    bool drawn = RunReportPage(plan.overrides, plan.sources, plan.answerBytes, page, problem);
    if (!config.reportPath.empty()) {
        LogMessage(log, drawn ? L"Layout report written to " + config.reportPath + L"."
                              : L"Writing the layout report " + config.reportPath + L" failed: " +
                                    problem);
    }
    // The plan's own report goes where the dry run was told to draw it, else to the configured
    // path when that lies outside the image.
    if (dry.reportPath.empty() && LiesOutsideImage(config.reportPath)) {
        dry.reportPath = config.reportPath;
    }
    if (!dry.reportPath.empty()) {
        if (!drawn) {
            dry.notes.push_back(L"The layout report of the plan could not be drawn: " + problem);
        } else if (!WriteReportFile(dry.reportPath, page, problem)) {
            dry.notes.push_back(L"Writing the layout report of the plan " + dry.reportPath +
                                L" failed (" + problem + L").");
        } else {
            dry.notes.push_back(L"Layout report of the plan written to " + dry.reportPath + L".");
        }
    }
    return outcome.failedSlots > 0 ? DefaultModeEnd::RegistryNotCleared : DefaultModeEnd::Done;
}

// The one place where the mode's end becomes its last log line and its exit code.
int ExitCodeOf(LogFile& log, DefaultModeEnd end) {
    switch (end) {
    case DefaultModeEnd::AnswerFileNotUpdated:
        LogMessage(log, L"Update unattend failed.");
        return ExitFailure;
    case DefaultModeEnd::RegistryNotCleared:
        return ExitRegistryNotCleared;
    case DefaultModeEnd::RegistryNotSaved:
        return ExitRegistryNotSaved;
    case DefaultModeEnd::Done:
        break;
    }
    return ExitSuccess;
}

} // namespace

int RunDefaultMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                   DryRun* dry) {
    DefaultModeInput input;
    if (!ReadAndCheck(settings, config, log, dry != nullptr, input)) {
        return ExitCodeOf(log, DefaultModeEnd::AnswerFileNotUpdated);
    }
    DefaultModePlan plan = Plan(config, log, input);
    if (dry == nullptr) {
        return ExitCodeOf(log, Commit(config, log, input, plan));
    }
    // What the run tolerates but a person would want to know, judged against the planned base
    // layout (the first record, for "ALL").
    dry->warnings = TileWarnings(config, input.catalogue,
                                 plan.overrides.empty() ? plan.merged : plan.overrides[0].layout);
    return ExitCodeOf(log, DryCommit(config, log, input, plan, *dry));
}
