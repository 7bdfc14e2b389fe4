/*
 * Turns what the default mode had at hand into a note per filled slot of each layout it wrote,
 * then renders the report page from the answer-file bytes the run produced. NotesOfRun pairs the
 * n-th override with the n-th placed layout and miss list of the trace, so the trace must follow
 * the order of the overrides. WriteRunReport asks changes whether a report is wanted, renders
 * through RunReportPage, writes through changes and logs any failure.
 */
#include "report/run_report.h"

#include "answer/answer_file.h"
#include "base/log_file.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "report/report_file.h"
#include "report/report_page.h"

namespace {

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
    // Relies on the groups lying in slot order: wide slots first, then square, then
    // square-or-desktop.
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
    // Origins are tried in a fixed order: the old answer file, then the registry, then the first
    // add-on tile in catalogue order with a matching identifier, so a tile found in several
    // sources takes the earliest.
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
    // before is the tile's group in this record's layout after placing and before balancing. A
    // backup item is named only when no other source explains the tile and placing had not put it
    // there, which marks it as added by balancing; with no placed layout the backup test still
    // applies.
    int before = placed != nullptr ? GroupHolding(*placed, value) : -1;
    if (note.origin == TileOrigin::Unknown && before < 0 && !sources.backupItem.empty() &&
        EqualsIgnoreCase(value, sources.backupItem)) {
        note.origin = TileOrigin::BackupItem;
    }
    // Example: placed in a wide slot (group 0) and written to a square slot (group 1) gives true;
    // a tile absent after placing is never marked moved.
    note.movedGroup = before >= 0 && before != GroupOf(index);
    for (const std::wstring& required : sources.required) {
        if (EqualsIgnoreCase(required, value)) {
            note.required = true;
        }
    }
    return note;
}

std::wstring ReasonText(MissReason reason) {
    switch (reason) {
    case MissReason::NotForRegion:
        return L"not for this region";
    case MissReason::NoIdentifier:
        return L"it names no AppIdOrPath";
    case MissReason::UnknownKind:
        return L"its Type or DefaultSize is none that placement knows";
    case MissReason::AlreadyPlaced:
        return L"already placed by an earlier tile file";
    case MissReason::NoFreeSlot:
        return L"no free slot of its size";
    case MissReason::DroppedByBalancing:
        return L"dropped by balancing";
    }
    return std::wstring();
}

std::wstring MissText(const std::vector<TileInfo>& addOnTiles, const TileMiss& miss) {
    // A miss whose tile index lies outside the catalogue still yields a line, with the reason
    // alone.
    if (miss.tile >= addOnTiles.size()) {
        return ReasonText(miss.reason);
    }
    const TileInfo& tile = addOnTiles[miss.tile];
    std::wstring name = tile.AppIdOrPath.empty() ? L"(no AppIdOrPath)" : tile.AppIdOrPath;
    return name + L" (" + tile.DescriptionFile + L"): " + ReasonText(miss.reason);
}

} // namespace

std::vector<RunLayoutNotes> NotesOfRun(const std::vector<RegionalOverride>& overrides,
                                       const RunTileSources& sources) {
    std::vector<RunLayoutNotes> notes;
    for (std::size_t n = 0; n < overrides.size(); ++n) {
        RunLayoutNotes layout;
        layout.order = overrides[n].order;
        layout.layout = overrides[n].layout;
        // A trace shorter than the overrides leaves the later layouts without a placed layout or
        // misses.
        const TileLayout* placed =
            n < sources.trace.placed.size() ? &sources.trace.placed[n] : nullptr;
        if (n < sources.trace.misses.size()) {
            for (const TileMiss& miss : sources.trace.misses[n]) {
                layout.unplaced.push_back(MissText(sources.addOnTiles, miss));
            }
        }
        // Empty slots keep the default note: unknown origin, not required, not moved.
        for (int index = 0; index < SlotCount; ++index) {
            if (!layout.layout.slots[index].empty()) {
                layout.notes[index] = NoteOf(layout.layout.slots[index], index, placed, sources);
            }
        }
        notes.push_back(layout);
    }
    return notes;
}

bool RunReportPage(const std::vector<RegionalOverride>& overrides, const RunTileSources& sources,
                   const std::string& answerBytes, std::wstring& page, std::wstring& problem) {
    // The answer file holds exactly these bytes after the run: the report is made from them,
    // without reading the file again.
    AnswerFile file = AnswerFileOfBytes(answerBytes, true);
    if (file.state != AnswerFileState::Good) {
        problem = file.problem;
        return false;
    }
    page =
        RenderReportPage(ReportOfAnswerFile(file), AnswerFilePath, NotesOfRun(overrides, sources));
    return true;
}

void WriteRunReport(const Configuration& config, LogFile& log, ImageChanges& changes,
                    const std::string& answerBytes, const std::vector<RegionalOverride>& overrides,
                    const RunTileSources& sources) {
    const std::wstring& path = config.reportPath;
    if (!changes.WantsReport(path)) {
        return;
    }
    std::wstring page;
    std::wstring problem;
    if (!RunReportPage(overrides, sources, answerBytes, page, problem)) {
        // An empty path means no ReportPath key; changes may still want a report then, and a
        // render failure is logged only when there is a path to name.
        if (!path.empty()) {
            LogMessage(log, L"Writing the layout report " + path + L" failed: " + problem);
        }
        return;
    }
    if (!changes.WriteReport(path, page, problem)) {
        LogMessage(log, L"Writing the layout report " + path + L" failed (" + problem + L").");
        return;
    }
    if (!path.empty()) {
        LogMessage(log, L"Layout report written to " + path + L".");
    }
}
