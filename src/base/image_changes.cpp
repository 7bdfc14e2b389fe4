/*
 * Makes a real run's changes to the image. Each call goes straight to the platform function with
 * the same purpose, so the change happens the moment the commit asks for it. One instance serves
 * the whole program and is made on the first call to RealImageChanges. A report is written only
 * when a path is configured, and warnings are never shown.
 */
#include "base/image_changes.h"

#include "base/whole_file.h"
#include "platform/text.h"

namespace {

struct RealChanges : ImageChanges {
    bool Exists(const std::wstring& path) override { return PathExists(path); }
    bool ReadFile(const std::wstring& path, std::string& bytes) override {
        return ReadWholeFile(path, bytes);
    }
    bool ReplaceFile(const std::wstring& path, const std::string& bytes) override {
        return ReplaceFileWithBytes(path, bytes);
    }
    bool ReplaceFileAsPrivateAs(const std::wstring& path, const std::string& bytes,
                                const std::wstring& model) override {
        return ReplaceFileWithBytesAsPrivateAs(path, bytes, model);
    }
    bool DeleteFile(const std::wstring& path) override { return DeleteFileAt(path); }
    bool RenameNoReplace(const std::wstring& from, const std::wstring& to) override {
        return RenameFileNoReplace(from, to);
    }
    // A real run draws a report only where the configuration names a path; an empty path means
    // none.
    bool WantsReport(const std::wstring& configuredPath) override {
        return !configuredPath.empty();
    }
    bool WriteReport(const std::wstring& configuredPath, const std::wstring& page,
                     std::wstring& problem) override;
    // A real run shows no warnings, so ShowWarnings drops whatever lines it is handed.
    bool ShowsWarnings() override { return false; }
    void ShowWarnings(const std::vector<std::wstring>&) override {}
    bool OpenKey(const std::wstring& path, RegistryKey& key) override {
        return OpenRegistryKey(path, key);
    }
    void CloseKey(RegistryKey key) override { CloseRegistryKey(key); }
    bool QueryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                    std::uint32_t& type, std::vector<std::uint8_t>& data) override {
        return QueryRegistryValue(key, name, maxBytes, type, data);
    }
    bool SetValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) override {
        return SetRegistryValue(key, name, type, data);
    }
    bool DeleteValue(RegistryKey key, const std::wstring& name) override {
        return DeleteRegistryValue(key, name);
    }
    bool SaveRegistry() override { return FinishRegistryWork(); }
    PlatformError LastError() override { return LastPlatformError(); }
};

} // namespace

// Writes the page as UTF-8 in place of the file at the configured path; on failure, problem gets
// the platform's text for the last error and the result is false.
bool RealChanges::WriteReport(const std::wstring& configuredPath, const std::wstring& page,
                              std::wstring& problem) {
    if (!ReplaceFileWithBytes(configuredPath, Utf8FromWide(page))) {
        problem = PlatformErrorText(LastPlatformError());
        return false;
    }
    return true;
}

// A function-local static: made on the first call, and every caller gets the same object.
ImageChanges& RealImageChanges() {
    static RealChanges changes;
    return changes;
}
