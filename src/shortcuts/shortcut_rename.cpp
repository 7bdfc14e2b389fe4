#include "shortcuts/shortcut_rename.h"

#include "base/run_settings.h"
#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "shortcuts/localised_name.h"

namespace {

std::wstring TooLongReason() {
    return L"a path may hold at most " + std::to_wstring(MaxPathChars) + L" characters";
}

// The shortcut's path with its localised name, in its own folder.
std::wstring LocalisedPathOf(const ShortcutFile& file) {
    return DriveAndFolderOf(file.shortcutPath) + file.localisedName + L".lnk";
}

bool SupportsMuti(const ShortcutFile& file) {
    return EqualsIgnoreCase(file.supportMuti, L"TRUE");
}

// Whether a file stands at path once the renames planned so far are made.
bool ExistsAfterPlannedRenames(const std::wstring& path, const PlannedChanges& planned) {
    bool exists = PathExists(path);
    for (const PlannedChange& change : planned) {
        if (change.kind == ChangeKind::Rename && EqualsIgnoreCase(change.newText, path)) {
            exists = true;
        } else if (change.kind == ChangeKind::Rename && EqualsIgnoreCase(change.oldText, path)) {
            exists = false;
        }
    }
    return exists;
}

} // namespace

std::vector<ShortcutFile> ReadShortcutFiles(const std::wstring& tilesFolder,
                                            const std::wstring& languageTag) {
    std::vector<ShortcutFile> files;
    for (const std::wstring& name : ListMatchingNames(tilesFolder + L"\\*.ini")) {
        ShortcutFile file;
        file.iniPath = tilesFolder + L"\\" + name;
        if (!FitsPathBuffer(file.iniPath)) {
            // A cut path would name another file; this one is not read.
            file.pathTooLong = true;
            files.push_back(file);
            continue;
        }
        file.supportMuti = ReadProfileString(file.iniPath, L"TileInfo", L"SupportMuti");
        if (SupportsMuti(file)) {
            file.shortcutPath = ReadProfileString(file.iniPath, L"TileInfo", L"AppIdOrPath");
            file.shortcutExists = PathExists(file.shortcutPath);
            file.localisedName = ReadProfileString(file.iniPath, L"MutiName", languageTag);
            if (!file.shortcutExists && !file.shortcutPath.empty() && !file.localisedName.empty() &&
                IsPlainFileName(file.localisedName)) {
                std::wstring newPath = LocalisedPathOf(file);
                file.localisedExists = FitsPathBuffer(newPath) && PathExists(newPath);
            }
        }
        files.push_back(file);
    }
    return files;
}

ShortcutStep PlanShortcutStep(const ShortcutFile& file) {
    ShortcutStep step;
    step.notes.push_back(L"");
    if (file.pathTooLong) {
        step.notes.push_back(L"Refused ini : " + file.iniPath + L": " + TooLongReason());
        return step;
    }
    step.notes.push_back(L"Found ini : " + file.iniPath);
    if (!SupportsMuti(file)) {
        step.notes.push_back(L"SupportMuti = FALSE");
        return step;
    }
    step.notes.push_back(L"SupportMuti = TRUE");
    step.notes.push_back(L"Prepare to search : " + file.shortcutPath);
    step.oldPath = file.shortcutPath;
    if (!file.shortcutExists) {
        step.notes.push_back(L"Result : The AppIdOrPath is not exist");
        // When a file of its localised name stands in its folder, an earlier run renamed it and
        // may have been stopped before the registry followed: following again completes that run
        // (and changes and logs nothing when no value names the old path any more).
        if (file.localisedExists) {
            step.newPath = LocalisedPathOf(file);
            if (!EqualsIgnoreCase(step.newPath, step.oldPath)) {
                step.action = RenameAction::CompleteEarlier;
            }
        }
        return step;
    }
    step.notes.push_back(L"Result : The AppIdOrPath is exist");
    if (file.localisedName.empty()) {
        return step;
    }
    if (!IsPlainFileName(file.localisedName)) {
        step.action = RenameAction::Refuse;
        step.problem = L"Refused localised name [" + file.localisedName + L"] for " + file.iniPath +
                       L": a file name may not be . or .., nor hold a folder, a drive, a "
                       L"control character or any of \\ / : * ? \" < > |";
        return step;
    }
    step.newPath = LocalisedPathOf(file);
    if (!FitsPathBuffer(step.newPath)) {
        step.action = RenameAction::Refuse;
        step.problem = L"Refused new path [" + step.newPath + L"] for " + file.iniPath + L": " +
                       TooLongReason();
        return step;
    }
    // A shortcut that bears its localised name already needs no rename; the registry is still
    // made to name it as written.
    step.action = step.newPath == step.oldPath ? RenameAction::FollowOnly : RenameAction::Rename;
    return step;
}

std::vector<ShortcutStep> PlanShortcutSteps(const std::vector<ShortcutFile>& files) {
    std::vector<ShortcutStep> steps;
    for (ShortcutFile file : files) {
        // A shortcut that an earlier step renames is gone by the time this one runs, and its new
        // path is there: two description files may name the same shortcut.
        for (const ShortcutStep& earlier : steps) {
            if (earlier.action != RenameAction::Rename) {
                continue;
            }
            if (file.shortcutExists && EqualsIgnoreCase(earlier.oldPath, file.shortcutPath)) {
                file.shortcutExists = false;
            }
            if (!file.shortcutExists && !file.localisedName.empty() &&
                EqualsIgnoreCase(earlier.newPath, LocalisedPathOf(file))) {
                file.localisedExists = true;
            }
        }
        steps.push_back(PlanShortcutStep(file));
    }
    return steps;
}

int CommitShortcutStep(LogFile& log, SvdenTree& tree, const ShortcutStep& step,
                       PlannedChanges* planned) {
    for (const std::wstring& note : step.notes) {
        LogMessage(log, note);
    }
    switch (step.action) {
    case RenameAction::None:
        return 0;
    case RenameAction::Refuse:
        if (planned != nullptr) {
            PlannedChange change;
            change.kind = ChangeKind::RenameRefused;
            change.oldText = step.oldPath;
            change.why = step.problem;
            planned->push_back(change);
        }
        LogMessage(log, step.problem);
        return 1;
    case RenameAction::Rename:
        if (planned != nullptr) {
            // The rename never replaces a file: one of the new name that exists already stays,
            // and the registry is made to name it.
            PlannedChange change;
            change.kind = ExistsAfterPlannedRenames(step.newPath, *planned) ? ChangeKind::RenameKept
                                                                            : ChangeKind::Rename;
            change.oldText = step.oldPath;
            change.newText = step.newPath;
            planned->push_back(change);
        } else if (!RenameFileNoReplace(step.oldPath, step.newPath)) {
            PlatformError error = LastPlatformError();
            // When a file of the new name exists already, the old shortcut stays where it was and
            // the registry is made to name the file of the new name.
            if (error != PlatformError::AlreadyExists) {
                LogMessage(log, L"Rename failed:[" + step.oldPath + L"] -> [" + step.newPath +
                                    L"]: " + PlatformErrorText(error) +
                                    L"; the registry is left unchanged");
                return 1;
            }
        }
        break;
    case RenameAction::FollowOnly:
    case RenameAction::CompleteEarlier:
        break;
    }
    return FollowRename(log, tree, step.oldPath, step.newPath, planned);
}
