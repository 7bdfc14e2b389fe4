// One store of the stand-in registry, as registry.cpp uses it: a .reg file standing for all of
// HKEY_LOCAL_MACHINE (reg_file_store.cpp) or a regf hive standing for HKEY_LOCAL_MACHINE\SOFTWARE
// (hive_file_store.cpp), each its own implementation of this table of operations, chosen once when
// the file is opened. Keys are named by their full path folded with ToAsciiUpper
// (L"HKEY_LOCAL_MACHINE\\SOFTWARE\\..."), values by their names with letter case ignored. Changes
// are made in memory and reach the file only when it is saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KeyStore {
    virtual ~KeyStore() = default;

    // Whether the key exists.
    virtual bool HasKey(const std::wstring& folded) = 0;
    // The name of the key's subkey at index, in the store's order; NotFound past the last.
    virtual bool SubKey(const std::wstring& folded, std::uint32_t index, std::wstring& name) = 0;
    // A value of any type; fails with NotFound when it is missing and TooLong when it holds more
    // than maxBytes bytes.
    virtual bool Query(const std::wstring& folded, const std::wstring& name, std::size_t maxBytes,
                       std::uint32_t& type, std::vector<std::uint8_t>& data) = 0;
    // True when the value holds exactly type and data: setting it would change nothing.
    virtual bool Holds(const std::wstring& folded, const std::wstring& name, std::uint32_t type,
                       const std::vector<std::uint8_t>& data) = 0;
    // Sets the value (an existing one keeps the spelling of its name).
    virtual bool Set(const std::wstring& folded, const std::wstring& name, std::uint32_t type,
                     const std::vector<std::uint8_t>& data) = 0;
    // Deletes the value; NotFound when it is not there.
    virtual bool Delete(const std::wstring& folded, const std::wstring& name) = 0;
    // Writes the store to the host file, whole and atomically. False, with the file untouched,
    // when it cannot.
    virtual bool Save(const std::string& hostPath) = 0;
};

// What opening a store file gave.
struct StoreOpening {
    std::unique_ptr<KeyStore> store; // null when the file cannot be used
    bool readFailed = false;         // the file could not be read (the reason recorded): the
                                     // next call tries again
    std::wstring unreadable;         // the file was read but cannot be used: the log line
};

// What every log line about a store that cannot be used says after its reason.
extern const wchar_t* const StoreLeftAsItIs; // L": it is left as it is and nothing is changed; "

// The folded path of HKEY_LOCAL_MACHINE, the root of every key path.
extern const wchar_t* const FoldedMachineRoot; // L"HKEY_LOCAL_MACHINE"
