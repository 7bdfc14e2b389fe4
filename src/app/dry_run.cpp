#include "app/dry_run.h"

#include "platform/text.h"

namespace {

void AppendLine(std::wstring& text, const std::wstring& line) {
    text += line;
    text += L'\n';
}

// A key path as a dry run shows it: without a trailing backslash.
std::wstring KeyText(std::wstring key) {
    if (!key.empty() && key.back() == L'\\') {
        key.pop_back();
    }
    return key;
}

void AppendChange(std::wstring& text, const PlannedChange& change) {
    const std::wstring key = KeyText(change.key);
    switch (change.kind) {
    case ChangeKind::SetValue:
        AppendLine(text, L"Registry value to set: " + key + L" [" + change.name + L"]");
        if (change.hadOld) {
            AppendLine(text, L"    old: " + change.oldText);
        } else {
            AppendLine(text, L"    old: (no value)");
        }
        AppendLine(text, L"    new: " + change.newText);
        return;
    case ChangeKind::DeleteValue:
        AppendLine(text, L"Registry value to delete: " + key + L" [" + change.name + L"]");
        AppendLine(text, L"    old: " + change.oldText);
        return;
    case ChangeKind::MissingKey:
        AppendLine(text, L"Registry key missing (keys are never created): " + key + L" [" +
                             change.name + L"]");
        return;
    case ChangeKind::Rename:
        AppendLine(text, L"Shortcut to rename: " + change.oldText);
        AppendLine(text, L"    new: " + change.newText);
        return;
    case ChangeKind::RenameKept:
        AppendLine(text,
                   L"Shortcut kept, a file of its new name exists already: " + change.oldText);
        AppendLine(text, L"    new: " + change.newText);
        return;
    case ChangeKind::RenameRefused:
        AppendLine(text, L"Shortcut rename refused: " + change.oldText);
        AppendLine(text, L"    why: " + change.why);
        return;
    }
}

} // namespace

bool IsDryRunArgument(const std::wstring& argument) {
    std::wstring folded = ToAsciiUpper(argument);
    return folded == L"--DRY-RUN" || folded == L"/DRYRUN";
}

std::wstring DryRunText(const LogFile& log, const DryRun& dry) {
    std::wstring text;
    AppendLine(text, L"Dry run: nothing was changed.");
    for (const std::wstring& line : log.lines) {
        AppendLine(text, line);
    }
    for (const std::wstring& warning : dry.warnings) {
        AppendLine(text, warning);
    }
    if (!dry.answerDiff.empty()) {
        std::wstring diff;
        if (!WideFromUtf8(dry.answerDiff.data(), dry.answerDiff.size(), diff)) {
            diff = WideFromWindows1252(dry.answerDiff.data(), dry.answerDiff.size());
        }
        text += diff;
    }
    if (dry.answerUnchanged) {
        AppendLine(text, L"The answer file would be written with the bytes it holds now.");
    }
    for (const PlannedChange& change : dry.changes) {
        AppendChange(text, change);
    }
    for (const std::wstring& note : dry.notes) {
        AppendLine(text, note);
    }
    return text;
}

bool LiesOutsideImage(const std::wstring& path) {
    // Drive C: is the image; a path without a drive letter is taken as on it too.
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[0] != L'C' && path[0] != L'c';
}
