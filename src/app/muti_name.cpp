// The MUTINAME mode in three steps. Read and check: the registry store must be readable before any
// shortcut is renamed; the description files, their shortcuts and the tree below SVDEn are read
// once. Plan: one step per description file, with no I/O. Commit: each step's rename, then the
// registry following it; the registry is saved once at the end. A run stopped after a rename and
// before the save is completed by the next run, which finds the shortcut under its new name and
// makes the registry follow. A dry run stops before the commit's renames and sets and names them.
#include "app/muti_name.h"

#include "app/dry_run.h"
#include "app/exit_codes.h"
#include "base/log_file.h"
#include "layout/registry_store.h"
#include "platform/platform.h"
#include "platform/windows_limits.h"
#include "shortcuts/language_tags.h"
#include "shortcuts/shortcut_rename.h"
#include "shortcuts/svden_tree.h"

namespace {

enum class MutiNameEnd {
    Done,            // every rename done and followed
    Failed,          // a rename refused or failed, or the registry did not follow
    StoreUnreadable, // nothing was renamed
    NotSaved,        // the registry is as it was (the renames stand)
};

int ExitCodeOf(MutiNameEnd end) {
    switch (end) {
    case MutiNameEnd::Done:
        return ExitSuccess;
    case MutiNameEnd::NotSaved:
        return ExitRegistryNotSaved;
    case MutiNameEnd::Failed:
    case MutiNameEnd::StoreUnreadable:
        break;
    }
    return ExitFailure;
}

} // namespace

int RunMutiNameMode(const Configuration& config, LogFile& log, DryRun* dry) {
    LogMessage(log, L"");
    LogMessage(log, L"====== Detect Muti Name ======");

    // Read and check.
    std::wstring storeProblem;
    if (!CheckRegistryStore(storeProblem)) {
        LogMessage(log, storeProblem);
        return ExitCodeOf(MutiNameEnd::StoreUnreadable);
    }
    std::vector<ShortcutFile> files = ReadShortcutFiles(config.tilesDataPath, GetUiLanguageTag());
    SvdenTree tree = ReadSvdenTree(SvdenKeyPath);

    // Plan.
    std::vector<ShortcutStep> steps = PlanShortcutSteps(files);
    // The registry must follow every rename: a walk that could not read all of SVDEn stops the
    // run before its first rename.
    bool changes = false;
    for (const ShortcutStep& step : steps) {
        changes = changes || step.action == RenameAction::Rename ||
                  step.action == RenameAction::FollowOnly ||
                  step.action == RenameAction::CompleteEarlier;
    }
    if (changes && !ReadFully(tree, storeProblem)) {
        LogMessage(log, storeProblem);
        return ExitCodeOf(MutiNameEnd::StoreUnreadable);
    }

    // Commit.
    int failures = 0;
    for (const ShortcutStep& step : steps) {
        failures += CommitShortcutStep(log, tree, step, dry != nullptr ? &dry->changes : nullptr);
    }
    if (dry == nullptr && !SaveRegistryChanges(log)) {
        return ExitCodeOf(MutiNameEnd::NotSaved);
    }
    return ExitCodeOf(failures == 0 ? MutiNameEnd::Done : MutiNameEnd::Failed);
}
