#include "layout/registry_store.h"

#include "base/log_file.h"
#include "base/run_settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

std::wstring SlotKeyPath(int index) {
    std::wstring parent = index < FirstSquareSlot ? L"WideTiles\\" : L"SquareTiles\\";
    return std::wstring(SvdenKeyPath) + parent + SlotName(index);
}

std::wstring SlotValueName(int index) {
    return index < FirstSquareOrDesktopSlot ? L"AppId" : L"AppIdOrPath";
}

bool SaveRegistryChanges(LogFile& log) {
    if (FinishRegistryWork()) {
        return true;
    }
    LogMessage(log, L"Saving the registry failed (" + PlatformErrorText(LastPlatformError()) +
                        L"): no registry change of this run is kept.");
    return false;
}

void LogRegistryStoreProblem(LogFile& log) {
    std::wstring problem = TakeRegistryStoreProblem();
    if (!problem.empty()) {
        LogMessage(log, problem);
    }
}

bool ReadRegistryLayout(LogFile& log, TileLayout& layout) {
    for (int index = 0; index < SlotCount; ++index) {
        RegistryKey key;
        if (!OpenRegistryKey(SlotKeyPath(index), key)) {
            // A slot key that is not there holds no tile. One that is there but cannot be opened
            // may hold one: the layout read without it would lose that tile.
            PlatformError error = LastPlatformError();
            LogRegistryStoreProblem(log);
            if (error != PlatformError::NotFound) {
                LogMessage(log, L"Read registry failed:[HKEY_LOCAL_MACHINE\\" + SlotKeyPath(index) +
                                    L"]: " + PlatformErrorText(error) + L"; nothing was changed.");
                return false;
            }
            continue;
        }
        std::uint32_t type = RegistryTypeNone;
        std::vector<std::uint8_t> data;
        // The value's type is not looked at: a value of any type is taken as text.
        if (QueryRegistryValue(key, SlotValueName(index), ValueBufferBytes, type, data)) {
            layout.slots[index] = WideFromUtf16Le(data.data(), data.size());
        }
        CloseRegistryKey(key);
    }
    return true;
}

namespace {

// "[HKEY_LOCAL_MACHINE\...\WideTile1]": a slot's key as the log names it.
std::wstring SlotKeyName(int index) {
    return L"[HKEY_LOCAL_MACHINE\\" + SlotKeyPath(index) + L"]";
}

// The line of a value that could not be set or deleted: the call, the key, the value, the reason.
std::wstring ValueFailure(const wchar_t* call, int index, PlatformError error) {
    return std::wstring(call) + L" failed; key = " + SlotKeyName(index) + L", value = " +
           SlotValueName(index) + L": " + PlatformErrorText(error);
}

} // namespace

RegistryWriteOutcome WriteRegistrySlots(LogFile& log, const TileLayout& layout) {
    RegistryWriteOutcome outcome;
    for (int index = 0; index < SlotCount; ++index) {
        const std::wstring& text = layout.slots[index];
        RegistryKey key;
        if (!OpenRegistryKey(SlotKeyPath(index), key)) {
            PlatformError error = LastPlatformError();
            if (error == PlatformError::NotFound) {
                ++outcome.missingKeys;
            } else {
                ++outcome.failedSlots;
            }
            outcome.failures.push_back(L"RegOpenKeyEx failed; key = " + SlotKeyName(index) + L": " +
                                       PlatformErrorText(error));
            LogRegistryStoreProblem(log);
            continue;
        }
        if (text.empty()) {
            // A value that is not there is as good as deleted.
            if (!DeleteRegistryValue(key, SlotValueName(index)) &&
                LastPlatformError() != PlatformError::NotFound) {
                ++outcome.failedSlots;
                outcome.failures.push_back(
                    ValueFailure(L"RegDeleteValue", index, LastPlatformError()));
            }
        } else if (!FitsPathBuffer(text)) {
            // A text longer than the value buffer is refused rather than stored cut.
            ++outcome.failedSlots;
            outcome.failures.push_back(L"Skipped key " + SlotKeyName(index) +
                                       L": a slot value may hold at most " +
                                       std::to_wstring(MaxPathChars) + L" characters");
        } else if (!SetRegistryValue(key, SlotValueName(index), RegistryTypeString,
                                     Utf16LeFromWide(text, true))) {
            ++outcome.failedSlots;
            outcome.failures.push_back(ValueFailure(L"RegSetValueEx", index, LastPlatformError()));
        }
        CloseRegistryKey(key);
    }
    return outcome;
}

namespace {

// The text of a value as a dry run shows it: a string as its text, anything else as its type and
// size.
std::wstring ValueText(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    if (type == RegistryTypeString || type == RegistryTypeExpandString) {
        return WideFromUtf16Le(data.data(), data.size());
    }
    return L"(a value of type " + std::to_wstring(type) + L", " + std::to_wstring(data.size()) +
           L" bytes)";
}

} // namespace

RegistryWriteOutcome PlanRegistrySlots(LogFile& log, const TileLayout& layout,
                                       PlannedChanges& changes) {
    // Large enough for any value a slot holds; the value's old data is only shown.
    constexpr std::size_t LargestShownValue = 1 << 20;
    RegistryWriteOutcome outcome;
    for (int index = 0; index < SlotCount; ++index) {
        const std::wstring& text = layout.slots[index];
        PlannedChange change;
        change.key = L"HKEY_LOCAL_MACHINE\\" + SlotKeyPath(index);
        change.name = SlotValueName(index);
        RegistryKey key;
        if (!OpenRegistryKey(SlotKeyPath(index), key)) {
            PlatformError error = LastPlatformError();
            if (error == PlatformError::NotFound) {
                ++outcome.missingKeys;
                change.kind = ChangeKind::MissingKey;
                change.newText = text;
                changes.push_back(change);
            } else {
                ++outcome.failedSlots;
            }
            outcome.failures.push_back(L"RegOpenKeyEx failed; key = " + SlotKeyName(index) + L": " +
                                       PlatformErrorText(error));
            LogRegistryStoreProblem(log);
            continue;
        }
        std::uint32_t type = RegistryTypeNone;
        std::vector<std::uint8_t> data;
        change.hadOld = QueryRegistryValue(key, change.name, LargestShownValue, type, data);
        CloseRegistryKey(key);
        if (change.hadOld) {
            change.oldText = ValueText(type, data);
        }
        if (text.empty()) {
            if (change.hadOld) {
                change.kind = ChangeKind::DeleteValue;
                changes.push_back(change);
            }
        } else if (!FitsPathBuffer(text)) {
            ++outcome.failedSlots;
            outcome.failures.push_back(L"Skipped key " + SlotKeyName(index) +
                                       L": a slot value may hold at most " +
                                       std::to_wstring(MaxPathChars) + L" characters");
        } else if (!change.hadOld || type != RegistryTypeString || change.oldText != text) {
            change.kind = ChangeKind::SetValue;
            change.newText = text;
            changes.push_back(change);
        }
    }
    return outcome;
}

void LogSlotFailures(LogFile& log, const RegistryWriteOutcome& outcome) {
    for (const std::wstring& line : outcome.failures) {
        LogMessage(log, line);
    }
}

bool WroteEverySlot(const RegistryWriteOutcome& outcome) {
    return outcome.missingKeys == 0 && outcome.failedSlots == 0;
}
