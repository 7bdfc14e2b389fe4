// The answer file C:\Windows\Panther\unattend.xml as a run uses it: its bytes read once, judged
// well-formed by the platform's XML parser, and scanned once by its XML structure for the tiles
// of its StartTiles sections, where those sections are cut out and where a new one goes (the first
// child of each Microsoft-Windows-Shell-Setup component of the oobeSystem pass). The new content is
// one buffer made from the old bytes, copied in ranges, and the new section; every byte outside
// the StartTiles sections stays as it was: the file's line ends, its byte-order mark or the lack
// of one, its last line with or without a line break, and its encoding (UTF-8, or UTF-16 in
// either byte order when the file begins with that mark).
#pragma once

#include "answer/answer_encoding.h"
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
    Good,          // read, well-formed, text, every StartTiles section closed
    Missing,       // nothing at the path
    Unreadable,    // it exists but could not be read
    NotWellFormed, // the platform's parser refuses it
    NotUtf8,       // without a UTF-16 mark, and not UTF-8 text
    NotUtf16,      // with a UTF-16 mark, and not UTF-16 text
    Unclosed,      // a StartTiles section that never ends (it would swallow the rest of the file)
};

struct AnswerFile {
    AnswerFileState state = AnswerFileState::Missing;
    std::wstring problem; // the log line that tells why the file cannot be used; empty when Good
    std::string bytes;    // the file as read (also when it is not usable but could be read)
    AnswerEncoding encoding = AnswerEncoding::Utf8;
    std::string utf16AsUtf8; // a UTF-16 file's content as UTF-8, which the scan read
    // What the scan found (see AnswerScan): the base-layout tiles, the regions of the old
    // overrides, the cuts and places (byte offsets into ScannedText) and, when read for the
    // report, every record.
    AnswerScan scan;
};

// The UTF-8 text the scan read: the bytes themselves, or a UTF-16 file's content as UTF-8.
const std::string& ScannedText(const AnswerFile& file);

// True when the reading refused the file before its layout is read: it could not be read or is
// not well-formed XML. (A file that is not text or holds an unclosed section is refused after its
// layout is read; the run stops then too, with nothing changed.)
bool RefusedBeforeBackup(const AnswerFile& file);

// Reads the file at path once and scans it. With forReport, the scan also gathers each section's
// base layout and every RegionalOverride (see AnswerScanner).
AnswerFile ReadAnswerFile(const std::wstring& path, bool forReport);

// The same for content held in memory (the new content a run wrote, for its report).
AnswerFile AnswerFileOfBytes(const std::string& bytes, bool forReport);

// The same for the new content NewAnswerFileBytes made of a Good file with a section that passed
// CheckNewSection: well-formed by construction, so the platform's parser is not run again (its
// own failure would otherwise stand for a file with no layouts). The scan reads the content as a
// later run reads it back.
AnswerFile AnswerFileOfNewBytes(const std::string& bytes, bool forReport);

// The new content of a Good file, in its own encoding: its old StartTiles sections cut out and
// section put in at each place the scan found. A line that a cut leaves holding only blanks goes
// with its line break. The section's lines are joined by the line end that the file uses at its
// place (the first line break after it, else the last before it, else CR LF), and a line that
// went on after the place goes on on a line of its own, so that a run on its own output gives the
// same bytes.
std::string NewAnswerFileBytes(const AnswerFile& file, const std::vector<std::wstring>& section);

// Checks the section that StartTilesSectionLines makes of overrides and NewAnswerFileBytes puts
// in: false, with problem set to the log line, when it would not be well-formed XML. The section is
// fixed tags around the layouts' and regions' values, each escaped, and its names have no prefix,
// so it is well-formed in any place exactly when every value holds only characters that XML text
// allows; that is what is checked, rather than parsing the section again. The rest of the new
// content is well-formed by construction: the file as read was, and each cut is a whole element
// the scan found.
bool CheckNewSection(const std::vector<RegionalOverride>& overrides, std::wstring& problem);

// Puts the new content in the answer file's place through changes: the bytes are checked to be
// well-formed XML first (a fault of the rewrite becomes a logged failure, never a broken answer
// file), then written next to the answer file, flushed and renamed over it. False, with problem set
// to the log line, when that did not happen; the answer file is then as it was.
bool ReplaceAnswerFile(ImageChanges& changes, const std::wstring& path, const std::string& bytes,
                       std::wstring& problem);
// The write of ReplaceAnswerFile alone, for content whose section passed CheckNewSection.
bool WriteCheckedAnswerFile(ImageChanges& changes, const std::wstring& path,
                            const std::string& bytes, std::wstring& problem);

// The log line that says an answer file is not well-formed XML, where and why.
std::wstring NotWellFormedProblem(const XmlVerdict& verdict);
