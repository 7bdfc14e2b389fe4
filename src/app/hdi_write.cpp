// The HDIWRITE mode in three steps. Read and check: the default layout comes with the
// configuration; the registry store must be readable, and no other mode's run may be waiting to be
// finished. Plan: the 30 slot values, each set or deleted. Commit: the slots written and the
// registry saved once; the layout dumped to the log. The commit needs no record of its own: it
// makes the same values whatever it finds, so a run stopped anywhere is finished by the next.
// This file holds every log line of the mode.
#include "app/hdi_write.h"

#include "app/exit_codes.h"
#include "app/run_record.h"
#include "base/tile_layout.h"
#include "platform/platform.h"
#include "slots/registry_store.h"

namespace {

ModeEnd Commit(LogFile& log, ImageChanges& changes, const TileLayout& layout) {
    RegistryWriteOutcome written = WriteRegistrySlots(changes, layout);
    for (const std::wstring& line : written.failures) {
        LogMessage(log, line);
    }
    // When the changes cannot be saved, nothing was written.
    std::wstring problem;
    bool saved = SaveRegistryChanges(changes, problem);
    if (!saved) {
        LogMessage(log, problem);
    }
    ModeEnd end = !saved                    ? ModeEnd::RegistryNotSaved
                  : WroteEverySlot(written) ? ModeEnd::Done
                                            : ModeEnd::Failed;
    if (end == ModeEnd::Done && !written.changed) {
        LogMessage(log, L"Nothing to change: the registry holds this layout already.");
    }
    LogMessage(log, end == ModeEnd::Done
                        ? L"====== Dump Start Tiles Map ======"
                        : L"====== Dump Start Tiles Map (WriteReturn FALSE) ======");
    LogLines(log, LayoutDumpLines(layout));
    return end;
}

} // namespace

int RunHdiWriteMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                    ImageChanges& changes) {
    LogMessage(log, L"");
    ModeEnd end = ModeEnd::Failed;
    std::wstring problem;
    RunRecord pending;
    if (!CheckRegistryStore(problem)) {
        LogMessage(log, problem);
    } else if (FindPendingRecord(changes, settings.stateFolder + PendingRecordName, L"", pending,
                                 problem) != PendingFound::None) {
        // A stopped default-mode run would clear what this run writes when it is finished.
        LogMessage(log, problem);
    } else {
        // The plan is the configuration's default layout as it stands: a filled slot is set, an
        // empty one deleted.
        end = Commit(log, changes, config.defaultLayout);
        LogMessage(log, L"");
    }
    LogMessage(log, L"Program end.");
    return ExitCodeOf(end);
}
