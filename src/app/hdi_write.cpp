#include "app/hdi_write.h"

#include "app/program.h"
#include "base/log_file.h"
#include "layout/registry_store.h"
#include "layout/tile_layout.h"

int RunHdiWriteMode() {
    LogFile log;
    LogMessage(log, L"");
    TileLayout layout;
    ReadDefaultLayout(layout);
    int written = WriteRegistryLayout(layout);
    // The registry work ends with the write; when it cannot be saved, nothing was written.
    bool saved = SaveRegistryChanges();
    LogMessage(log, written == 1 && saved
                        ? L"====== Dump Start Tiles Map ======"
                        : L"====== Dump Start Tiles Map (WriteReturn FALSE) ======");
    DumpLayout(layout);
    LogMessage(log, L"");
    LogMessage(log, L"Program end.");
    if (!saved) {
        return ExitRegistryNotSaved;
    }
    return written == 1 ? 0 : 1;
}
