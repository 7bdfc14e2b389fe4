// A dry run: the mode reads, checks, plans and commits as the real run does, but its commit goes
// to a recorder that changes nothing. The recorder answers every question the commit asks as the
// image would after the changes recorded so far, and what it recorded is shown on standard output.
#pragma once

#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/planned_change.h"

#include <map>
#include <string>
#include <vector>

struct DryRun {
    // Where the default mode's plan is drawn as a layout report; empty: nowhere.
    std::wstring reportPath;

    // What the run would do, in the order the real run would do it.
    std::vector<std::wstring> warnings; // each line begins "Warning:"
    std::string answerDiff;             // the answer file's change as a unified diff (UTF-8)
    PlannedChanges changes;             // registry values and renames, in the run's order
    std::vector<std::wstring> notes;    // what the dry run itself wrote (the plan's report)
};

// The changes of a dry run: none is made, each is recorded in dry.
class DryRunRecorder : public ImageChanges {
  public:
    explicit DryRunRecorder(DryRun& dry) : dry_(dry) {}

    bool Exists(const std::wstring& path) override;
    bool ReadFile(const std::wstring& path, std::string& bytes) override;
    bool ReplaceFile(const std::wstring& path, const std::string& bytes) override;
    bool ReplaceFileAsPrivateAs(const std::wstring& path, const std::string& bytes,
                                const std::wstring&) override {
        return ReplaceFile(path, bytes);
    }
    bool DeleteFile(const std::wstring& path) override;
    bool RenameNoReplace(const std::wstring& from, const std::wstring& to) override;
    bool WantsReport(const std::wstring& configuredPath) override;
    bool WriteReport(const std::wstring& configuredPath, const std::wstring& page,
                     std::wstring& problem) override;
    bool ShowsWarnings() override { return true; }
    void ShowWarnings(const std::vector<std::wstring>& lines) override { dry_.warnings = lines; }
    bool OpenKey(const std::wstring& path, RegistryKey& key) override;
    void CloseKey(RegistryKey key) override;
    bool QueryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                    std::uint32_t& type, std::vector<std::uint8_t>& data) override;
    bool SetValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) override;
    bool DeleteValue(RegistryKey key, const std::wstring& name) override;
    bool SaveRegistry() override { return Succeed(); }
    PlatformError LastError() override { return error_; }

  private:
    // A file as the recorded changes left it.
    struct FileState {
        bool present = false;
        std::string bytes; // when written by the run
        std::wstring from; // when renamed: the path whose bytes it holds; empty: written
    };
    // A registry value as the recorded changes left it.
    struct ValueState {
        bool present = false;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };

    bool Succeed();
    bool Fail(PlatformError error);
    const FileState* RecordedFile(const std::wstring& path) const;
    // The value now: false when it is not there (or the key is unknown).
    bool CurrentValue(RegistryKey key, const std::wstring& name, ValueState& value);
    std::wstring KeyPathOf(RegistryKey key) const;

    DryRun& dry_;
    PlatformError error_ = PlatformError::None;
    std::map<std::wstring, FileState> files_;    // by path, upper-cased
    std::map<std::wstring, ValueState> values_;  // by key path and value name, upper-cased
    std::map<std::intptr_t, std::wstring> keys_; // the path of each open key
};

// True when an argument (one whole argument, letter case ignored) asks for a dry run: --dry-run or
// /dryrun.
bool IsDryRunArgument(const std::wstring& argument);

// The text a dry run shows: "Dry run: nothing was changed.", the log lines the real run would write
// (without timestamps), the warnings, then the changes. Lines end in "\n".
std::wstring DryRunText(const LogFile& log, const DryRun& dry);

// True when a Windows path lies outside the image a run services (not on drive C:), so that a dry
// run may write there.
bool LiesOutsideImage(const std::wstring& path);
