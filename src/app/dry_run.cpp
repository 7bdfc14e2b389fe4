#include "app/dry_run.h"

#include "answer/answer_encoding.h"
#include "answer/answer_file.h"
#include "base/unified_diff.h"
#include "base/whole_file.h"
#include "platform/text.h"
#include "report/report_file.h"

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
    case ChangeKind::Rename:
        AppendLine(text, L"Shortcut to rename: " + change.oldText);
        AppendLine(text, L"    new: " + change.newText);
        return;
    case ChangeKind::RenameKept:
        AppendLine(text,
                   L"Shortcut kept, a file of its new name exists already: " + change.oldText);
        AppendLine(text, L"    new: " + change.newText);
        return;
    }
}

// The text of a value as a dry run shows it: a string as its text, anything else as its type and
// size.
std::wstring ValueText(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    if (type == RegistryTypeString || type == RegistryTypeExpandString) {
        return WideFromUtf16Le(data.data(), data.size());
    }
    return L"(a value of type " + std::to_wstring(type) + L", " + std::to_wstring(data.size()) +
           L" bytes)";
}

// Large enough for any value the modes read; a value's old data is only shown.
constexpr std::size_t LargestShownValue = 1 << 20;

} // namespace

bool DryRunRecorder::Succeed() {
    error_ = PlatformError::None;
    return true;
}

bool DryRunRecorder::Fail(PlatformError error) {
    error_ = error;
    return false;
}

const DryRunRecorder::FileState* DryRunRecorder::RecordedFile(const std::wstring& path) const {
    auto found = files_.find(ToAsciiUpper(path));
    return found == files_.end() ? nullptr : &found->second;
}

bool DryRunRecorder::Exists(const std::wstring& path) {
    const FileState* file = RecordedFile(path);
    return file != nullptr ? file->present : PathExists(path);
}

bool DryRunRecorder::ReadFile(const std::wstring& path, std::string& bytes) {
    const FileState* file = RecordedFile(path);
    if (file == nullptr) {
        return ReadWholeFile(path, bytes) ? Succeed() : Fail(LastPlatformError());
    }
    if (!file->present) {
        return Fail(PlatformError::NotFound);
    }
    if (!file->from.empty()) {
        return ReadWholeFile(file->from, bytes) ? Succeed() : Fail(LastPlatformError());
    }
    bytes = file->bytes;
    return Succeed();
}

namespace {

// The answer file's bytes as the diff shows them: a UTF-16 file as its text in UTF-8, as the rest
// of the output is written (its mark included, as EF BB BF); a UTF-8 file as it is.
std::string TextOfAnswerBytes(const std::string& bytes) {
    AnswerEncoding encoding = EncodingOfBytes(bytes);
    std::string text;
    if (encoding == AnswerEncoding::Utf8 || !Utf8OfUtf16(bytes, encoding, text)) {
        return bytes;
    }
    return text;
}

} // namespace

bool DryRunRecorder::ReplaceFile(const std::wstring& path, const std::string& bytes) {
    if (EqualsIgnoreCase(path, AnswerFilePath)) {
        // The answer file's change is shown as a diff from what it holds now.
        std::string old;
        ReadFile(path, old);
        dry_.answerDiff = UnifiedDiff(Utf8FromWide(AnswerFilePath), TextOfAnswerBytes(old),
                                      TextOfAnswerBytes(bytes));
    }
    FileState& file = files_[ToAsciiUpper(path)];
    file.present = true;
    file.bytes = bytes;
    file.from.clear();
    return Succeed();
}

bool DryRunRecorder::DeleteFile(const std::wstring& path) {
    if (!Exists(path)) {
        return Fail(PlatformError::NotFound);
    }
    files_[ToAsciiUpper(path)] = FileState();
    return Succeed();
}

bool DryRunRecorder::RenameNoReplace(const std::wstring& from, const std::wstring& to) {
    if (!Exists(from)) {
        return Fail(PlatformError::NotFound);
    }
    PlannedChange change;
    change.oldText = from;
    change.newText = to;
    // A name that differs only in letter case is the file's own: the rename respells it.
    if (Exists(to) && !EqualsIgnoreCase(from, to)) {
        // The rename never replaces a file: the old one stays, and the registry is made to name
        // the file of the new name.
        change.kind = ChangeKind::RenameKept;
        dry_.changes.push_back(change);
        return Fail(PlatformError::AlreadyExists);
    }
    change.kind = ChangeKind::Rename;
    dry_.changes.push_back(change);
    const FileState* old = RecordedFile(from);
    FileState moved;
    moved.present = true;
    if (old != nullptr) {
        moved.bytes = old->bytes;
        moved.from = old->from;
    } else {
        moved.from = from;
    }
    files_[ToAsciiUpper(from)] = FileState();
    files_[ToAsciiUpper(to)] = moved; // the same entry again for a respelling
    return Succeed();
}

bool DryRunRecorder::WantsReport(const std::wstring& configuredPath) {
    return !configuredPath.empty() || !dry_.reportPath.empty();
}

bool DryRunRecorder::WriteReport(const std::wstring& configuredPath, const std::wstring& page,
                                 std::wstring&) {
    // The plan's own report goes where the dry run was told to draw it, else to the configured
    // path when that lies outside the image. The real run's write is taken as succeeding.
    std::wstring target = dry_.reportPath;
    if (target.empty() && LiesOutsideImage(configuredPath)) {
        target = configuredPath;
    }
    if (!target.empty()) {
        std::wstring problem;
        if (!WriteReportFile(target, page, problem)) {
            dry_.notes.push_back(L"Writing the layout report of the plan " + target + L" failed (" +
                                 problem + L").");
        } else {
            dry_.notes.push_back(L"Layout report of the plan written to " + target + L".");
        }
    }
    return Succeed();
}

bool DryRunRecorder::OpenKey(const std::wstring& path, RegistryKey& key) {
    if (!OpenRegistryKey(path, key)) {
        return Fail(LastPlatformError());
    }
    keys_[key.raw] = path;
    return Succeed();
}

void DryRunRecorder::CloseKey(RegistryKey key) {
    keys_.erase(key.raw);
    CloseRegistryKey(key);
}

std::wstring DryRunRecorder::KeyPathOf(RegistryKey key) const {
    auto found = keys_.find(key.raw);
    return found == keys_.end() ? std::wstring() : found->second;
}

namespace {

// The place of a value in the recorder's table: its key path without a trailing backslash and its
// name, compared ignoring case.
std::wstring ValuePlace(std::wstring keyPath, const std::wstring& name) {
    if (!keyPath.empty() && keyPath.back() == L'\\') {
        keyPath.pop_back();
    }
    return ToAsciiUpper(keyPath) + L"\n" + ToAsciiUpper(name);
}

} // namespace

bool DryRunRecorder::CurrentValue(RegistryKey key, const std::wstring& name, ValueState& value) {
    auto found = values_.find(ValuePlace(KeyPathOf(key), name));
    if (found != values_.end()) {
        value = found->second;
        return value.present;
    }
    value = ValueState();
    value.present = QueryRegistryValue(key, name, LargestShownValue, value.type, value.data);
    return value.present;
}

bool DryRunRecorder::QueryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                                std::uint32_t& type, std::vector<std::uint8_t>& data) {
    auto found = values_.find(ValuePlace(KeyPathOf(key), name));
    if (found == values_.end()) {
        return QueryRegistryValue(key, name, maxBytes, type, data) ? Succeed()
                                                                   : Fail(LastPlatformError());
    }
    if (!found->second.present) {
        return Fail(PlatformError::NotFound);
    }
    if (found->second.data.size() > maxBytes) {
        return Fail(PlatformError::TooLong);
    }
    type = found->second.type;
    data = found->second.data;
    return Succeed();
}

bool DryRunRecorder::SetValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                              const std::vector<std::uint8_t>& data) {
    ValueState old;
    bool hadOld = CurrentValue(key, name, old);
    if (hadOld && old.type == type && old.data == data) {
        return Succeed(); // nothing changes
    }
    PlannedChange change;
    change.kind = ChangeKind::SetValue;
    change.key = L"HKEY_LOCAL_MACHINE\\" + KeyPathOf(key);
    change.name = name;
    change.hadOld = hadOld;
    if (hadOld) {
        change.oldText = ValueText(old.type, old.data);
    }
    change.newText = ValueText(type, data);
    dry_.changes.push_back(change);
    ValueState& now = values_[ValuePlace(KeyPathOf(key), name)];
    now.present = true;
    now.type = type;
    now.data = data;
    return Succeed();
}

bool DryRunRecorder::DeleteValue(RegistryKey key, const std::wstring& name) {
    ValueState old;
    if (!CurrentValue(key, name, old)) {
        return Fail(PlatformError::NotFound);
    }
    PlannedChange change;
    change.kind = ChangeKind::DeleteValue;
    change.key = L"HKEY_LOCAL_MACHINE\\" + KeyPathOf(key);
    change.name = name;
    change.hadOld = true;
    change.oldText = ValueText(old.type, old.data);
    dry_.changes.push_back(change);
    values_[ValuePlace(KeyPathOf(key), name)] = ValueState();
    return Succeed();
}

bool IsDryRunArgument(const std::wstring& argument) {
    std::wstring folded = ToAsciiUpper(argument);
    return folded == L"--DRY-RUN" || folded == L"/DRYRUN";
}

std::wstring DryRunText(const LogFile& log, const DryRun& dry) {
    std::wstring text;
    AppendLine(text, L"Dry run: nothing was changed.");
    for (const std::wstring& line : log.Lines()) {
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
