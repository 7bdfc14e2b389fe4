// The MUTINAME mode in three steps. Read and check: the registry store must be readable before any
// shortcut is renamed; the description files, their shortcuts and the tree below SVDEn are read
// once. Plan: the files one after the other, each seeing the shortcuts and the registry values as
// the steps before it leave them, with the values each rename makes follow. Commit: the plan is
// recorded in the image's state folder, each step's rename and registry values are made in order,
// the registry is saved once, and the record is deleted. A run that finds the record of a stopped
// run finishes that run instead of planning again: the renames it had not made yet, and each value
// it meant to change set to the path it meant to leave there. This file holds every log line of the
// mode.
#include "app/muti_name.h"

#include "app/exit_codes.h"
#include "app/run_record.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "shortcuts/language_tags.h"
#include "shortcuts/shortcut_rename.h"
#include "shortcuts/svden_tree.h"
#include "slots/registry_store.h"

#include <map>

namespace {

const wchar_t* const PendingKind = L"pending MUTINAME";

void LogFollowSucceeded(LogFile& log, const std::wstring& oldPath, const std::wstring& newPath,
                        const std::wstring& keyPath) {
    LogMessage(log, L"Modify registry succeeded:[" + oldPath + L"] -> [" + newPath + L"]");
    LogMessage(log, L"  --- Active key = [" + FullKeyName(keyPath) + L"]");
}

void LogFollowFailed(LogFile& log, const std::wstring& oldPath, const std::wstring& newPath,
                     const std::wstring& keyPath, PlatformError error) {
    LogMessage(log, L"Modify registry failed:[" + oldPath + L"] -> [" + newPath + L"]: " +
                        PlatformErrorText(error));
    LogMessage(log, L"  --- Active key = [" + FullKeyName(keyPath) + L"]");
}

// The text of the path value at keyPath; false, with error, when the key or the value cannot be
// read.
bool ReadPathValue(ImageChanges& changes, const std::wstring& keyPath, std::uint32_t& type,
                   std::wstring& text, PlatformError& error) {
    RegistryKey key;
    if (!changes.OpenKey(keyPath, key)) {
        error = changes.LastError();
        return false;
    }
    std::vector<std::uint8_t> data;
    bool read = changes.QueryValue(key, PathValueName, ValueBufferBytes, type, data);
    error = changes.LastError();
    changes.CloseKey(key);
    if (read) {
        text = WideFromUtf16Le(data.data(), data.size());
    }
    return read;
}

// Sets the path value at keyPath to newPath with type; false with error when it could not be.
bool SetPathValue(ImageChanges& changes, const std::wstring& keyPath, std::uint32_t type,
                  const std::wstring& newPath, PlatformError& error) {
    RegistryKey key;
    if (!changes.OpenKey(keyPath, key)) {
        error = changes.LastError();
        return false;
    }
    bool set = changes.SetValue(key, PathValueName, type, Utf16LeFromWide(newPath, true));
    error = changes.LastError();
    changes.CloseKey(key);
    return set;
}

// What the commit did, for the run's end.
struct CommitTally {
    int failures = 0;
    bool changed = false;
    bool unfinished = false; // a planned rename or registry value was not made
};

// The registry following one step: every key the walk could not see is logged and counted as a
// failure; every planned value is set when it still names the old path (an earlier step that
// failed may have left it otherwise, and then it stays).
void CommitFollow(LogFile& log, ImageChanges& changes, const ShortcutStep& step,
                  CommitTally& tally) {
    for (const FollowItem& item : step.follow) {
        switch (item.kind) {
        case FollowItem::Kind::NotOpened:
            LogMessage(log, L"RegOpenKeyEx failed; key = [" + FullKeyName(item.keyPath) + L"]");
            ++tally.failures;
            continue;
        case FollowItem::Kind::TooLong:
            LogMessage(log, L"Skipped key [" + FullKeyName(item.keyPath) +
                                L"]: a key path may hold at most " + std::to_wstring(MaxPathChars) +
                                L" characters");
            ++tally.failures;
            continue;
        case FollowItem::Kind::Unreadable:
            ++tally.failures;
            continue;
        case FollowItem::Kind::SetValue:
            break;
        }
        std::uint32_t type = RegistryTypeNone;
        std::wstring now;
        PlatformError error = PlatformError::None;
        if (!ReadPathValue(changes, item.keyPath, type, now, error)) {
            // The value the plan read cannot be read now: it cannot be made to follow.
            LogFollowFailed(log, step.oldPath, step.newPath, item.keyPath, error);
            ++tally.failures;
            tally.unfinished = true;
            continue;
        }
        if (!EqualsIgnoreCase(now, item.oldText)) {
            continue; // an earlier step that failed left it naming another path
        }
        if (!SetPathValue(changes, item.keyPath, item.type, item.newText, error)) {
            LogFollowFailed(log, step.oldPath, step.newPath, item.keyPath, error);
            ++tally.failures;
            tally.unfinished = true;
            continue;
        }
        tally.changed = tally.changed || now != item.newText;
        LogFollowSucceeded(log, step.oldPath, step.newPath, item.keyPath);
    }
}

// One step: its notes, its rename (a file of the new name that stands there already stays, and
// the registry is made to name it), then the registry following it.
void CommitStep(LogFile& log, ImageChanges& changes, const ShortcutStep& step, CommitTally& tally) {
    for (const std::wstring& note : step.notes) {
        LogMessage(log, note);
    }
    switch (step.action) {
    case RenameAction::None:
        return;
    case RenameAction::Refuse:
        LogMessage(log, step.problem);
        ++tally.failures;
        return;
    case RenameAction::Rename:
    case RenameAction::Keep:
        if (changes.RenameNoReplace(step.oldPath, step.newPath)) {
            tally.changed = true;
        } else if (changes.LastError() != PlatformError::AlreadyExists) {
            LogMessage(log, L"Rename failed:[" + step.oldPath + L"] -> [" + step.newPath + L"]: " +
                                PlatformErrorText(changes.LastError()) +
                                L"; the registry is left unchanged");
            ++tally.failures;
            tally.unfinished = true;
            return;
        }
        break;
    case RenameAction::FollowOnly:
    case RenameAction::CompleteEarlier:
        break;
    }
    CommitFollow(log, changes, step, tally);
}

// The record of what the commit is about to change: each rename, then each registry value with
// the path it names and the path it is to name, in the order they are made. Empty (no lines) when
// the plan changes nothing.
RunRecord PendingRecordOf(const std::vector<ShortcutStep>& steps) {
    RunRecord record;
    record.kind = PendingKind;
    for (const ShortcutStep& step : steps) {
        // A respelling is made again by any run and needs no finishing.
        if (step.action == RenameAction::Rename && !EqualsIgnoreCase(step.oldPath, step.newPath)) {
            record.lines.push_back({L"rename", {step.oldPath, step.newPath}});
        }
        if (!StepChangesImage(step)) {
            continue;
        }
        for (const FollowItem& item : step.follow) {
            if (item.kind == FollowItem::Kind::SetValue && item.oldText != item.newText) {
                record.lines.push_back(
                    {L"value",
                     {item.keyPath, std::to_wstring(item.type), item.oldText, item.newText}});
            }
        }
    }
    return record;
}

// Step 3: the plan carried out in order, between the writing and the deletion of its record.
ModeEnd Commit(LogFile& log, ImageChanges& changes, const std::vector<ShortcutStep>& steps,
               const std::wstring& recordPath) {
    RunRecord record = PendingRecordOf(steps);
    bool recorded = !record.lines.empty();
    if (recorded && !changes.ReplaceFile(recordPath, RecordBytes(record))) {
        LogMessage(log, RecordProblemLine(L"Writing", recordPath, changes.LastError(),
                                          L"nothing was changed."));
        return ModeEnd::Failed;
    }
    CommitTally tally;
    for (const ShortcutStep& step : steps) {
        CommitStep(log, changes, step, tally);
    }
    std::wstring problem;
    if (!SaveRegistryChanges(changes, problem)) {
        // The renames stand: the record stays, so that the next run makes the registry follow.
        LogMessage(log, problem);
        return ModeEnd::RegistryNotSaved;
    }
    // A rename or a value the plan meant to make and could not stays in the record: the next run
    // finishes it.
    if (recorded && !tally.unfinished && !changes.DeleteFile(recordPath)) {
        LogMessage(log, RecordProblemLine(L"Deleting", recordPath, changes.LastError(),
                                          L"the next run finds everything done."));
    }
    // A run without description files logs nothing after its heading.
    if (!steps.empty() && !tally.changed && tally.failures == 0) {
        LogMessage(log,
                   L"Nothing to change: no shortcut to rename and no registry value to follow.");
    }
    return tally.failures == 0 ? ModeEnd::Done : ModeEnd::Failed;
}

// A registry value the stopped run meant to change: the paths it named one after the other.
struct ValueChain {
    std::wstring keyPath;
    std::uint32_t type = 0;
    std::vector<std::wstring> paths; // the first it named, ..., the one it is to name
};

// Finishes the run whose record was found: checks first that the image is as that run may have
// left it, then makes what it had not made yet. Nothing is changed when the image does not match.
ModeEnd FinishStoppedRun(LogFile& log, ImageChanges& changes, const RunRecord& record,
                         const std::wstring& recordPath) {
    LogMessage(log, L"Finishing a MUTINAME run that was stopped (record " + recordPath + L").");
    std::vector<std::pair<std::wstring, std::wstring>> renames;
    std::vector<ValueChain> chains;
    std::map<std::wstring, std::size_t> chainOfKey;
    for (const RecordLine& line : record.lines) {
        if (line.keyword == L"rename" && line.fields.size() == 2) {
            renames.emplace_back(line.fields[0], line.fields[1]);
        } else if (line.keyword == L"value" && line.fields.size() == 4) {
            std::wstring folded = ToAsciiUpper(line.fields[0]);
            auto found = chainOfKey.find(folded);
            if (found == chainOfKey.end()) {
                ValueChain chain;
                chain.keyPath = line.fields[0];
                chain.type =
                    static_cast<std::uint32_t>(std::wcstoul(line.fields[1].c_str(), nullptr, 10));
                chain.paths.push_back(line.fields[2]);
                found = chainOfKey.emplace(folded, chains.size()).first;
                chains.push_back(chain);
            }
            chains[found->second].paths.push_back(line.fields[3]);
        }
    }

    // What became of each rename, judged from the last to the first: made (its old path gone and
    // its new path there; or both gone, a later rename that was made having taken the new path
    // on; or both there, a later rename that was made having given the old path to another file),
    // or still to make (its old path there and its new path free).
    enum class RenameState { Made, ToMake, Unknown };
    std::vector<RenameState> state(renames.size(), RenameState::Unknown);
    auto madeLater = [&](std::size_t r, bool takenOn) {
        for (std::size_t j = r + 1; j < renames.size(); ++j) {
            bool same = takenOn ? EqualsIgnoreCase(renames[j].first, renames[r].second)
                                : EqualsIgnoreCase(renames[j].second, renames[r].first);
            if (state[j] == RenameState::Made && same) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = renames.size(); i > 0; --i) {
        const std::size_t r = i - 1;
        bool oldThere = changes.Exists(renames[r].first);
        bool newThere = changes.Exists(renames[r].second);
        if (oldThere != newThere) {
            state[r] = newThere ? RenameState::Made : RenameState::ToMake;
        } else if (madeLater(r, !oldThere)) {
            state[r] = RenameState::Made;
        }
    }
    // The renames still to make, in order, must each find their old path there and their new path
    // free once the ones before them are made (a rename whose old path an earlier one makes).
    std::wstring mismatch;
    std::map<std::wstring, bool> planned; // the paths the renames still to make empty or fill
    auto exists = [&](const std::wstring& path) {
        auto found = planned.find(ToAsciiUpper(path));
        return found != planned.end() ? found->second : changes.Exists(path);
    };
    for (std::size_t r = 0; r < renames.size() && mismatch.empty(); ++r) {
        if (state[r] == RenameState::Made) {
            continue;
        }
        if (!exists(renames[r].first) || exists(renames[r].second)) {
            mismatch = L"the shortcut " + renames[r].first +
                       L" is neither where the run found it nor where it was to go (" +
                       renames[r].second + L")";
        }
        state[r] = RenameState::ToMake;
        planned[ToAsciiUpper(renames[r].first)] = false;
        planned[ToAsciiUpper(renames[r].second)] = true;
    }
    // Each value names one of the paths the run had it name on its way, or it was changed since.
    std::vector<std::wstring> now(chains.size());
    for (std::size_t c = 0; c < chains.size() && mismatch.empty(); ++c) {
        std::uint32_t type = RegistryTypeNone;
        bool known = false;
        PlatformError error = PlatformError::None;
        if (ReadPathValue(changes, chains[c].keyPath, type, now[c], error)) {
            for (const std::wstring& path : chains[c].paths) {
                known = known || EqualsIgnoreCase(now[c], path);
            }
        }
        if (!known) {
            mismatch = L"the value " + std::wstring(PathValueName) + L" of [" +
                       FullKeyName(chains[c].keyPath) +
                       L"] names none of the paths the run gave it";
        }
    }
    if (!mismatch.empty()) {
        LogMessage(log, L"The shortcuts or the registry were changed since that run was stopped: " +
                            mismatch +
                            L"; nothing was changed. Put them back as the run left them, or "
                            L"delete the record to plan anew.");
        return ModeEnd::Failed;
    }

    int failures = 0;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        if (state[i] == RenameState::ToMake &&
            !changes.RenameNoReplace(renames[i].first, renames[i].second)) {
            LogMessage(log, L"Rename failed:[" + renames[i].first + L"] -> [" + renames[i].second +
                                L"]: " + PlatformErrorText(changes.LastError()) +
                                L"; the record is kept for the next run");
            return ModeEnd::Failed;
        }
    }
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const std::wstring& last = chains[c].paths.back();
        if (now[c] == last) {
            continue;
        }
        PlatformError error = PlatformError::None;
        if (!SetPathValue(changes, chains[c].keyPath, chains[c].type, last, error)) {
            LogFollowFailed(log, now[c], last, chains[c].keyPath, error);
            ++failures;
            continue;
        }
        LogFollowSucceeded(log, now[c], last, chains[c].keyPath);
    }
    std::wstring problem;
    if (!SaveRegistryChanges(changes, problem)) {
        LogMessage(log, problem);
        return ModeEnd::RegistryNotSaved;
    }
    if (failures > 0) {
        return ModeEnd::Failed; // the record stays: the next run tries the values again
    }
    if (!changes.DeleteFile(recordPath)) {
        LogMessage(log, RecordProblemLine(L"Deleting", recordPath, changes.LastError(),
                                          L"the next run finds everything done."));
    }
    return ModeEnd::Done;
}

} // namespace

int RunMutiNameMode(const RunSettings& settings, const Configuration& config, LogFile& log,
                    ImageChanges& changes) {
    LogMessage(log, L"");
    LogMessage(log, L"====== Detect Muti Name ======");

    // Read and check.
    std::wstring problem;
    if (!CheckRegistryStore(problem)) {
        LogMessage(log, problem);
        return ExitCodeOf(ModeEnd::Failed);
    }
    const std::wstring recordPath = settings.stateFolder + PendingRecordName;
    RunRecord pending;
    switch (FindPendingRecord(changes, recordPath, PendingKind, pending, problem)) {
    case PendingFound::Refused:
        LogMessage(log, problem);
        return ExitCodeOf(ModeEnd::Failed);
    case PendingFound::Own:
        return ExitCodeOf(FinishStoppedRun(log, changes, pending, recordPath));
    case PendingFound::None:
        break;
    }
    std::vector<ShortcutFile> files = ReadShortcutFiles(config.tilesDataPath, GetUiLanguageTag());
    SvdenTree tree = ReadSvdenTree(SvdenKeyPath);

    // Plan.
    std::vector<ShortcutStep> steps = PlanShortcutSteps(files, tree);
    // The registry must follow every rename: a walk that could not read all of SVDEn stops the
    // run before its first rename.
    bool follows = false;
    for (const ShortcutStep& step : steps) {
        follows = follows || StepChangesImage(step);
    }
    if (follows && !ReadFully(tree, problem)) {
        LogMessage(log, problem);
        return ExitCodeOf(ModeEnd::Failed);
    }

    // Commit.
    return ExitCodeOf(Commit(log, changes, steps, recordPath));
}
