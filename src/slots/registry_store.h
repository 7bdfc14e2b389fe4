// The registry layout: one key per slot below SVDEn of HKEY_LOCAL_MACHINE.
#pragma once

#include "base/image_changes.h"
#include "base/tile_layout.h"
#include "platform/windows_limits.h"

#include <string>
#include <vector>

// The registry key path of a slot, e.g. "...\\SVDEn\\WideTiles\\WideTile1".
std::wstring SlotKeyPath(int index);
// The value a slot's key holds: L"AppId" or L"AppIdOrPath".
std::wstring SlotValueName(int index);

// Fills each slot whose registry value can be read; leaves the others as they are (a slot key
// that does not exist, a value that is not there). False, with problem set to the log line that
// says which key and why, when a slot key that exists cannot be opened: the layout would lose its
// tile.
bool ReadRegistryLayout(TileLayout& layout, std::wstring& problem);
// What became of the slots of a registry write.
struct RegistryWriteOutcome {
    int missingKeys = 0; // slot keys that do not exist (keys are never created)
    int failedSlots = 0; // keys that exist but could not be opened, values that could not be set
                         // or deleted (a value that is not there needs no deletion)
    // One log line for each slot not written, in slot order: the key and the platform's reason.
    std::vector<std::wstring> failures;
    bool changed = false; // a value was set or deleted
};
// True when every slot was written: every key opened, every value set or deleted.
bool WroteEverySlot(const RegistryWriteOutcome& outcome);

// Sets each filled slot's value (REG_SZ) and deletes each free slot's value through changes, and
// tells how that went slot by slot. A value that holds its text already is left as it is.
RegistryWriteOutcome WriteRegistrySlots(ImageChanges& changes, const TileLayout& layout);

// Ends the run's registry work: the changes are saved, once. False, with problem set to the log
// line, when they could not be; the registry is then as it was before the run.
bool SaveRegistryChanges(ImageChanges& changes, std::wstring& problem);
