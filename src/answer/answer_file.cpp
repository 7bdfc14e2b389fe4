#include "answer/answer_file.h"

#include "base/whole_file.h"
#include "platform/platform.h"
#include "platform/text.h"

#include <algorithm>
#include <type_traits>

const wchar_t* const AnswerFilePath = L"C:\\Windows\\Panther\\unattend.xml";
const wchar_t* const AnswerFileBackupPath = L"C:\\Windows\\Panther\\unattend.save.xml";

namespace {

bool IsLineBlank(char c) {
    return c == ' ' || c == '\t';
}

void Refuse(AnswerFile& file, AnswerFileState state, const std::wstring& problem) {
    file.state = state;
    file.problem = problem;
}

// Judges the bytes with the platform's parser (unless judge is false), makes the text the scan
// reads (a UTF-16 file's content as UTF-8) and scans it once.
void CheckAndScan(AnswerFile& file, bool forReport, bool judge) {
    file.state = AnswerFileState::Good;
    file.encoding = EncodingOfBytes(file.bytes);
    // A file that is not text is named as such: the parser's complaint about it would say less.
    if (file.encoding == AnswerEncoding::Utf8) {
        if (!IsUtf8Text(file.bytes)) {
            Refuse(file, AnswerFileState::NotUtf8,
                   L"The answer file is not UTF-8 text; it is left unchanged.");
            return;
        }
    } else if (!Utf8OfUtf16(file.bytes, file.encoding, file.utf16AsUtf8)) {
        file.utf16AsUtf8.clear();
        Refuse(file, AnswerFileState::NotUtf16,
               L"The answer file begins with a UTF-16 byte-order mark but is not UTF-16 text; it "
               L"is left unchanged.");
        return;
    }
    if (judge) {
        XmlVerdict verdict = CheckXmlBytes(file.bytes);
        if (!verdict.wellFormed) {
            Refuse(file, AnswerFileState::NotWellFormed, NotWellFormedProblem(verdict));
            return;
        }
    }
    file.scan = ScanAnswerText(ScannedText(file), forReport);
    if (file.scan.unclosed) {
        Refuse(file, AnswerFileState::Unclosed,
               L"The StartTiles section of the answer file is never closed; the answer file is "
               L"left unchanged.");
    }
}

// The byte range a cut removes: the element, and when the line it stands on holds nothing else
// but blanks, that whole line with its line break.
AnswerCut LineOfCut(const std::string& text, AnswerCut cut) {
    std::size_t from = cut.from;
    while (from > 0 && IsLineBlank(text[from - 1])) {
        --from;
    }
    if (from > 0 && text[from - 1] != '\n') {
        return cut;
    }
    std::size_t to = cut.to;
    while (to < text.size() && IsLineBlank(text[to])) {
        ++to;
    }
    if (to + 1 < text.size() && text[to] == '\r' && text[to + 1] == '\n') {
        return AnswerCut{from, to + 2};
    }
    if (to < text.size() && text[to] == '\n') {
        return AnswerCut{from, to + 1};
    }
    // The last line of the file, without a line break: it keeps the one before it.
    return to == text.size() ? AnswerCut{from, to} : cut;
}

// The ranges the new content leaves out: cuts next to each other on one line, with only blanks
// between them, make one; each is widened to its line when that line is left empty.
std::vector<AnswerCut> RangesLeftOut(const std::string& text, const std::vector<AnswerCut>& cuts) {
    std::vector<AnswerCut> joined;
    for (const AnswerCut& cut : cuts) {
        if (!joined.empty()) {
            std::size_t gap = joined.back().to;
            while (gap < cut.from && IsLineBlank(text[gap])) {
                ++gap;
            }
            if (gap == cut.from) {
                joined.back().to = cut.to;
                continue;
            }
        }
        joined.push_back(cut);
    }
    for (AnswerCut& cut : joined) {
        cut = LineOfCut(text, cut);
    }
    return joined;
}

// The first offset at or after at that no range leaves out.
std::size_t KeptFrom(const std::vector<AnswerCut>& ranges, std::size_t at) {
    for (const AnswerCut& range : ranges) {
        if (range.from <= at && at < range.to) {
            at = range.to;
        }
    }
    return at;
}

// The line end the file uses at a place: the first kept line break after it, else the last one
// before it, else CR LF (Windows' own, for a file on one line).
std::string LineEndAt(const std::string& text, const std::vector<AnswerCut>& ranges,
                      std::size_t at) {
    std::size_t newline = text.find('\n', at);
    while (newline != std::string::npos && KeptFrom(ranges, newline) != newline) {
        newline = text.find('\n', KeptFrom(ranges, newline));
    }
    if (newline == std::string::npos && at > 0) {
        newline = text.rfind('\n', at - 1);
    }
    if (newline == std::string::npos) {
        return "\r\n";
    }
    return newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

bool StartsWithLineBreak(const std::string& text, std::size_t at) {
    return at < text.size() && (text[at] == '\n' || text.compare(at, 2, "\r\n") == 0);
}

// What goes in at a place: the section's lines, each after a line end; the end tag of a
// self-closing component on a line of its own; a line break before what followed on the line.
void AppendSection(std::string& out, const std::string& text, const std::vector<AnswerCut>& ranges,
                   const AnswerPlace& place, const std::vector<std::string>& lines) {
    const std::string lineEnd = LineEndAt(text, ranges, place.at);
    if (place.selfClosing) {
        out += '>';
    }
    for (const std::string& line : lines) {
        out += lineEnd;
        out += line;
    }
    if (place.selfClosing) {
        out += lineEnd;
        out += place.indent;
        out += place.endTag;
    }
    std::size_t next = KeptFrom(ranges, place.selfClosing ? place.at + 2 : place.at);
    if (!StartsWithLineBreak(text, next) && next < text.size()) {
        out += lineEnd;
    }
}

// The new content as UTF-8: the kept ranges of text copied as they stand, the section put in.
std::string NewText(const std::string& text, const AnswerScan& scan,
                    const std::vector<std::string>& lines, std::size_t sectionBytes) {
    const std::vector<AnswerCut> ranges = RangesLeftOut(text, scan.cuts);
    std::string out;
    out.reserve(text.size() + scan.placesAt.size() * (sectionBytes + 256));
    std::size_t at = 0;    // the first byte of text not yet copied or left out
    std::size_t range = 0; // the next range to leave out
    std::size_t place = 0; // the next place
    while (true) {
        // (Offsets never go back; the guards keep them so on any scan.)
        std::size_t cutFrom = range < ranges.size() ? ranges[range].from : text.size();
        cutFrom = cutFrom < at ? at : cutFrom;
        // Without lines to put in, a place changes nothing: the file is only cut.
        std::size_t placeAt = !lines.empty() && place < scan.placesAt.size()
                                  ? scan.placesAt[place].at
                                  : std::string::npos;
        placeAt = placeAt < at ? at : placeAt;
        if (placeAt != std::string::npos && placeAt <= cutFrom) {
            out.append(text, at, placeAt - at);
            AppendSection(out, text, ranges, scan.placesAt[place], lines);
            at = scan.placesAt[place].selfClosing ? placeAt + 2 : placeAt;
            ++place;
            continue;
        }
        out.append(text, at, cutFrom - at);
        if (range >= ranges.size()) {
            break;
        }
        at = ranges[range].to < at ? at : ranges[range].to;
        ++range;
    }
    return out;
}

} // namespace

const std::string& ScannedText(const AnswerFile& file) {
    return file.encoding == AnswerEncoding::Utf8 ? file.bytes : file.utf16AsUtf8;
}

std::wstring NotWellFormedProblem(const XmlVerdict& verdict) {
    if (!verdict.judged) {
        return L"The answer file could not be checked as XML (" + verdict.reason +
               L"); it is left unchanged.";
    }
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
    CheckAndScan(file, forReport, true);
    return file;
}

AnswerFile AnswerFileOfBytes(const std::string& bytes, bool forReport) {
    AnswerFile file;
    file.bytes = bytes;
    CheckAndScan(file, forReport, true);
    return file;
}

AnswerFile AnswerFileOfNewBytes(const std::string& bytes, bool forReport) {
    AnswerFile file;
    file.bytes = bytes;
    CheckAndScan(file, forReport, false);
    return file;
}

std::string NewAnswerFileBytes(const AnswerFile& file, const std::vector<std::wstring>& section) {
    std::vector<std::string> lines;
    lines.reserve(section.size());
    std::size_t sectionBytes = 0;
    for (const std::wstring& line : section) {
        lines.push_back(Utf8FromWide(line));
        sectionBytes += lines.back().size() + 2;
    }
    std::string text = NewText(ScannedText(file), file.scan, lines, sectionBytes);
    if (file.encoding == AnswerEncoding::Utf8) {
        return text;
    }
    return Utf16OfUtf8(text, file.encoding);
}

namespace {

// Finds the first character of value that XML text cannot hold: false when there is none. An
// unpaired surrogate is not one: the section's encoding writes it as U+FFFD, as Windows does.
bool FindCharacterXmlCannotHold(const std::wstring& value, char32_t& found) {
    for (wchar_t c : value) {
        const auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
        if ((code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) || code == 0xFFFE ||
            code == 0xFFFF) {
            found = code;
            return true;
        }
    }
    return false;
}

std::wstring CodePointName(char32_t code) {
    static const wchar_t Hex[] = L"0123456789ABCDEF";
    std::wstring name = L"U+";
    for (int shift = 12; shift >= 0; shift -= 4) {
        name += Hex[(code >> shift) & 0xF];
    }
    return name;
}

} // namespace

bool CheckNewSection(const std::vector<RegionalOverride>& overrides, std::wstring& problem) {
    char32_t bad = 0;
    auto refused = [&bad](const std::wstring& value) {
        return FindCharacterXmlCannotHold(value, bad);
    };
    for (const RegionalOverride& record : overrides) {
        if (std::any_of(record.regions.begin(), record.regions.end(), refused) ||
            std::any_of(record.layout.slots.begin(), record.layout.slots.end(), refused)) {
            problem = L"The new StartTiles section would not be well-formed XML (a value holds the "
                      L"character " +
                      CodePointName(bad) +
                      L", which XML text cannot hold); the answer file is left unchanged.";
            return false;
        }
    }
    return true;
}

bool ReplaceAnswerFile(ImageChanges& changes, const std::wstring& path, const std::string& bytes,
                       std::wstring& problem) {
    XmlVerdict verdict = CheckXmlBytes(bytes);
    if (!verdict.wellFormed && !verdict.judged) {
        problem = L"The new answer file could not be checked as XML (" + verdict.reason +
                  L"); the answer file is left unchanged.";
        return false;
    }
    if (!verdict.wellFormed) {
        problem = L"The new answer file would not be well-formed XML (line " +
                  std::to_wstring(verdict.line) + L", column " + std::to_wstring(verdict.column) +
                  L": " + verdict.reason + L"); the answer file is left unchanged.";
        return false;
    }
    return WriteCheckedAnswerFile(changes, path, bytes, problem);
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
