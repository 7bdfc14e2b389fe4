// The answer file C:\Windows\Panther\unattend.xml as a run uses it: its bytes read once, judged
// well-formed by the platform's XML parser, and scanned once by its XML structure for the tiles
// of its StartTiles sections, where those sections are cut out and where a new one goes (the first
// child of each Microsoft-Windows-Shell-Setup component of the oobeSystem pass). The new content is
// built in memory from that one scan, checked, and written once in the answer file's place.
#pragma once

#include "answer/answer_scan.h"
#include "base/image_changes.h"
#include "base/regional_override.h"
#include "base/tile_layout.h"
#include "platform/platform.h"

#include <cstddef>
#include <string>
#include <vector>

extern const wchar_t* const AnswerFilePath;       // L"C:\\Windows\\Panther\\unattend.xml"
extern const wchar_t* const AnswerFileBackupPath; // L"C:\\Windows\\Panther\\unattend.save.xml"

// What the reading of the answer file found out about it.
enum class AnswerFileState {
    Good,          // read, well-formed, UTF-8 text, every StartTiles section closed
    Missing,       // nothing at the path
    Unreadable,    // it exists but could not be read
    NotWellFormed, // the platform's parser refuses it
    NotUtf8,       // a line that is not UTF-8 text
    Unclosed,      // a StartTiles section that never ends (it would swallow the rest of the file)
};

// The edits the scan asked for in one line of the file.
struct LineEdits {
    std::size_t line = 0; // counted from 0
    std::vector<AnswerEdit> edits;
};

struct AnswerFile {
    AnswerFileState state = AnswerFileState::Missing;
    std::wstring problem; // the log line that tells why the file cannot be used; empty when Good
    std::string bytes;    // the file as read (also when it is not usable but could be read)
    // What the scan found (see AnswerScan): the base-layout tiles, the regions of the old
    // overrides, the places for a new section and, when read for the report, every record.
    AnswerScan scan;
    std::vector<LineEdits> edits; // the lines that the cuts and insertions change, in file order
};

// True when the reading refused the file before its layout is read: it could not be read or is
// not well-formed XML. (A file that is not UTF-8 text or holds an unclosed section is found only
// while its lines are scanned; the run stops then too, with nothing changed.)
bool RefusedBeforeBackup(const AnswerFile& file);

// Reads the file at path once and scans it. With forReport, the scan also gathers each section's
// base layout and every RegionalOverride (see AnswerScanner).
AnswerFile ReadAnswerFile(const std::wstring& path, bool forReport);

// The same for content held in memory (the new content a run wrote, for its report).
AnswerFile AnswerFileOfBytes(const std::string& bytes, bool forReport);

// The new content of a Good file: its old StartTiles sections cut out and section put in at each
// place the scan found, every line ended by CR LF, one byte-order mark first.
std::string NewAnswerFileBytes(const AnswerFile& file, const std::vector<std::wstring>& section);

// Checks new content as ReplaceAnswerFile does before it writes: false, with problem set to the log
// line, when the bytes are not well-formed XML.
bool CheckNewAnswerFile(const std::string& bytes, std::wstring& problem);

// Puts the new content in the answer file's place through changes: the bytes are checked to be
// well-formed XML first (a fault of the rewrite becomes a logged failure, never a broken answer
// file), then written next to the answer file, flushed and renamed over it. False, with problem set
// to the log line, when that did not happen; the answer file is then as it was.
bool ReplaceAnswerFile(ImageChanges& changes, const std::wstring& path, const std::string& bytes,
                       std::wstring& problem);
// The write of ReplaceAnswerFile alone, for content checked already with CheckNewAnswerFile.
bool WriteCheckedAnswerFile(ImageChanges& changes, const std::wstring& path,
                            const std::string& bytes, std::wstring& problem);

// The log line that says an answer file is not well-formed XML, where and why.
std::wstring NotWellFormedProblem(const XmlVerdict& verdict);
