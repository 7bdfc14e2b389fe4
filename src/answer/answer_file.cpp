#include "answer/answer_file.h"

#include "answer/answer_edit.h"
#include "base/whole_file.h"
#include "platform/platform.h"
#include "platform/text.h"

const wchar_t* const AnswerFilePath = L"C:\\Windows\\Panther\\unattend.xml";
const wchar_t* const AnswerFileBackupPath = L"C:\\Windows\\Panther\\unattend.save.xml";

namespace {

const char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";
const wchar_t ByteOrderMark = 0xFEFF;

// Walks the lines of a file held in memory as a file opened in text mode is read: a line ends at
// LF and a CR directly before the LF is not part of it. The bytes after the last LF are one more
// line when there are any: a file that ends with its line break has no empty line after it.
struct LineCursor {
    const std::string& bytes;
    std::size_t at = 0;
};

LineCursor CursorOf(const std::string& bytes) {
    LineCursor cursor{bytes};
    // The file's byte-order mark is not part of its first line; the new content has its own.
    if (bytes.compare(0, 3, Utf8ByteOrderMark) == 0) {
        cursor.at = 3;
    }
    return cursor;
}

// The next line as the offset and length of its bytes, without its line break.
bool NextLine(LineCursor& cursor, std::size_t& start, std::size_t& length) {
    const std::string& bytes = cursor.bytes;
    if (cursor.at >= bytes.size()) {
        return false;
    }
    start = cursor.at;
    std::size_t newline = bytes.find('\n', start);
    if (newline == std::string::npos) {
        length = bytes.size() - start;
        cursor.at = bytes.size();
        return true;
    }
    length = newline - start;
    if (length > 0 && bytes[newline - 1] == '\r') {
        --length;
    }
    cursor.at = newline + 1;
    return true;
}

// The line decoded to wide text, without a leading U+FEFF on the first line; false when it is not
// UTF-8 text.
bool DecodeLine(const std::string& bytes, std::size_t start, std::size_t length, bool first,
                std::wstring& line) {
    if (!WideFromUtf8(bytes.data() + start, length, line)) {
        return false;
    }
    if (first && !line.empty() && line[0] == ByteOrderMark) {
        line.erase(0, 1);
    }
    return true;
}

void Refuse(AnswerFile& file, AnswerFileState state, const std::wstring& problem) {
    file.state = state;
    file.problem = problem;
}

// Scans every line once: the tiles and places go into file.scan, the edits of each line that has
// any into file.edits. Refuses a file with a line that is not UTF-8 text or a section never closed.
void ScanLines(AnswerFile& file, bool forReport) {
    AnswerScanner scanner(forReport);
    LineCursor cursor = CursorOf(file.bytes);
    AnswerLineEditor cuts; // follows the cuts only, to learn whether a section is left open
    std::vector<AnswerEdit> edits;
    std::vector<std::wstring> discarded;
    std::wstring line;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t number = 0;
    for (; NextLine(cursor, start, length); ++number) {
        if (!DecodeLine(file.bytes, start, length, number == 0, line)) {
            file.scan = scanner.Found();
            Refuse(file, AnswerFileState::NotUtf8,
                   L"The answer file is not UTF-8 text; it is left unchanged.");
            return;
        }
        edits.clear();
        scanner.ScanLine(line, edits);
        if (edits.empty()) {
            continue;
        }
        std::vector<AnswerEdit> cutEdits;
        for (const AnswerEdit& edit : edits) {
            if (edit.kind == AnswerEditKind::CutFrom || edit.kind == AnswerEditKind::CutTo) {
                cutEdits.push_back(edit);
            }
        }
        if (!cutEdits.empty()) {
            discarded.clear();
            EditAnswerLine(cuts, line, cutEdits, {}, discarded);
        }
        file.edits.push_back(LineEdits{number, edits});
    }
    file.scan = scanner.Found();
    // Without its end the section would swallow the rest of the file.
    if (cuts.inCut) {
        Refuse(file, AnswerFileState::Unclosed,
               L"The StartTiles section of the answer file is never closed; the answer file is "
               L"left unchanged.");
    }
}

void CheckAndScan(AnswerFile& file, bool forReport) {
    file.state = AnswerFileState::Good;
    XmlVerdict verdict = CheckXmlBytes(file.bytes);
    ScanLines(file, forReport);
    // A file that is not UTF-8 text is named as such: the parser's complaint about it would say
    // less.
    if (!verdict.wellFormed && file.state != AnswerFileState::NotUtf8) {
        Refuse(file, AnswerFileState::NotWellFormed, NotWellFormedProblem(verdict));
    }
}

} // namespace

std::wstring NotWellFormedProblem(const XmlVerdict& verdict) {
    return L"The answer file is not well-formed XML (line " + std::to_wstring(verdict.line) +
           L", column " + std::to_wstring(verdict.column) + L": " + verdict.reason +
           L"); it is left unchanged.";
}

bool RefusedBeforeBackup(const AnswerFile& file) {
    return file.state == AnswerFileState::Unreadable ||
           file.state == AnswerFileState::NotWellFormed;
}

AnswerFile ReadAnswerFile(const std::wstring& path, bool forReport) {
    AnswerFile file;
    if (!PathExists(path)) {
        Refuse(file, AnswerFileState::Missing, L"The answer file " + path + L" does not exist.");
        return file;
    }
    if (!ReadWholeFile(path, file.bytes)) {
        Refuse(file, AnswerFileState::Unreadable,
               L"Reading the answer file failed (" + PlatformErrorText(LastPlatformError()) +
                   L"); it is left unchanged.");
        return file;
    }
    CheckAndScan(file, forReport);
    return file;
}

AnswerFile AnswerFileOfBytes(const std::string& bytes, bool forReport) {
    AnswerFile file;
    file.bytes = bytes;
    CheckAndScan(file, forReport);
    return file;
}

std::string NewAnswerFileBytes(const AnswerFile& file, const std::vector<std::wstring>& section) {
    std::string out;
    out.reserve(file.bytes.size() + file.bytes.size() / 16 + 1024);
    out += Utf8ByteOrderMark;
    LineCursor cursor = CursorOf(file.bytes);
    AnswerLineEditor editor;
    std::vector<std::wstring> lines;
    std::wstring line;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t next = 0; // the next entry of file.edits
    for (std::size_t number = 0; NextLine(cursor, start, length); ++number) {
        if (next < file.edits.size() && file.edits[next].line == number) {
            DecodeLine(file.bytes, start, length, number == 0, line);
            lines.clear();
            EditAnswerLine(editor, line, file.edits[next].edits, section, lines);
            for (const std::wstring& written : lines) {
                out += Utf8FromWide(written);
                out += "\r\n";
            }
            ++next;
            continue;
        }
        // A line the edits do not touch is copied as it stands, unless it lies inside a cut.
        if (!editor.inCut) {
            out.append(file.bytes, start, length);
            out += "\r\n";
        }
    }
    return out;
}

bool CheckNewAnswerFile(const std::string& bytes, std::wstring& problem) {
    XmlVerdict verdict = CheckXmlBytes(bytes);
    if (!verdict.wellFormed) {
        problem = L"The new answer file would not be well-formed XML (line " +
                  std::to_wstring(verdict.line) + L", column " + std::to_wstring(verdict.column) +
                  L": " + verdict.reason + L"); the answer file is left unchanged.";
        return false;
    }
    return true;
}

bool ReplaceAnswerFile(ImageChanges& changes, const std::wstring& path, const std::string& bytes,
                       std::wstring& problem) {
    return CheckNewAnswerFile(bytes, problem) &&
           WriteCheckedAnswerFile(changes, path, bytes, problem);
}

bool WriteCheckedAnswerFile(ImageChanges& changes, const std::wstring& path,
                            const std::string& bytes, std::wstring& problem) {
    if (!changes.ReplaceFile(path, bytes)) {
        problem = L"Replacing the answer file failed (" + PlatformErrorText(changes.LastError()) +
                  L"); the answer file is left unchanged.";
        return false;
    }
    return true;
}
