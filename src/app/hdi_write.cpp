#include "app/hdi_write.h"

#include "app/program.h"
#include "base/log_file.h"
#include "layout/registry_store.h"
#include "layout/tile_layout.h"
#include "platform/platform.h"

int RunHdiWriteMode(const RunSettings& settings, LogFile& log) {
    LogMessage(log, L"");
    // A registry store that cannot be used: nothing is written.
    std::wstring storeProblem;
    if (!CheckRegistryStore(storeProblem)) {
        LogMessage(log, storeProblem);
        LogMessage(log, L"Program end.");
        return ExitFailure;
    }
    TileLayout layout;
    ReadDefaultLayout(settings, layout);
    int written = WriteRegistryLayout(log, layout);
    // The registry work ends with the write; when it cannot be saved, nothing was written.
    bool saved = SaveRegistryChanges(log);
    LogMessage(log, written == 1 && saved
                        ? L"====== Dump Start Tiles Map ======"
                        : L"====== Dump Start Tiles Map (WriteReturn FALSE) ======");
    DumpLayout(log, layout);
    LogMessage(log, L"");
    LogMessage(log, L"Program end.");
    if (!saved) {
        return ExitRegistryNotSaved;
    }
    return written == 1 ? 0 : 1;
}
