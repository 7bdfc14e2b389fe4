// The MUTINAME mode: each add-on tile description that declares localised shortcut names has its
// shortcut renamed, within its folder, to the name for the user-interface language, and the
// registry values under SVDEn that named the old path are made to follow.
#include "app/muti_name.h"

#include "app/program.h"
#include "base/log_file.h"
#include "base/run_settings.h"
#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "shortcuts/language_tags.h"
#include "shortcuts/localised_name.h"
#include "shortcuts/registry_rename.h"

#include <vector>

namespace {

std::wstring TooLongReason() {
    return L"a path may hold at most " + std::to_wstring(MaxPathChars) + L" characters";
}

// The shortcut is gone. When a file of its localised name stands in its folder, an earlier run
// renamed it and may have been stopped before the registry followed; walking the registry again
// completes that run. It changes and logs nothing when no value names the old path any more.
void CompleteEarlierRename(LogFile& log, const std::wstring& iniPath,
                           const std::wstring& languageTag, const std::wstring& shortcutPath,
                           int& failures) {
    std::wstring localisedName = ReadProfileString(iniPath, L"MutiName", languageTag);
    if (shortcutPath.empty() || localisedName.empty() || !IsPlainFileName(localisedName)) {
        return;
    }
    std::wstring newPath = DriveAndFolderOf(shortcutPath) + localisedName + L".lnk";
    if (!FitsPathBuffer(newPath) || EqualsIgnoreCase(newPath, shortcutPath) ||
        !PathExists(newPath)) {
        return;
    }
    RenameRegistryPath(log, SvdenKeyPath, shortcutPath, newPath, failures);
}

// The localised name the shortcut of iniPath gets for languageTag, or the empty string when the
// file declares none or its shortcut is missing; logs what it finds on the way.
std::wstring FindLocalisedName(LogFile& log, const std::wstring& iniPath,
                               const std::wstring& languageTag, std::wstring& shortcutPath,
                               int& failures) {
    std::wstring supportMuti = ReadProfileString(iniPath, L"TileInfo", L"SupportMuti");
    if (!EqualsIgnoreCase(supportMuti, L"TRUE")) {
        LogMessage(log, L"SupportMuti = FALSE");
        return std::wstring();
    }
    LogMessage(log, L"SupportMuti = TRUE");
    shortcutPath = ReadProfileString(iniPath, L"TileInfo", L"AppIdOrPath");
    LogMessage(log, L"Prepare to search : " + shortcutPath);
    if (!PathExists(shortcutPath)) {
        LogMessage(log, L"Result : The AppIdOrPath is not exist");
        CompleteEarlierRename(log, iniPath, languageTag, shortcutPath, failures);
        return std::wstring();
    }
    LogMessage(log, L"Result : The AppIdOrPath is exist");
    return ReadProfileString(iniPath, L"MutiName", languageTag);
}

// Renames the shortcut of one description file and has the registry follow. A rename that is
// refused or fails counts as a failure, and so does every registry key or value the walk could
// not update.
void RenameShortcut(LogFile& log, const std::wstring& iniPath, const std::wstring& shortcutPath,
                    const std::wstring& localisedName, int& failures) {
    if (!IsPlainFileName(localisedName)) {
        LogMessage(log, L"Refused localised name [" + localisedName + L"] for " + iniPath +
                            L": a file name may not be . or .., nor hold a folder, a drive, a "
                            L"control character or any of \\ / : * ? \" < > |");
        ++failures;
        return;
    }
    std::wstring newPath = DriveAndFolderOf(shortcutPath) + localisedName + L".lnk";
    if (!FitsPathBuffer(newPath)) {
        LogMessage(log,
                   L"Refused new path [" + newPath + L"] for " + iniPath + L": " + TooLongReason());
        ++failures;
        return;
    }
    // A shortcut that bears its localised name already needs no rename; the registry is still
    // made to name it as written.
    if (newPath != shortcutPath && !RenameFileNoReplace(shortcutPath, newPath)) {
        PlatformError error = LastPlatformError();
        // When a file of the new name exists already, the old shortcut stays where it was and
        // the registry is made to name the file of the new name.
        if (error != PlatformError::AlreadyExists) {
            LogMessage(log, L"Rename failed:[" + shortcutPath + L"] -> [" + newPath + L"]: " +
                                PlatformErrorText(error) + L"; the registry is left unchanged");
            ++failures;
            return;
        }
    }
    RenameRegistryPath(log, SvdenKeyPath, shortcutPath, newPath, failures);
}

} // namespace

int DetectMutiNames(const RunSettings& settings, LogFile& log) {
    int failures = 0;
    std::wstring languageTag = GetUiLanguageTag();
    const std::wstring& tilesFolder = settings.tilesDataPath;
    std::vector<std::wstring> names = ListMatchingNames(tilesFolder + L"\\*.ini");
    for (const std::wstring& name : names) {
        std::wstring iniPath = tilesFolder + L"\\" + name;
        LogMessage(log, L"");
        if (!FitsPathBuffer(iniPath)) {
            // A cut path would name another file; this one is not read.
            LogMessage(log, L"Refused ini : " + iniPath + L": " + TooLongReason());
            continue;
        }
        LogMessage(log, L"Found ini : " + iniPath);
        std::wstring shortcutPath;
        std::wstring localisedName =
            FindLocalisedName(log, iniPath, languageTag, shortcutPath, failures);
        if (!localisedName.empty()) {
            RenameShortcut(log, iniPath, shortcutPath, localisedName, failures);
        }
    }
    return failures == 0 ? 1 : 0;
}

int RunMutiNameMode(const RunSettings& settings, LogFile& log) {
    LogMessage(log, L"");
    LogMessage(log, L"====== Detect Muti Name ======");
    // A registry store that cannot be used: no shortcut is renamed.
    std::wstring storeProblem;
    if (!CheckRegistryStore(storeProblem)) {
        LogMessage(log, storeProblem);
        return ExitFailure;
    }
    return DetectMutiNames(settings, log) == 1 ? ExitSuccess : ExitFailure;
}
