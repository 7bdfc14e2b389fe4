// Every change a mode's commit makes to the image goes through one ImageChanges, chosen once where
// the run starts: the run's own (RealImageChanges) makes it; a dry run's recorder makes none and
// records each one as the store would have made it. The commit is the same code either way, so
// what a dry run shows is what the commit does. What a commit reads after its own changes (does a
// file stand at this path now? what does this registry value hold now?) is asked here too, and the
// recorder answers as the image would after the changes it recorded.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImageChanges {
    virtual ~ImageChanges() = default;

    // Files, by their Windows paths.
    virtual bool Exists(const std::wstring& path) = 0;
    // The file's bytes as they are now; false when there is none or it cannot be read.
    virtual bool ReadFile(const std::wstring& path, std::string& bytes) = 0;
    // Puts bytes in the place of the file (see ReplaceFileWithBytes).
    virtual bool ReplaceFile(const std::wstring& path, const std::string& bytes) = 0;
    // The same for a copy of the file model, which takes model's security rather than the
    // replaced file's (see ReplaceFileWithBytesAsPrivateAs): the answer file's backup.
    virtual bool ReplaceFileAsPrivateAs(const std::wstring& path, const std::string& bytes,
                                        const std::wstring& model) = 0;
    virtual bool DeleteFile(const std::wstring& path) = 0;
    // Never replaces a file that exists (fails with AlreadyExists).
    virtual bool RenameNoReplace(const std::wstring& from, const std::wstring& to) = 0;

    // The layout report of the run, for a configured path (empty: none). Whether a report is to
    // be drawn at all, and where it goes, is the changes' choice: a dry run may draw its plan's
    // report to a file of its own.
    virtual bool WantsReport(const std::wstring& configuredPath) = 0;
    virtual bool WriteReport(const std::wstring& configuredPath, const std::wstring& page,
                             std::wstring& problem) = 0;
    // Whether warnings about the inputs are shown (a dry run shows them; a real run's log stays
    // as it is), and the place they are handed to.
    virtual bool ShowsWarnings() = 0;
    virtual void ShowWarnings(const std::vector<std::wstring>& lines) = 0;

    // The registry below HKEY_LOCAL_MACHINE, as the platform's calls of the same names.
    virtual bool OpenKey(const std::wstring& path, RegistryKey& key) = 0;
    virtual void CloseKey(RegistryKey key) = 0;
    virtual bool QueryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                            std::uint32_t& type, std::vector<std::uint8_t>& data) = 0;
    virtual bool SetValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                          const std::vector<std::uint8_t>& data) = 0;
    virtual bool DeleteValue(RegistryKey key, const std::wstring& name) = 0;
    // The registry work of the run is done (FinishRegistryWork).
    virtual bool SaveRegistry() = 0;

    // Why the last call that failed failed.
    virtual PlatformError LastError() = 0;
};

// The changes of a real run: each call made on the image at once.
ImageChanges& RealImageChanges();
