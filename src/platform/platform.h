// The services of the operating system that Tilewright calls: files and folders, private-profile
// reading, directory search, the registry below HKEY_LOCAL_MACHINE, time and the user-interface
// language. One header of plain functions; win32/ implements it with the real Windows calls,
// posix/ with the stand-in layer (an image folder for drive C: and a .reg file or a regf hive for
// the registry).
//
// Paths are Windows paths ("C:\Windows\Panther\unattend.xml") on both builds. Every function
// that fails records why; LastPlatformError() tells, until the next failing call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PlatformError {
    None,
    NotFound,      // no file, folder, key or value of that name
    AlreadyExists, // the target of a create-new or a rename exists
    AccessDenied,  // rights missing, or the file is read-only
    InUse,         // another handle keeps the file from being changed
    DiskFull,      // no space left on the volume
    BadFormat,     // data that cannot be understood (for instance an unparsable registry file)
    TooLong,       // a path or name that does not fit its buffer
    NotReadBack,   // a registry hive just written did not read back as it was meant (stand-in)
    Other,
    // Given only by the stand-in layer, which keeps every path of drive C: inside the image:
    LeadsOutside, // the path, or a link on it, leads out of the image folder
    IsLink,       // the name is a symbolic link where a file itself must be written or renamed
    ExtraName,    // the file to append to has more than one name (a hard link)
    // What the file system keeps about a file besides its bytes (its security descriptor,
    // attributes, creation time, named streams or extended attributes) could not all be given to
    // the new file that was to take its place; the file was left as it was. The text names what.
    MetadataNotKept,
    // A replacement was cut off half-way and the old file could not be put back under its name;
    // the text names where it lies (Windows only).
    OldFileSetAside,
};

PlatformError LastPlatformError();
// A short English description, e.g. L"the file is in use", for log lines. For the errors whose
// text names a file's detail (MetadataNotKept, OldFileSetAside) the detail of the last failure.
std::wstring PlatformErrorText(PlatformError error);

// ---------------------------------------------------------------------------------------------
// The program and its surroundings

// Full path of the program's executable, e.g. L"C:\\Tools\\Tilewright.exe".
std::wstring ProgramFilePath();

struct LocalDateTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};
// The current time in UTC converted to local time with the current time-zone settings.
LocalDateTime CurrentLocalTime();

// The user's default user-interface language as a Windows LANGID.
std::uint16_t UserDefaultUiLanguage();

// Writes text (lines ended by "\n") for the person who started the program: on the host to the
// standard output as UTF-8; on Windows, where the program has no console of its own, to the
// standard output its parent handed it or else to the console of its parent, if any. Nothing is
// reported when there is nowhere to write.
void WriteStandardOutput(const std::wstring& text);
// The same on the standard error.
void WriteStandardError(const std::wstring& text);

// ---------------------------------------------------------------------------------------------
// Private-profile reading (GetPrivateProfileStringW with an empty default and a 260-character
// buffer): the value of key in section of the INI file, at most 259 characters, or the empty
// string when the file, the section or the key is missing.
std::wstring ReadProfileString(const std::wstring& iniPath, const std::wstring& section,
                               const std::wstring& key);

// ---------------------------------------------------------------------------------------------
// Directory search

// True when a file or a folder exists at exactly this path (no wildcard).
bool PathExists(const std::wstring& path);
// True when a folder exists at this path.
bool IsFolder(const std::wstring& path);
// The names (without folder) of the entries that match a pattern such as L"C:\\Tiles\\*.ini",
// folders included, in ascending order of their names compared ignoring ASCII case. A pattern
// whose folder cannot be read gives an empty list.
std::vector<std::wstring> ListMatchingNames(const std::wstring& pattern);

// Creates a folder with all missing parents (fails when it exists already).
bool CreateFolderTree(const std::wstring& path);

// ---------------------------------------------------------------------------------------------
// Files

struct FileHandle {
    std::intptr_t raw = -1;
};

enum class FileMode {
    ReadExisting,     // read; the file must exist
    AppendOrCreate,   // write at the end; created empty when missing
    CreateOrTruncate, // write; created when missing, emptied when present
};

// Every open shares reading and writing with other handles.
bool OpenFile(const std::wstring& path, FileMode mode, FileHandle& file);
// Reads up to size bytes; got is 0 at the end of the file.
bool ReadFromFile(FileHandle file, void* buffer, std::size_t size, std::size_t& got);
// Writes all size bytes or fails.
bool WriteToFile(FileHandle file, const void* data, std::size_t size);
bool GetFileSize64(FileHandle file, std::uint64_t& size);
// Closes the handle; false when the close itself reported an error (data may be lost).
bool CloseFile(FileHandle file);

// What became of an append.
enum class AppendResult {
    Appended,  // all of the bytes are at the end of the file
    NotOpened, // the file could not be opened (the error says why); nothing was written
    NotWritten // the file was opened but the bytes were not all written
};
// Appends data to the end of the file at path, created empty when missing, as the log writes each
// line: the file is opened, written and closed each time. (The stand-in writes a later line
// through the descriptor its first line opened the file with, as an open of its own would reach
// the same file: nothing is looked up again.)
AppendResult AppendToFile(const std::wstring& path, const void* data, std::size_t size);

// Puts bytes in the place of target so that target is at every moment either its old content or
// the new one: a new file is written next to target on its own volume, checked to hold exactly
// bytes, flushed, then takes the name (a link of that name is replaced, never written through).
// The new file keeps what the file system keeps about the old one: its owner and mode, and on
// NTFS its security descriptor, attributes, creation time and named streams (on the host every
// extended attribute, as ntfs-3g shows these); on Windows through ReplaceFileW. Fails, leaving
// target untouched, when target is read-only (by its mode or its NTFS attribute) or a folder, when
// any of that cannot be kept (MetadataNotKept), or when any step fails; nothing of the attempt is
// left behind. A target that does not exist is created with what its folder gives.
bool ReplaceFileWithBytes(const std::wstring& target, const std::string& bytes);
// The same for a copy of another file of the image, model, that holds the same secrets (the
// answer file's backup): the new file takes model's owner, mode, security descriptor and
// attributes rather than the replaced file's or its folder's, so that the copy is as private as
// model. Fails with MetadataNotKept when model's cannot be read or given.
bool ReplaceFileWithBytesAsPrivateAs(const std::wstring& target, const std::string& bytes,
                                     const std::wstring& model);
bool DeleteFileAt(const std::wstring& path);
// Renames a file; never replaces an existing target (fails with AlreadyExists).
bool RenameFileNoReplace(const std::wstring& from, const std::wstring& to);

// ---------------------------------------------------------------------------------------------
// XML well-formedness, as the platform's own XML parser judges it (XmlLite on Windows, expat
// elsewhere). A file that begins with a UTF-16 byte-order mark (either byte order) is read as
// UTF-16, any other as UTF-8, whatever its declaration says; a document type declaration is
// refused, and no entity is ever expanded.

struct XmlVerdict {
    bool wellFormed = false;
    std::uint64_t line = 0;   // where the parser found the fault, counted from 1
    std::uint64_t column = 0; // counted from 1
    std::wstring reason;      // e.g. L"mismatched tag"
    // False when the parser itself failed (it could not be started, or stopped for a reason of its
    // own): the bytes were not judged, and reason says what failed.
    bool judged = true;
};

// The parser's verdict on the bytes of a file held in memory.
XmlVerdict CheckXmlBytes(const std::string& bytes);

// ---------------------------------------------------------------------------------------------
// Registry below HKEY_LOCAL_MACHINE, 64-bit view, keys opened with full access.

struct RegistryKey {
    std::intptr_t raw = -1;
};

// Value types, with the numbers Windows gives them.
constexpr std::uint32_t RegistryTypeNone = 0;
constexpr std::uint32_t RegistryTypeString = 1;       // REG_SZ
constexpr std::uint32_t RegistryTypeExpandString = 2; // REG_EXPAND_SZ
constexpr std::uint32_t RegistryTypeBinary = 3;       // REG_BINARY
constexpr std::uint32_t RegistryTypeDword = 4;        // REG_DWORD
constexpr std::uint32_t RegistryTypeMultiString = 7;  // REG_MULTI_SZ
constexpr std::uint32_t RegistryTypeQword = 11;       // REG_QWORD

// Opens an existing key, e.g. L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\".
// A trailing backslash is allowed. Keys are never created.
bool OpenRegistryKey(const std::wstring& path, RegistryKey& key);
void CloseRegistryKey(RegistryKey key);
// Reads a value of any type; string data is UTF-16LE bytes as Windows stores it. Fails when the
// value is missing or holds more than maxBytes bytes.
bool QueryRegistryValue(RegistryKey key, const std::wstring& name, std::size_t maxBytes,
                        std::uint32_t& type, std::vector<std::uint8_t>& data);
bool SetRegistryValue(RegistryKey key, const std::wstring& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data);
// Deleting a value that does not exist fails with NotFound.
bool DeleteRegistryValue(RegistryKey key, const std::wstring& name);
// The name of the subkey at index (0, 1, 2 ...); false when there is none (LastPlatformError()
// NotFound) or when it cannot be read (another error).
bool EnumRegistrySubKey(RegistryKey key, std::uint32_t index, std::wstring& name);

// The registry work of the run is done: the changes made since the last call are kept for good.
// The stand-in layer holds changes in memory and writes them to its store file here, once and
// atomically; Windows has them in the registry from each call and is asked to flush them to disk.
// False, with the reason, when they could not be kept: the store is then as it was before them.
bool FinishRegistryWork();

// Reads the registry store now, as the first registry call would, and tells whether it can be
// used. False, with problem set to one line for the log that names the store, says why it cannot
// be used and what to do, when the store exists but cannot be read: a .reg file that does not
// parse, a damaged hive (cut short, a wrong base-block checksum, unequal sequence numbers, hive
// bins that do not follow each other, or one that libhivex refuses), or a file that cannot be
// opened. A store file that does not exist is an empty registry and passes; so does a store
// without SVDEn. After a false result every registry call fails and the store is never written.
// On Windows always true, problem empty. Every mode checks the store before anything else.
bool CheckRegistryStore(std::wstring& problem);

// ---------------------------------------------------------------------------------------------
// One run per image: an exclusive lock on a file that lasts as long as the process.

// The id of the running process.
std::uint32_t CurrentProcessId();

enum class FileLockState {
    Taken,       // this process holds the lock until it ends; the file holds holder
    HeldByOther, // another process holds it; heldBy has the bytes that process wrote into it
    NotTaken,    // the file could not be created or opened for writing; LastPlatformError() tells
};
// Takes the exclusive lock of the file at path (created when missing) without waiting for it:
// flock() on the host, LockFileEx() on Windows. The lock is held until the process ends,
// however it ends: the system drops it with the process, so a killed run never blocks the next.
// Once the lock is taken the file's bytes become holder, so that a run that finds the lock held
// can name who holds it. A process holds one such lock: a lock it held before is let go first.
FileLockState TakeFileLock(const std::wstring& path, const std::string& holder,
                           std::string& heldBy);
// Empties the file of the lock this process holds (the lock itself stays until the process ends),
// so that a lock file left behind names nobody. Nothing happens when no lock is held.
void EmptyHeldLockFile();
