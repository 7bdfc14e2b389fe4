// The HDIWRITE mode in three steps. Read and check: the default layout comes with the
// configuration; the registry store must be readable. Plan: the 30 slot values, each set or
// deleted. Commit: the slots written and the registry saved once; the layout dumped to the log.
// A dry run reads each slot instead of writing it and names what would change.
#include "app/hdi_write.h"

#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "base/log_file.h"
#include "base/tile_layout.h"
#include "layout/registry_store.h"
#include "platform/platform.h"

namespace {

enum class HdiWriteEnd {
    StoreUnreadable, // nothing was written
    Written,         // every slot written and saved
    NotWritten,      // a slot key missing or a value not set or deleted
    NotSaved,        // the registry is as it was
};

int ExitCodeOf(HdiWriteEnd end) {
    switch (end) {
    case HdiWriteEnd::Written:
        return ExitSuccess;
    case HdiWriteEnd::NotSaved:
        return ExitRegistryNotSaved;
    case HdiWriteEnd::StoreUnreadable:
    case HdiWriteEnd::NotWritten:
        break;
    }
    return ExitFailure;
}

HdiWriteEnd Commit(LogFile& log, const TileLayout& layout, DryRun* dry) {
    RegistryWriteOutcome written = dry != nullptr ? PlanRegistrySlots(log, layout, dry->changes)
                                                  : WriteRegistrySlots(log, layout);
    LogSlotFailures(log, written);
    // When the changes cannot be saved, nothing was written.
    bool saved = dry != nullptr || SaveRegistryChanges(log);
    HdiWriteEnd end = !saved                    ? HdiWriteEnd::NotSaved
                      : WroteEverySlot(written) ? HdiWriteEnd::Written
                                                : HdiWriteEnd::NotWritten;
    LogMessage(log, end == HdiWriteEnd::Written
                        ? L"====== Dump Start Tiles Map ======"
                        : L"====== Dump Start Tiles Map (WriteReturn FALSE) ======");
    DumpLayout(log, layout);
    return end;
}

} // namespace

int RunHdiWriteMode(const Configuration& config, LogFile& log, DryRun* dry) {
    LogMessage(log, L"");
    HdiWriteEnd end = HdiWriteEnd::StoreUnreadable;
    std::wstring storeProblem;
    if (CheckRegistryStore(storeProblem)) {
        // The plan is the configuration's default layout as it stands: a filled slot is set, an
        // empty one deleted.
        end = Commit(log, config.defaultLayout, dry);
        LogMessage(log, L"");
    } else {
        LogMessage(log, storeProblem);
    }
    LogMessage(log, L"Program end.");
    return ExitCodeOf(end);
}
