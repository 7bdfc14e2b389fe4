#include "app/default_mode.h"

#include "addons/catalogue.h"
#include "addons/numbered_list.h"
#include "addons/placement.h"
#include "app/program.h"
#include "app/run_report.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "layout/registry_store.h"
#include "layout/tile_layout.h"
#include "layout/unattend_store.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Each run rebuilds the regional overrides from the add-on tiles: an override of the old section
// whose region no add-on tile names any more (a hand-written one, say) is named in the log, so
// that it is never dropped unseen.
void LogDroppedOverrides(LogFile& log, const std::vector<std::wstring>& oldRegions,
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

} // namespace

int RunDefaultMode(const RunSettings& settings, LogFile& log) {
    TileLayout layout; // the answer-file layout; after the merge, the merged layout
    TileLayout registryLayout;
    std::vector<TileInfo> addOnTiles;
    std::vector<TileInfo> protectedTiles;
    std::vector<std::wstring> regionList;

    // A registry store that cannot be used stops the run before anything changes.
    std::wstring storeProblem;
    if (!CheckRegistryStore(storeProblem)) {
        LogMessage(log, storeProblem);
        LogMessage(log, L"Update unattend failed.");
        return ExitFailure;
    }

    // The answer file changes once, at the write: the reader keeps the file without its old
    // section as a staged copy, which the writer completes and puts in the answer file's place,
    // so that a run that fails or is killed before that leaves the answer file as it was.
    // An answer file that exists but could not be read without its old section must not receive
    // a second one: stop here, the registry untouched. A missing answer file goes on; the write
    // then fails as well.
    AnswerFileStage found;
    bool staged = ReadUnattendLayoutStaged(settings, log, layout, found) == 1;
    if (!staged && PathExists(AnswerFilePath)) {
        LogMessage(log, L"Update unattend failed.");
        return 1;
    }
    ReadRegistryLayout(log, registryLayout);
    RunTileSources sources; // for the layout report
    sources.answerFile = layout;
    sources.registry = registryLayout;

    for (int index = 0; index < SlotCount; ++index) {
        if (layout.slots[index].empty() && !registryLayout.slots[index].empty()) {
            layout.slots[index] = registryLayout.slots[index];
        }
    }

    LogMessage(log, L"");
    LogMessage(log, L"====== Dump Start Tiles list before over-write ======");
    DumpLayout(log, layout);

    LogMessage(log, L"");
    LogMessage(log, L"====== Collect Add-on Tiles Info ======");
    CollectAddOnTiles(settings, log, addOnTiles, protectedTiles, regionList);

    std::vector<RegionalOverride> overrides = BuildRegionalOverrides(
        settings, layout, addOnTiles, protectedTiles, regionList, &sources.placed);

    // Without a staged copy (no answer file) the plain write meets the missing file and fails.
    LogDroppedOverrides(log, found.overrideRegions, regionList);
    int written = staged ? WriteUnattendLayoutStaged(settings, log, overrides, found)
                         : WriteUnattendLayout(settings, log, overrides);
    if (written == 1) {
        // The layout now lives in the answer file alone. A slot value left in the registry would be
        // merged into the next run's layout: the run did its main job, but says so. A slot key that
        // does not exist holds nothing to clear.
        ResetLayout(registryLayout);
        RegistryWriteOutcome cleared = WriteRegistrySlots(log, registryLayout);
        bool saved = SaveRegistryChanges(log); // the registry work of the mode ends here
        if (cleared.failedSlots > 0 || !saved) {
            LogMessage(log, L"Clearing the registry layout failed; the old layout is still in the "
                            L"registry.");
        }
        LogMessage(log, L"Update unattend succeeded.");
        const std::wstring& config = settings.configFilePath;
        sources.addOnTiles = addOnTiles;
        sources.required = ReadNumberedList(config, L"Requirement", L"AppIdOrPath");
        sources.backupItem = ReadProfileString(config, L"BackupItem", L"AppIdOrPath");
        // The report's failure is logged and changes nothing else.
        WriteRunReport(settings, log, overrides, sources);
        if (!saved) {
            return ExitRegistryNotSaved;
        }
        return cleared.failedSlots > 0 ? 4 : 0;
    }
    LogMessage(log, L"Update unattend failed.");
    return 1;
}
