/*
 * Converts a run record to and from its text form, and reads a record from the image through
 * ImageChanges. RecordBytes writes a header line (the fixed first word and the escaped kind), then
 * one line per RecordLine with its keyword and fields joined by tabs. RecordOfBytes splits that
 * text back on line breaks and tabs, unescapes each part and refuses anything malformed.
 * ReadRecord sorts a path into absent, present or unreadable. FindPendingRecord builds on
 * ReadRecord to tell a mode whether to plan, finish its own stopped run, or refuse with a log
 * line.
 */
#include "app/run_record.h"

#include "platform/text.h"

const wchar_t* const PendingRecordName = L"Tilewright.pending";

namespace {

const char* const FirstWord = "Tilewright record";

// Escapes the UTF-8 bytes, not the wide characters. Only the four characters that would clash with
// the separators or with the escape itself are changed, so no raw tab or line break is left to
// split on. For example, a, tab, b, % becomes "a%09b%25".
std::string Escaped(const std::wstring& field) {
    std::string out;
    for (char c : Utf8FromWide(field)) {
        switch (c) {
        case '%':
            out += "%25";
            break;
        case '\t':
            out += "%09";
            break;
        case '\n':
            out += "%0A";
            break;
        case '\r':
            out += "%0D";
            break;
        default:
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool Unescaped(const std::string& text, std::wstring& field) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // A % needs two more characters after it. For "%4" at the end of the text, i + 2 equals
        // the size and the text is refused.
        if (i + 2 >= text.size()) {
            return false;
        }
        int high = HexDigit(text[i + 1]);
        int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Two hex digits in either letter case give one byte. For example, "%0A" gives 0 * 16 + 10
        // = 10, a line feed.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The collected bytes must be valid UTF-8 as a whole, or the field is refused.
    return WideFromUtf8(bytes.data(), bytes.size(), field);
}

// Always gives at least one part. Empty text gives one empty part, and adjacent or trailing
// separators give empty parts: "a,,b" split at ',' gives "a", "" and "b".
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::string RecordBytes(const RunRecord& record) {
    std::string bytes = std::string(FirstWord) + "\t" + Escaped(record.kind) + "\n";
    for (const RecordLine& line : record.lines) {
        bytes += Escaped(line.keyword);
        for (const std::wstring& field : line.fields) {
            bytes += "\t" + Escaped(field);
        }
        bytes += "\n";
    }
    return bytes;
}

bool RecordOfBytes(const std::string& bytes, RunRecord& record) {
    // Cleared first so nothing from an earlier record stays in the one being read.
    record = RunRecord();
    // A record is written whole, ending in a line break: anything else is not one of ours.
    if (bytes.empty() || bytes.back() != '\n') {
        return false;
    }
    // The final line break is dropped before splitting so that it adds no empty last line;
    // lines[0] always exists because SplitAt always gives at least one part.
    std::vector<std::string> lines = SplitAt(bytes.substr(0, bytes.size() - 1), '\n');
    std::vector<std::string> first = SplitAt(lines[0], '\t');
    // The first line must be exactly the first word and the kind, one tab apart; an extra tab on
    // that line gives three parts and is refused.
    if (first.size() != 2 || first[0] != FirstWord || !Unescaped(first[1], record.kind)) {
        return false;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A line without a tab becomes a keyword with no fields, and an empty line becomes a line
        // with an empty keyword.
        std::vector<std::string> parts = SplitAt(lines[i], '\t');
        RecordLine line;
        if (!Unescaped(parts[0], line.keyword)) {
            return false;
        }
        for (std::size_t p = 1; p < parts.size(); ++p) {
            std::wstring field;
            if (!Unescaped(parts[p], field)) {
                return false;
            }
            line.fields.push_back(field);
        }
        record.lines.push_back(line);
    }
    return true;
}

// Matches keywords exactly, letter case included, and stops at the first match. The pointer points
// into record's own lines.
const std::vector<std::wstring>* RecordFields(const RunRecord& record,
                                              const std::wstring& keyword) {
    for (const RecordLine& line : record.lines) {
        if (line.keyword == keyword) {
            return &line.fields;
        }
    }
    return nullptr;
}

std::wstring RecordField(const RunRecord& record, const std::wstring& keyword) {
    const std::vector<std::wstring>* fields = RecordFields(record, keyword);
    // A missing keyword and a keyword line with no fields both give the empty string, so a caller
    // cannot tell the two apart here.
    return fields == nullptr || fields->empty() ? std::wstring() : (*fields)[0];
}

std::wstring RecordProblemLine(const wchar_t* doing, const std::wstring& path, PlatformError error,
                               const wchar_t* consequence) {
    return std::wstring(doing) + L" the record " + path + L" failed (" + PlatformErrorText(error) +
           L"); " + consequence;
}

RecordState ReadRecord(ImageChanges& changes, const std::wstring& path, RunRecord& record) {
    if (!changes.Exists(path)) {
        return RecordState::Absent;
    }
    std::string bytes;
    // A failed read and bytes that are not a record both count as Unreadable; record may then hold
    // whatever RecordOfBytes had filled in before it stopped.
    if (!changes.ReadFile(path, bytes) || !RecordOfBytes(bytes, record)) {
        return RecordState::Unreadable;
    }
    return RecordState::Present;
}

PendingFound FindPendingRecord(ImageChanges& changes, const std::wstring& path,
                               const std::wstring& ownKind, RunRecord& record,
                               std::wstring& problem) {
    switch (ReadRecord(changes, path, record)) {
    case RecordState::Absent:
        return PendingFound::None;
    case RecordState::Unreadable:
        problem = L"The record " + path +
                  L" of a stopped run cannot be read; nothing was changed. Delete it, once no "
                  L"other run is servicing this image, to plan anew.";
        return PendingFound::Refused;
    case RecordState::Present:
        break;
    }
    // Only an exact match of the kind, letter case included, lets the mode finish the run; any
    // other readable record is refused below.
    if (record.kind == ownKind) {
        return PendingFound::Own;
    }
    // The message names the other mode without the "pending " prefix: the kind "pending HDIWRITE"
    // gives "A HDIWRITE run". A kind without the prefix is named whole.
    const std::wstring prefix = L"pending ";
    std::wstring mode = record.kind.compare(0, prefix.size(), prefix) == 0
                            ? record.kind.substr(prefix.size())
                            : record.kind;
    problem = L"A " + mode + L" run was stopped before it had finished (record " + path +
              L"); run it again to finish it first. Nothing was changed.";
    return PendingFound::Refused;
}
