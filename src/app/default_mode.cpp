// The default mode in three steps. Read and check: the answer file (its bytes once), the registry
// store and its layout, the add-on tiles, and the record of a stopped run in the image's state
// folder; a file or store that cannot be used stops the run before anything is written. Plan, with
// no I/O but the log: the merged layout, one balanced layout per region and the new answer-file
// content, whose section records what it was made from. Commit: the plan recorded, the answer file
// backed up and replaced once, the registry layout cleared and saved once, the plan's record
// deleted. This file holds every log line of the mode.
//
// A run's outcome never depends on how often it ran, where it stopped or what lies beside the
// program:
// - a run that finds the record of a stopped run whose answer file holds the new layout finishes
//   that run (the registry layout cleared) instead of planning again from a half-changed image;
// - a run that finds the answer file's section as a run wrote it from the same add-on tiles and
//   configuration (the section's own record says so), and no registry layout, has nothing to do
//   and changes nothing; so does a run whose plan gives the answer file's own bytes. The backup
//   keeps the answer file as it was before the run that changed it.
#include "app/default_mode.h"

#include "addons/catalogue.h"
#include "addons/placement.h"
#include "addons/tile_warnings.h"
#include "answer/answer_file.h"
#include "answer/section_record.h"
#include "answer/start_tiles_section.h"
#include "app/exit_codes.h"
#include "app/run_record.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "base/sha256.h"
#include "base/tile_layout.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/run_report.h"
#include "slots/registry_store.h"

namespace {

const wchar_t* const PendingKind = L"pending default mode";

const wchar_t* const NoPlaceProblem =
    L"The answer file has no oobeSystem Microsoft-Windows-Shell-Setup component to hold the "
    L"Start layout; it is left unchanged.";

// The log line of a registry layout that could not be cleared in full.
const wchar_t* const ClearingFailed =
    L"Clearing the registry layout failed; the old layout is still in the registry.";

// Everything the mode reads, once, before it changes anything.
struct DefaultModeInput {
    AnswerFile answerFile;
    std::wstring answerDigest; // SHA-256 of the answer file's bytes as read, in hex
    TileLayout registryLayout;
    AddOnCatalogue catalogue;
    std::wstring inputsDigest; // of the catalogue and configuration the layouts are made from
    std::wstring pendingPath;
};

// What the run will write.
struct DefaultModePlan {
    TileLayout merged;
    std::vector<RegionalOverride> overrides;
    RunTileSources sources;            // for the layout report
    std::vector<std::wstring> section; // the StartTiles section the answer file gets
    std::string answerBytes; // the answer file's new content; empty when there is none to write
    std::wstring problem;    // why there is no new content although the answer file has a place
};

// What the run does with what it read.
enum class Start {
    Plan,    // plan and commit
    Finish,  // a stopped run replaced the answer file: clear the registry layout as it would have
    Nothing, // the answer file holds the layout the last complete run made from these inputs
    Stop,    // the run stops with nothing changed (the reason is logged)
};

// A digest's hex digits as wide text, for a record.
std::wstring WideOfAscii(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Each part as its UTF-8 length in bytes, ":" and its UTF-8 bytes: the digest goes into the
// answer file, which a run of either build reads, whatever the width of its wide characters.
void AddText(std::string& text, const std::wstring& part) {
    const std::string bytes = Utf8FromWide(part);
    text += std::to_string(bytes.size());
    text += ':';
    text += bytes;
}

void AddTiles(std::string& text, const std::vector<TileInfo>& tiles) {
    AddText(text, DecimalText(static_cast<long long>(tiles.size())));
    for (const TileInfo& tile : tiles) {
        AddText(text, tile.Type);
        AddText(text, tile.AppIdOrPath);
        AddText(text, tile.DefaultSize);
        AddText(text, tile.OnlySupportSquare ? L"1" : L"0");
        AddText(text, DecimalText(static_cast<long long>(tile.SupportRegion.size())));
        for (const std::wstring& region : tile.SupportRegion) {
            AddText(text, region);
        }
        AddText(text, DecimalText(tile.SortScore));
        AddText(text, tile.DescriptionFile);
    }
}

void AddList(std::string& text, const std::vector<std::wstring>& list) {
    AddText(text, DecimalText(static_cast<long long>(list.size())));
    for (const std::wstring& item : list) {
        AddText(text, item);
    }
}

// The digest of everything besides the stored layouts that the layouts are made from: the add-on
// tiles, the required applications and the balancing settings.
std::wstring InputsDigest(const Configuration& config, const AddOnCatalogue& catalogue) {
    std::string text;
    // Room for the tiles' texts, written twice (as add-on tiles and as protected ones).
    std::size_t room = 1024;
    for (const TileInfo& tile : catalogue.addOnTiles) {
        room += 2 * (tile.AppIdOrPath.size() + tile.DescriptionFile.size() + 64);
    }
    text.reserve(room);
    AddTiles(text, catalogue.addOnTiles);
    AddTiles(text, catalogue.protectedTiles);
    AddList(text, catalogue.regionList);
    AddList(text, config.defaultSquareOrDesktop);
    AddList(text, config.required);
    AddList(text, config.onlySupportSquare);
    AddText(text, config.backupItem);
    return WideOfAscii(Sha256Hex(text));
}

bool IsEmpty(const TileLayout& layout) {
    for (const std::wstring& slot : layout.slots) {
        if (!slot.empty()) {
            return false;
        }
    }
    return true;
}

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
void DeleteLeftOverCopies(const RunSettings& settings, ImageChanges& changes) {
    for (const wchar_t* name : {L"unattend.staged.xml", L"unattend.temp.xml"}) {
        if (changes.Exists(settings.moduleFolder + name)) {
            changes.DeleteFile(settings.moduleFolder + name);
        }
    }
}

// Step 1: reads the answer file, checks it and the registry store, reads the registry layout and
// the add-on tiles. False, after logging why, when the run must stop with nothing changed.
bool ReadAndCheck(const RunSettings& settings, const Configuration& config, LogFile& log,
                  DefaultModeInput& input) {
    // The section's layouts are read in full: its record names their digest.
    input.answerFile = ReadAnswerFile(AnswerFilePath, true);
    const AnswerFile& answer = input.answerFile;
    if (RefusedBeforeBackup(answer)) {
        LogMessage(log, answer.problem);
        return false;
    }
    // The registry's tiles are part of the layout: a store that cannot be read would have the
    // run write an answer file without them.
    std::wstring problem;
    if (!CheckRegistryStore(problem) || !ReadRegistryLayout(input.registryLayout, problem)) {
        LogMessage(log, problem);
        return false;
    }
    input.catalogue = ReadAddOnCatalogue(config);
    input.answerDigest = WideOfAscii(Sha256Hex(answer.bytes));
    input.inputsDigest = InputsDigest(config, input.catalogue);
    input.pendingPath = settings.stateFolder + PendingRecordName;
    return true;
}

// What the record of a stopped run and the answer file's section say about this run; logs why when
// it is not a plain run.
Start StartOf(LogFile& log, ImageChanges& changes, const DefaultModeInput& input) {
    const AnswerFile& answer = input.answerFile;
    const bool haveAnswer = answer.state == AnswerFileState::Good;
    RunRecord record;
    std::wstring problem;
    switch (FindPendingRecord(changes, input.pendingPath, PendingKind, record, problem)) {
    case PendingFound::Refused:
        LogMessage(log, problem);
        return Start::Stop;
    case PendingFound::Own:
        if (haveAnswer && input.answerDigest == RecordField(record, L"answer-after")) {
            LogMessage(log, L"Finishing a run that was stopped: the answer file holds the layout "
                            L"it wrote (record " +
                                input.pendingPath + L"); the registry layout is cleared now.");
            return Start::Finish;
        }
        if (answer.state != AnswerFileState::Missing &&
            input.answerDigest == RecordField(record, L"answer-before")) {
            LogMessage(log, L"A run was stopped before it changed the answer file (record " +
                                input.pendingPath + L"); this run starts it again.");
            return Start::Plan;
        }
        LogMessage(log, L"The answer file was changed since a run was stopped (record " +
                            input.pendingPath +
                            L"): it is neither as that run found it nor as it would have left "
                            L"it; nothing was changed. Compare it with the backup " +
                            AnswerFileBackupPath + L", then delete the record and run again.");
        return Start::Stop;
    case PendingFound::None:
        break;
    }
    SectionRecord made;
    if (haveAnswer && IsEmpty(input.registryLayout) && SectionRecordOf(answer.scan, made) &&
        made.inputs == input.inputsDigest && made.layouts == WrittenLayoutsDigest(answer.scan)) {
        return Start::Nothing;
    }
    return Start::Plan;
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
    LogLines(log, LayoutDumpLines(plan.merged));

    LogMessage(log, L"");
    LogMessage(log, L"====== Collect Add-on Tiles Info ======");
    const AddOnCatalogue& catalogue = input.catalogue;
    LogLines(log, CatalogueLines(config, catalogue));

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
        // The section records the inputs, and the layouts the answer file holds with it as a
        // later run reads them back.
        const std::vector<std::wstring> section = StartTilesSectionLines(plan.overrides);
        const AnswerFile made = AnswerFileOfNewBytes(NewAnswerFileBytes(answer, section), true);
        if (made.state != AnswerFileState::Good) {
            // A record of layouts the content does not hold would tell a later run that the image
            // is finished: nothing is written.
            plan.problem = L"The new answer file does not read back as it was made; the answer "
                           L"file is left unchanged.";
            return plan;
        }
        plan.section = WithSectionRecord(
            section, SectionRecord{input.inputsDigest, WrittenLayoutsDigest(made.scan)});
        plan.answerBytes = NewAnswerFileBytes(answer, plan.section);
    }
    return plan;
}

// The last steps of a commit, and all that is left to do of a stopped run that had replaced the
// answer file: the registry layout cleared and saved, the plan's record deleted. The record is
// deleted only once its work is done, so that a rerun finishes the rest.
ModeEnd ClearRegistryLayout(LogFile& log, ImageChanges& changes, const DefaultModeInput& input) {
    // The layout now lives in the answer file alone. A slot value left in the registry would be
    // merged into the next run's layout: the run did its main job, but says so. A slot key that
    // does not exist holds nothing to clear.
    RegistryWriteOutcome cleared = WriteRegistrySlots(changes, TileLayout());
    std::wstring problem;
    bool saved = SaveRegistryChanges(changes, problem);
    if (!saved) {
        LogMessage(log, problem);
    }
    if (cleared.failedSlots > 0 || !saved) {
        LogMessage(log, ClearingFailed);
        return saved ? ModeEnd::RegistryNotCleared : ModeEnd::RegistryNotSaved;
    }
    if (changes.Exists(input.pendingPath) && !changes.DeleteFile(input.pendingPath)) {
        LogMessage(log, RecordProblemLine(L"Deleting", input.pendingPath, changes.LastError(),
                                          L"the next run finds everything done."));
    }
    return ModeEnd::Done;
}

// Whether the plan holds new content for the answer file; logs why not.
bool HasNewAnswerFile(LogFile& log, const DefaultModeInput& input, const DefaultModePlan& plan) {
    if (input.answerFile.state == AnswerFileState::Missing) {
        LogMessage(log, L"Backup unattend failed.");
        LogMessage(log, L"Open unattend fail!.");
        return false;
    }
    if (plan.answerBytes.empty()) {
        LogMessage(log, plan.problem.empty() ? std::wstring(NoPlaceProblem) : plan.problem);
        return false;
    }
    return true;
}

// Step 3: the plan recorded, the answer file replaced, then the registry layout cleared and
// saved, the result recorded and the record deleted; the report last.
ModeEnd Commit(const Configuration& config, LogFile& log, ImageChanges& changes,
               const DefaultModeInput& input, const DefaultModePlan& plan, bool backupMade) {
    if (!HasNewAnswerFile(log, input, plan)) {
        return ModeEnd::Failed;
    }
    // The write reports the run's one backup again, as the line before the new file.
    LogMessage(log, backupMade ? L"Backup unattend succeeded." : L"Backup unattend failed.");
    std::wstring problem;
    if (!CheckNewSection(plan.overrides, problem)) {
        LogMessage(log, problem);
        return ModeEnd::Failed;
    }
    const std::wstring newDigest = WideOfAscii(Sha256Hex(plan.answerBytes));
    RunRecord pending;
    pending.kind = PendingKind;
    pending.lines.push_back({L"answer-before", {input.answerDigest}});
    pending.lines.push_back({L"answer-after", {newDigest}});
    pending.lines.push_back({L"inputs", {input.inputsDigest}});
    if (!changes.ReplaceFile(input.pendingPath, RecordBytes(pending))) {
        LogMessage(log, RecordProblemLine(L"Writing", input.pendingPath, changes.LastError(),
                                          L"the answer file is left unchanged."));
        return ModeEnd::Failed;
    }
    // An answer file that holds its new content already is not written again.
    if (plan.answerBytes != input.answerFile.bytes &&
        !WriteCheckedAnswerFile(changes, AnswerFilePath, plan.answerBytes, problem)) {
        LogMessage(log, problem);
        // Nothing was changed that a rerun would have to finish.
        changes.DeleteFile(input.pendingPath);
        return ModeEnd::Failed;
    }
    ModeEnd end = ClearRegistryLayout(log, changes, input);
    LogMessage(log, L"Update unattend succeeded.");
    // The report's failure is logged and changes nothing else.
    WriteRunReport(config, log, changes, plan.answerBytes, plan.overrides, plan.sources);
    return end;
}

// The one place where the mode's end becomes its last log line.
int EndOf(LogFile& log, ModeEnd end) {
    if (end == ModeEnd::Failed) {
        LogMessage(log, L"Update unattend failed.");
    }
    return ExitCodeOf(end);
}

} // namespace

int RunDefaultMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                   ImageChanges& changes) {
    DefaultModeInput input;
    if (!ReadAndCheck(settings, config, log, input)) {
        return EndOf(log, ModeEnd::Failed);
    }
    const AnswerFile& answer = input.answerFile;
    switch (StartOf(log, changes, input)) {
    case Start::Stop:
        return EndOf(log, ModeEnd::Failed);
    case Start::Finish: {
        ModeEnd end = ClearRegistryLayout(log, changes, input);
        LogMessage(log, L"Update unattend succeeded.");
        return EndOf(log, end);
    }
    case Start::Nothing:
        LogMessage(log, L"Open unattend succeeded!.");
        LogMessage(log, L"Nothing to change: the answer file holds the Start layout a run wrote "
                        L"from these add-on tiles, and the registry holds no layout.");
        LogMessage(log, L"Update unattend succeeded.");
        return EndOf(log, ModeEnd::Done);
    case Start::Plan:
        break;
    }

    DeleteLeftOverCopies(settings, changes);
    if (answer.state == AnswerFileState::Missing) {
        LogMessage(log, L"Backup unattend failed.");
        LogMessage(log, L"Open unattend fail!.");
        // The run goes on to log its layouts; the write then fails.
        DefaultModePlan plan = Plan(config, log, input);
        return EndOf(log, Commit(config, log, changes, input, plan, false));
    }
    if (answer.state != AnswerFileState::Good) {
        // A file that is not UTF-8 text or holds an unclosed section is found out by the scan.
        // The run changes nothing, so an older backup stays as it is.
        LogMessage(log, L"Open unattend succeeded!.");
        LogMessage(log, answer.problem);
        return EndOf(log, ModeEnd::Failed);
    }

    // The plan's lines wait until the backup's are written, so that the log reads in the run's
    // order. The backup is made only when the run goes on to change the image, so that it keeps
    // the answer file as it was before the run that changed it: a run that has nothing to change,
    // or that fails for want of a place for the layout, leaves an older backup as it is.
    LogFile planLog = LogInMemory();
    DefaultModePlan plan = Plan(config, planLog, input);
    const bool unchanged = plan.answerBytes == answer.bytes && IsEmpty(input.registryLayout);
    bool backupMade = false;
    if (!unchanged && !plan.answerBytes.empty()) {
        // The backup holds the answer file's secrets: it is as private as the answer file.
        backupMade =
            changes.ReplaceFileAsPrivateAs(AnswerFileBackupPath, answer.bytes, AnswerFilePath);
        LogMessage(log, backupMade ? L"Backup unattend succeeded." : L"Backup unattend failed.");
        if (!backupMade && changes.LastError() == PlatformError::MetadataNotKept) {
            // A backup more open than the answer file is not made; the line says what stood in
            // the way.
            LogMessage(log, std::wstring(L"The backup ") + AnswerFileBackupPath +
                                L" was not made: " + PlatformErrorText(changes.LastError()) + L".");
        }
    }
    LogMessage(log, L"Open unattend succeeded!.");
    LogLines(log, planLog.Lines());
    if (changes.ShowsWarnings()) {
        // What the run tolerates but a person would want to know, judged against the planned base
        // layout (the first record, for "ALL").
        changes.ShowWarnings(
            TileWarnings(config, input.catalogue,
                         plan.overrides.empty() ? plan.merged : plan.overrides[0].layout));
    }
    if (unchanged) {
        LogMessage(log, L"Nothing to change: the answer file holds this Start layout already, and "
                        L"the registry holds no layout.");
        LogMessage(log, L"Update unattend succeeded.");
        return EndOf(log, ModeEnd::Done);
    }
    return EndOf(log, Commit(config, log, changes, input, plan, backupMade));
}
