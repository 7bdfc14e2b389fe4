/*
 * Works out, for each filled slot of each regional override, where its tile came from, whether it
 * is required and whether it moved group, then writes the run's layout report with those notes.
 * NotesOfRun pairs the override at position n with the layout at the same position in
 * sources.placed, and NoteOf classifies each slot's value against the run's sources.
 * WriteRunReport parses the answer-file bytes already written, renders the page and only logs the
 * outcome, so a failure here gives no result back to the run.
 */
#include "app/run_report.h"

#include "base/log_file.h"
#include "base/run_settings.h"
#include "layout/answer_file.h"
#include "layout/report_file.h"
#include "layout/report_page.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Empty slots are skipped, and the comparison ignores ASCII letter case.
bool Holds(const TileLayout& layout, const std::wstring& value) {
    for (const std::wstring& slot : layout.slots) {
        if (!slot.empty() && EqualsIgnoreCase(slot, value)) {
            return true;
        }
    }
    return false;
}

// 0 wide, 1 square, 2 square-or-desktop.
int GroupOf(int index) {
    // Slot indexes run group by group, so two bounds place an index: below FirstSquareSlot is
    // wide, below FirstSquareOrDesktopSlot is square, and the rest are square-or-desktop.
    return index < FirstSquareSlot ? 0 : (index < FirstSquareOrDesktopSlot ? 1 : 2);
}

// The group of the first slot holding value, or -1.
int GroupHolding(const TileLayout& layout, const std::wstring& value) {
    for (int index = 0; index < SlotCount; ++index) {
        if (!layout.slots[index].empty() && EqualsIgnoreCase(layout.slots[index], value)) {
            return GroupOf(index);
        }
    }
    return -1;
}

TileNote NoteOf(const std::wstring& value, int index, const TileLayout* placed,
                const RunTileSources& sources) {
    TileNote note;
    // Origins are tried in a fixed order (answer file, registry, then add-on tiles) and the first
    // that holds the value wins; an add-on note also keeps its description file.
    if (Holds(sources.answerFile, value)) {
        note.origin = TileOrigin::AnswerFile;
    } else if (Holds(sources.registry, value)) {
        note.origin = TileOrigin::Registry;
    } else {
        for (const TileInfo& tile : sources.addOnTiles) {
            if (EqualsIgnoreCase(tile.AppIdOrPath, value)) {
                note.origin = TileOrigin::AddOn;
                note.addOnFile = tile.DescriptionFile;
                break;
            }
        }
    }
    int before = placed != nullptr ? GroupHolding(*placed, value) : -1;
    // The backup item is given its own origin only when no source holds it and it did not already
    // stand in the placed layout.
    if (note.origin == TileOrigin::Unknown && before < 0 && !sources.backupItem.empty() &&
        EqualsIgnoreCase(value, sources.backupItem)) {
        note.origin = TileOrigin::BackupItem;
    }
    // A tile counts as moved when it stood in a placed slot of another group, for example first
    // found in a wide slot of placed but now at a square index. A value absent from placed never
    // counts as moved.
    note.movedGroup = before >= 0 && before != GroupOf(index);
    // Compared case-insensitively against every required entry; a repeated entry only sets the
    // flag again.
    for (const std::wstring& required : sources.required) {
        if (EqualsIgnoreCase(required, value)) {
            note.required = true;
        }
    }
    return note;
}

} // namespace

std::vector<RunLayoutNotes> NotesOfRun(const std::vector<RegionalOverride>& overrides,
                                       const RunTileSources& sources) {
    std::vector<RunLayoutNotes> notes;
    for (std::size_t n = 0; n < overrides.size(); ++n) {
        RunLayoutNotes layout;
        layout.order = overrides[n].order;
        layout.layout = overrides[n].layout;
        // sources.placed may hold fewer layouts than there are overrides; an override without one
        // gets no move check and no placed-layout condition on the backup item.
        const TileLayout* placed = n < sources.placed.size() ? &sources.placed[n] : nullptr;
        for (int index = 0; index < SlotCount; ++index) {
            if (!layout.layout.slots[index].empty()) {
                layout.notes[index] = NoteOf(layout.layout.slots[index], index, placed, sources);
            }
        }
        notes.push_back(layout);
    }
    return notes;
}

void WriteRunReport(const Configuration& config, LogFile& log, const std::string& answerBytes,
                    const std::vector<RegionalOverride>& overrides, const RunTileSources& sources) {
    const std::wstring& path = config.reportPath;
    // With no ReportPath configured there is no report and no log line.
    if (path.empty()) {
        return;
    }
    // The answer file holds exactly these bytes now: the report is made from them, without
    // reading the file again.
    AnswerFile file = AnswerFileOfBytes(answerBytes, true);
    std::wstring problem;
    // A parse failure is logged with the parser's own problem text, and no page is written.
    if (file.state != AnswerFileState::Good) {
        LogMessage(log, L"Writing the layout report " + path + L" failed: " + file.problem);
        return;
    }
    std::wstring page =
        RenderReportPage(ReportOfAnswerFile(file), AnswerFilePath, NotesOfRun(overrides, sources));
    if (!WriteReportFile(path, page, problem)) {
        LogMessage(log, L"Writing the layout report " + path + L" failed (" + problem + L").");
        return;
    }
    LogMessage(log, L"Layout report written to " + path + L".");
}
