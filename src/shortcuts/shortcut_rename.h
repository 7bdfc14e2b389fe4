// The MUTINAME rules for the add-on tile description files: whether a file asks for a localised
// shortcut name, which rename that gives in the user-interface language, why a name or path is
// refused, and which registry values each rename makes follow. The files are taken one after the
// other, each seeing the shortcuts and the registry as the steps before it leave them.
#pragma once

#include "shortcuts/svden_tree.h"

#include <cstdint>
#include <string>
#include <vector>

// One description file as MUTINAME reads it, with what stood in the image before the run.
struct ShortcutFile {
    std::wstring iniPath;
    bool pathTooLong = false;     // the path does not fit its buffer: the file is not read
    std::wstring supportMuti;     // [TileInfo] SupportMuti as written
    std::wstring shortcutPath;    // [TileInfo] AppIdOrPath
    bool shortcutExists = false;  // a file or folder stands at shortcutPath
    std::wstring shortcutName;    // its name as the folder spells it; empty when not found
    std::wstring localisedName;   // [MutiName] of the language tag
    std::wstring localisedPath;   // the shortcut's path with its localised name; empty: none
    bool localisedExists = false; // a file or folder stands at localisedPath
};

enum class RenameAction {
    None,           // nothing to do for this file
    Refuse,         // the name or path is refused (problem says why): a failure
    Rename,         // rename the shortcut, then have the registry follow
    Keep,           // a file of the new name stands there: the shortcut stays, the registry
                    // is made to name that file
    FollowOnly,     // the shortcut bears its new name already: the registry is made to follow
    CompleteEarlier // an earlier run renamed it and was stopped before the registry followed
};

// What following a rename does at one place of the tree below SVDEn, in the walk's order.
struct FollowItem {
    enum class Kind {
        SetValue,   // the value at keyPath names oldText: it is set to newText, type kept
        NotOpened,  // a key the walk could not open (error says why)
        TooLong,    // a key path that does not fit its buffer
        Unreadable, // a path value that could not be read
    };
    Kind kind = Kind::SetValue;
    std::wstring keyPath;
    std::uint32_t type = 0;
    std::wstring oldText;
    std::wstring newText;
    PlatformError error = PlatformError::None;
};

// What the run does for one description file: the log lines that say what was found, the action,
// and the registry values the rename makes follow.
struct ShortcutStep {
    std::vector<std::wstring> notes;
    RenameAction action = RenameAction::None;
    std::wstring problem; // Refuse: the log line
    std::wstring oldPath;
    std::wstring newPath;
    std::vector<FollowItem> follow;
};

// Every description file (*.ini) of tilesFolder, in the listing's order, read for languageTag,
// and whether its shortcut and a file of its localised name stand in the image.
std::vector<ShortcutFile> ReadShortcutFiles(const std::wstring& tilesFolder,
                                            const std::wstring& languageTag);

// The steps for the files in order. Each step sees the image as the steps before it leave it: a
// rename makes its old path absent and its new path present for the later steps, and every value
// a step makes follow names the new path when a later step looks. tree is kept current the same
// way. No I/O.
std::vector<ShortcutStep> PlanShortcutSteps(const std::vector<ShortcutFile>& files,
                                            SvdenTree& tree);

// True when a step changes something (a rename, a registry value) or has the registry follow.
bool StepChangesImage(const ShortcutStep& step);
