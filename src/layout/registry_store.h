// The registry layout: one key per slot below SVDEn of HKEY_LOCAL_MACHINE.
#pragma once

#include "base/log_file.h"
#include "base/planned_change.h"
#include "base/run_settings.h"
#include "base/tile_layout.h"

#include <string>
#include <vector>

// The registry key path of a slot, e.g. "...\\SVDEn\\WideTiles\\WideTile1".
std::wstring SlotKeyPath(int index);
// The value a slot's key holds: L"AppId" or L"AppIdOrPath".
std::wstring SlotValueName(int index);

// Fills each slot whose registry value can be read; leaves the others as they are (a slot key
// that does not exist, a value that is not there). False, after logging which key and why, when a
// slot key that exists cannot be opened: the layout would lose its tile.
bool ReadRegistryLayout(LogFile& log, TileLayout& layout);
// What became of the slots of a registry write.
struct RegistryWriteOutcome {
    int missingKeys = 0; // slot keys that do not exist (keys are never created)
    int failedSlots = 0; // keys that exist but could not be opened, values that could not be set
                         // or deleted (a value that is not there needs no deletion)
    // One log line for each slot not written, in slot order: the key and the platform's reason.
    std::vector<std::wstring> failures;
};
// True when every slot was written: every key opened, every value set or deleted.
bool WroteEverySlot(const RegistryWriteOutcome& outcome);

// Sets each filled slot's value (REG_SZ) and deletes each free slot's value, and tells how that
// went slot by slot.
RegistryWriteOutcome WriteRegistrySlots(LogFile& log, const TileLayout& layout);

// What WriteRegistrySlots would do, with nothing written: each value it would set to another text
// or type, or delete, and each slot key that does not exist, appended to changes in slot order.
// The outcome is the write's, every set and delete taken as succeeding, with the lines of the
// slots it could not write.
RegistryWriteOutcome PlanRegistrySlots(LogFile& log, const TileLayout& layout,
                                       PlannedChanges& changes);

// Logs the line of each slot that was not written, missing keys included.
void LogSlotFailures(LogFile& log, const RegistryWriteOutcome& outcome);

// Ends the run's registry work: the changes are saved, once. False when they could not be, which
// is logged with the reason; the registry is then as it was before the run.
bool SaveRegistryChanges(LogFile& log);

// Logs, once per run, why the registry store cannot be read, when that is why a call failed.
void LogRegistryStoreProblem(LogFile& log);
