#include "shortcuts/shortcut_rename.h"

#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "shortcuts/localised_name.h"

#include <map>
#include <utility>

namespace {

std::wstring TooLongReason() {
    return L"a path may hold at most " + std::to_wstring(MaxPathChars) + L" characters";
}

bool SupportsMuti(const ShortcutFile& file) {
    return EqualsIgnoreCase(file.supportMuti, L"TRUE");
}

// Which paths stand in the image once the steps planned so far are made; paths are compared
// ignoring case, as Windows names files.
struct PathView {
    std::map<std::wstring, bool> exists;

    bool Exists(const std::wstring& path) const {
        auto found = exists.find(ToAsciiUpper(path));
        return found != exists.end() && found->second;
    }
    void Set(const std::wstring& path, bool present) { exists[ToAsciiUpper(path)] = present; }
    // What the reading saw, unless a planned step changed it already.
    void Learn(const std::wstring& path, bool present) {
        exists.emplace(ToAsciiUpper(path), present);
    }
};

// The registry values that follow a rename from oldPath to newPath, in the walk's order, with
// every key the walk could not see; tree is updated to name newPath where a value follows.
std::vector<FollowItem> PlanFollow(SvdenTree& tree, const std::wstring& oldPath,
                                   const std::wstring& newPath) {
    std::vector<FollowItem> follow;
    // Every entry is looked at for every step; only those that go into the plan are copied.
    for (SvdenEntry& entry : tree.entries) {
        FollowItem::Kind kind = FollowItem::Kind::SetValue;
        switch (entry.kind) {
        case SvdenEntry::Kind::NotOpened:
            kind = FollowItem::Kind::NotOpened;
            break;
        case SvdenEntry::Kind::TooLong:
            kind = FollowItem::Kind::TooLong;
            break;
        case SvdenEntry::Kind::Unreadable:
            kind = FollowItem::Kind::Unreadable;
            break;
        case SvdenEntry::Kind::PathValue:
            if (!EqualsIgnoreCase(entry.text, oldPath)) {
                continue;
            }
            break;
        }
        FollowItem item;
        item.kind = kind;
        item.keyPath = entry.keyPath;
        item.error = entry.error;
        if (kind == FollowItem::Kind::SetValue) {
            item.type = entry.type;
            item.oldText = entry.text;
            item.newText = newPath;
            entry.text = newPath;
        }
        follow.push_back(std::move(item));
    }
    return follow;
}

// The shortcuts that an earlier run renamed to a localised name: for each description file whose
// shortcut was gone before this run while a file of its localised name stood there, that file,
// by its path. A file of such a name that another description file names as its own shortcut is
// not that file's: taking it for one would move the registry values of the renamed shortcut.
std::map<std::wstring, std::wstring> RenamedEarlier(const std::vector<ShortcutFile>& files) {
    std::map<std::wstring, std::wstring> renamed;
    for (const ShortcutFile& file : files) {
        if (SupportsMuti(file) && !file.shortcutPath.empty() && !file.shortcutExists &&
            file.localisedExists) {
            renamed.emplace(ToAsciiUpper(file.localisedPath), file.iniPath);
        }
    }
    return renamed;
}

// The step for one file, its shortcut's existence and that of its new path as view tells.
// renamedBy: the description file whose shortcut an earlier run renamed to this file's shortcut
// path, or empty.
ShortcutStep PlanShortcutStep(const ShortcutFile& file, const PathView& view,
                              const std::wstring& renamedBy) {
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
    if (!view.Exists(file.shortcutPath)) {
        step.notes.push_back(L"Result : The AppIdOrPath is not exist");
        // When a file of its localised name stands in its folder, an earlier run renamed it and
        // may have been stopped before the registry followed: following again completes that run
        // (and changes and logs nothing when no value names the old path any more).
        if (!file.localisedPath.empty() && FitsPathBuffer(file.localisedPath) &&
            view.Exists(file.localisedPath) &&
            !EqualsIgnoreCase(file.localisedPath, step.oldPath)) {
            step.newPath = file.localisedPath;
            step.action = RenameAction::CompleteEarlier;
        }
        return step;
    }
    step.notes.push_back(L"Result : The AppIdOrPath is exist");
    if (!renamedBy.empty()) {
        step.notes.push_back(L"Left as it is: it is the shortcut of " + renamedBy +
                             L", renamed to its localised name by an earlier run");
        return step;
    }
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
    step.newPath = file.localisedPath;
    if (!FitsPathBuffer(step.newPath)) {
        step.action = RenameAction::Refuse;
        step.problem = L"Refused new path [" + step.newPath + L"] for " + file.iniPath + L": " +
                       TooLongReason();
        return step;
    }
    // A shortcut that bears its localised name already needs no rename; the registry is still
    // made to name it as written. The rename never replaces a file: one of the new name that
    // stands there stays, and the registry is made to name it.
    // A name that differs only in letter case is the shortcut's own: it is respelled, unless the
    // folder spells it so already.
    if (step.newPath == step.oldPath) {
        step.action = RenameAction::FollowOnly;
    } else if (EqualsIgnoreCase(step.newPath, step.oldPath)) {
        step.action = DriveAndFolderOf(step.oldPath) + file.shortcutName == step.newPath
                          ? RenameAction::FollowOnly
                          : RenameAction::Rename;
    } else if (view.Exists(step.newPath)) {
        step.action = RenameAction::Keep;
    } else {
        step.action = RenameAction::Rename;
    }
    return step;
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
            if (file.shortcutExists) {
                // The name as spelled in its folder: a localised name that differs from it only
                // in letter case respells the file.
                std::vector<std::wstring> names = ListMatchingNames(file.shortcutPath);
                if (names.size() == 1) {
                    file.shortcutName = names[0];
                }
            }
            file.localisedName = ReadProfileString(file.iniPath, L"MutiName", languageTag);
            if (!file.shortcutPath.empty() && !file.localisedName.empty() &&
                IsPlainFileName(file.localisedName)) {
                file.localisedPath =
                    DriveAndFolderOf(file.shortcutPath) + file.localisedName + L".lnk";
                file.localisedExists =
                    FitsPathBuffer(file.localisedPath) && PathExists(file.localisedPath);
            }
        }
        files.push_back(file);
    }
    return files;
}

std::vector<ShortcutStep> PlanShortcutSteps(const std::vector<ShortcutFile>& files,
                                            SvdenTree& tree) {
    PathView view;
    const std::map<std::wstring, std::wstring> renamedEarlier = RenamedEarlier(files);
    std::vector<ShortcutStep> steps;
    for (const ShortcutFile& file : files) {
        if (!file.shortcutPath.empty()) {
            view.Learn(file.shortcutPath, file.shortcutExists);
        }
        if (!file.localisedPath.empty()) {
            view.Learn(file.localisedPath, file.localisedExists);
        }
        // A shortcut that stood before the run under a name an earlier run gave another file's
        // shortcut is that file's.
        std::wstring renamedBy;
        auto found = renamedEarlier.find(ToAsciiUpper(file.shortcutPath));
        if (file.shortcutExists && found != renamedEarlier.end() && found->second != file.iniPath &&
            view.Exists(file.shortcutPath)) {
            renamedBy = found->second;
        }
        ShortcutStep step = PlanShortcutStep(file, view, renamedBy);
        if (step.action == RenameAction::Rename) {
            view.Set(step.oldPath, false);
            view.Set(step.newPath, true);
        }
        if (step.action != RenameAction::None && step.action != RenameAction::Refuse) {
            step.follow = PlanFollow(tree, step.oldPath, step.newPath);
        }
        steps.push_back(step);
    }
    return steps;
}

bool StepChangesImage(const ShortcutStep& step) {
    return step.action == RenameAction::Rename || step.action == RenameAction::Keep ||
           step.action == RenameAction::FollowOnly || step.action == RenameAction::CompleteEarlier;
}
