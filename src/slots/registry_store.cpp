#include "slots/registry_store.h"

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

bool SaveRegistryChanges(ImageChanges& changes, std::wstring& problem) {
    if (changes.SaveRegistry()) {
        return true;
    }
    problem = L"Saving the registry failed (" + PlatformErrorText(changes.LastError()) +
              L"): no registry change of this run is kept.";
    return false;
}

bool ReadRegistryLayout(TileLayout& layout, std::wstring& problem) {
    for (int index = 0; index < SlotCount; ++index) {
        RegistryKey key;
        if (!OpenRegistryKey(SlotKeyPath(index), key)) {
            // A slot key that is not there holds no tile. One that is there but cannot be opened
            // may hold one: the layout read without it would lose that tile.
            PlatformError error = LastPlatformError();
            if (error != PlatformError::NotFound) {
                problem = L"Read registry failed:[HKEY_LOCAL_MACHINE\\" + SlotKeyPath(index) +
                          L"]: " + PlatformErrorText(error) + L"; nothing was changed.";
                return false;
            }
            continue;
        }
        std::uint32_t type = RegistryTypeNone;
        std::vector<std::uint8_t> data;
        // The value's type is not looked at: a value of any type is taken as text.
        if (QueryRegistryValue(key, SlotValueName(index), ValueBufferBytes, type, data)) {
            layout.slots[index] = WideFromUtf16Le(data.data(), data.size());
        } else {
            // A missing value holds no tile, nor does one too long for the slot's buffer. A value
            // that is there but cannot be read may hold one: the layout read without it would
            // lose that tile.
            PlatformError error = LastPlatformError();
            if (error != PlatformError::NotFound && error != PlatformError::TooLong) {
                CloseRegistryKey(key);
                problem = L"Read registry failed:[HKEY_LOCAL_MACHINE\\" + SlotKeyPath(index) +
                          L"]: " + PlatformErrorText(error) + L"; nothing was changed.";
                return false;
            }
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

// True when the value holds exactly text as a REG_SZ.
bool HoldsText(ImageChanges& changes, RegistryKey key, const std::wstring& name,
               const std::wstring& text) {
    std::uint32_t type = RegistryTypeNone;
    std::vector<std::uint8_t> data;
    return changes.QueryValue(key, name, ValueBufferBytes, type, data) &&
           type == RegistryTypeString && data == Utf16LeFromWide(text, true);
}

// The line of a value that could not be set or deleted: the call, the key, the value, the reason.
std::wstring ValueFailure(const wchar_t* call, int index, PlatformError error) {
    return std::wstring(call) + L" failed; key = " + SlotKeyName(index) + L", value = " +
           SlotValueName(index) + L": " + PlatformErrorText(error);
}

} // namespace

RegistryWriteOutcome WriteRegistrySlots(ImageChanges& changes, const TileLayout& layout) {
    RegistryWriteOutcome outcome;
    for (int index = 0; index < SlotCount; ++index) {
        const std::wstring& text = layout.slots[index];
        RegistryKey key;
        if (!changes.OpenKey(SlotKeyPath(index), key)) {
            PlatformError error = changes.LastError();
            if (error == PlatformError::NotFound) {
                ++outcome.missingKeys;
            } else {
                ++outcome.failedSlots;
            }
            outcome.failures.push_back(L"RegOpenKeyEx failed; key = " + SlotKeyName(index) + L": " +
                                       PlatformErrorText(error));
            continue;
        }
        if (text.empty()) {
            // A value that is not there is as good as deleted.
            if (changes.DeleteValue(key, SlotValueName(index))) {
                outcome.changed = true;
            } else if (changes.LastError() != PlatformError::NotFound) {
                ++outcome.failedSlots;
                outcome.failures.push_back(
                    ValueFailure(L"RegDeleteValue", index, changes.LastError()));
            }
        } else if (!FitsPathBuffer(text)) {
            // A text longer than the value buffer is refused rather than stored cut.
            ++outcome.failedSlots;
            outcome.failures.push_back(L"Skipped key " + SlotKeyName(index) +
                                       L": a slot value may hold at most " +
                                       std::to_wstring(MaxPathChars) + L" characters");
        } else if (HoldsText(changes, key, SlotValueName(index), text)) {
            // Setting a value to what it holds changes nothing.
        } else if (!changes.SetValue(key, SlotValueName(index), RegistryTypeString,
                                     Utf16LeFromWide(text, true))) {
            ++outcome.failedSlots;
            outcome.failures.push_back(ValueFailure(L"RegSetValueEx", index, changes.LastError()));
        } else {
            outcome.changed = true;
        }
        changes.CloseKey(key);
    }
    return outcome;
}

bool WroteEverySlot(const RegistryWriteOutcome& outcome) {
    return outcome.missingKeys == 0 && outcome.failedSlots == 0;
}
