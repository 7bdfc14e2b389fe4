// The record a run keeps in the image's state folder (C:\ProgramData\Tilewright\, beside the
// image's lock) so that its outcome never depends on where it stopped: "Tilewright.pending", what a
// commit is about to do, written (flushed, whole or not at all) before its first change and
// deleted after its last; a run that finds it finishes that commit instead of planning again from
// an image that is half changed. (That an image is finished, the default mode reads from the
// answer file's own StartTiles section, which says what it was made from.)
// A record is a few lines of UTF-8 text: the first names the record, each other line holds a
// keyword and its fields, separated by tabs (a tab, a line break or "%" in a field is written as
// "%09", "%0A", "%0D", "%25").
#pragma once

#include "base/image_changes.h"

#include <string>
#include <vector>

extern const wchar_t* const PendingRecordName; // L"Tilewright.pending"

struct RecordLine {
    std::wstring keyword;
    std::vector<std::wstring> fields;
};

struct RunRecord {
    std::wstring kind; // what the record is about, e.g. L"pending default mode"
    std::vector<RecordLine> lines;
};

// The record's bytes as written.
std::string RecordBytes(const RunRecord& record);
// False when bytes are not a record of this program.
bool RecordOfBytes(const std::string& bytes, RunRecord& record);

// The fields of the first line of keyword; nullptr when there is none.
const std::vector<std::wstring>* RecordFields(const RunRecord& record, const std::wstring& keyword);
// The first field of the first line of keyword, or the empty string.
std::wstring RecordField(const RunRecord& record, const std::wstring& keyword);

// The log line of a record that could not be written or deleted: "<doing> the record <path>
// failed (<reason>); <consequence>", doing being L"Writing" or L"Deleting".
std::wstring RecordProblemLine(const wchar_t* doing, const std::wstring& path, PlatformError error,
                               const wchar_t* consequence);

enum class RecordState {
    Absent,    // no record at the path
    Present,   // read into the record
    Unreadable // a file stands there but it cannot be read, or is no record of this program
};
RecordState ReadRecord(ImageChanges& changes, const std::wstring& path, RunRecord& record);

// What a mode finds of a stopped run before it plans.
enum class PendingFound {
    None,   // no record: the mode plans as usual
    Own,    // a record of this mode's run: the mode finishes it
    Refused // a record it cannot use, or another mode's: problem holds the log line
};
// Looks for the pending record at path; ownKind is the kind this mode writes.
PendingFound FindPendingRecord(ImageChanges& changes, const std::wstring& path,
                               const std::wstring& ownKind, RunRecord& record,
                               std::wstring& problem);
