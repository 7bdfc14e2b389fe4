// The MUTINAME rules for one add-on tile description file: whether it asks for a localised
// shortcut name, which rename that gives in the user-interface language, and why a name or path
// is refused. The reading looks at the description file and the shortcut; the plan decides with no
// I/O; the commit renames and makes the registry follow.
#pragma once

#include "base/log_file.h"
#include "shortcuts/svden_tree.h"

#include <string>
#include <vector>

// One description file as MUTINAME reads it.
struct ShortcutFile {
    std::wstring iniPath;
    bool pathTooLong = false;     // the path does not fit its buffer: the file is not read
    std::wstring supportMuti;     // [TileInfo] SupportMuti as written
    std::wstring shortcutPath;    // [TileInfo] AppIdOrPath
    bool shortcutExists = false;  // a file or folder stands at shortcutPath
    std::wstring localisedName;   // [MutiName] of the language tag
    bool localisedExists = false; // the shortcut is gone and a file of its new path stands there
};

enum class RenameAction {
    None,           // nothing to do for this file
    Refuse,         // the name or path is refused (problem says why): a failure
    Rename,         // rename the shortcut, then have the registry follow
    FollowOnly,     // the shortcut bears its new name already: the registry is made to follow
    CompleteEarlier // an earlier run renamed it and was stopped before the registry followed
};

// What the run does for one description file: the log lines that say what was found, then the
// action.
struct ShortcutStep {
    std::vector<std::wstring> notes;
    RenameAction action = RenameAction::None;
    std::wstring problem; // Refuse: the log line
    std::wstring oldPath;
    std::wstring newPath;
};

// Every description file (*.ini) of tilesFolder, in the listing's order, read for languageTag.
std::vector<ShortcutFile> ReadShortcutFiles(const std::wstring& tilesFolder,
                                            const std::wstring& languageTag);

// The step for one file. No I/O.
ShortcutStep PlanShortcutStep(const ShortcutFile& file);
// The steps for the files in order, each seeing the shortcuts as the steps before it leave them.
std::vector<ShortcutStep> PlanShortcutSteps(const std::vector<ShortcutFile>& files);

// Logs the step's notes, renames the shortcut (RenameFileNoReplace: a file of the new name that
// exists already stays, and the registry is made to name it) and has the registry follow through
// tree. Gives the number of failures: a refused name, a rename that failed, every registry key
// or value that could not follow. With planned, nothing is renamed or set: each rename and each
// registry value that would follow is appended to planned, logged as on success.
int CommitShortcutStep(LogFile& log, SvdenTree& tree, const ShortcutStep& step,
                       PlannedChanges* planned = nullptr);
