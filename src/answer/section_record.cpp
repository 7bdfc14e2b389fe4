/*
 * Writes and reads the record comment that a StartTiles section carries, and digests the layouts
 * the sections hold. WithSectionRecord puts the record line into a section's lines, and
 * RecordOfComment reads a record back only from a comment of exactly that shape.
 * WrittenLayoutsDigest hashes what a scan made with readOverrides found. SectionRecordOf accepts a
 * file only when each of its sections holds exactly one record and all of them agree.
 */
#include "answer/section_record.h"

#include "base/sha256.h"
#include "platform/text.h"

namespace {

const char* const RecordStart = "Tilewright made this section from inputs ";
const char* const RecordMiddle = ", layouts ";
// SHA-256 gives 32 bytes, written as two hex digits each.
const std::size_t DigestDigits = 64;

// Each part as its UTF-8 length in bytes, ":" and its UTF-8 bytes: the same on both builds,
// whatever the width of their wide characters.
void AddText(std::string& text, const std::wstring& part) {
    const std::string bytes = Utf8FromWide(part);
    text += std::to_string(bytes.size());
    text += ':';
    text += bytes;
}

// Empty slots count as well, each as "0:", so the digest also depends on which slot a tile stands
// in.
void AddLayout(std::string& text, const TileLayout& layout) {
    for (const std::wstring& slot : layout.slots) {
        AddText(text, slot);
    }
}

bool IsDigest(const std::string& text) {
    if (text.size() != DigestDigits) {
        return false;
    }
    for (char c : text) {
        // Only lowercase hex passes, so a record whose digests were written in uppercase is not
        // read.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool IsXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The record a comment's text holds; false when it holds none.
bool RecordOfComment(const std::string& comment, SectionRecord& record) {
    std::size_t from = 0;
    std::size_t to = comment.size();
    while (from < to && IsXmlBlank(comment[from])) {
        ++from;
    }
    while (to > from && IsXmlBlank(comment[to - 1])) {
        --to;
    }
    const std::string text = comment.substr(from, to - from);
    const std::string start = RecordStart;
    const std::string middle = RecordMiddle;
    // The exact length fixes where the middle must stand: the start, 64 digits, the middle, then
    // 64 digits that must end the text.
    if (text.size() != start.size() + DigestDigits + middle.size() + DigestDigits ||
        text.compare(0, start.size(), start) != 0 ||
        text.compare(start.size() + DigestDigits, middle.size(), middle) != 0) {
        return false;
    }
    const std::string inputs = text.substr(start.size(), DigestDigits);
    const std::string layouts = text.substr(start.size() + DigestDigits + middle.size());
    if (!IsDigest(inputs) || !IsDigest(layouts)) {
        return false;
    }
    // Hex digits are ASCII, so each byte widens to the same character.
    record.inputs = std::wstring(inputs.begin(), inputs.end());
    record.layouts = std::wstring(layouts.begin(), layouts.end());
    return true;
}

} // namespace

std::vector<std::wstring> WithSectionRecord(const std::vector<std::wstring>& section,
                                            const SectionRecord& record) {
    std::vector<std::wstring> lines = section;
    const std::string start = RecordStart;
    const std::string middle = RecordMiddle;
    // Four tabs put the comment one level deeper than the three-tab "<StartTiles>" line that
    // StartTilesSectionLines writes.
    std::wstring line = L"\t\t\t\t<!-- " + std::wstring(start.begin(), start.end()) +
                        record.inputs + std::wstring(middle.begin(), middle.end()) +
                        record.layouts + L" -->";
    // The line goes after the first line, the start tag; in an empty list it is the only line.
    lines.insert(lines.begin() + (lines.empty() ? 0 : 1), line);
    return lines;
}

std::wstring WrittenLayoutsDigest(const AnswerScan& scan) {
    std::string text;
    // The section count comes first, so files with the same layouts in a different number of
    // sections digest differently.
    AddText(text, DecimalText(scan.sections));
    for (int section = 0; section < scan.sections; ++section) {
        const std::size_t index = static_cast<std::size_t>(section);
        // A section with no entry in sectionBases counts as an empty layout.
        AddLayout(text, index < scan.sectionBases.size() ? scan.sectionBases[index] : TileLayout());
        for (const WrittenLayout& written : scan.overrides) {
            if (written.section != section) {
                continue;
            }
            // Each layout of this section follows in file order, with a label for its kind, its
            // Order, its region count, its regions and its tiles.
            AddText(text, written.base ? L"base" : L"override");
            AddText(text, written.order);
            AddText(text, DecimalText(static_cast<long long>(written.regions.size())));
            for (const std::wstring& region : written.regions) {
                AddText(text, region);
            }
            AddLayout(text, written.layout);
        }
    }
    const std::string digest = Sha256Hex(text);
    return std::wstring(digest.begin(), digest.end());
}

bool SectionRecordOf(const AnswerScan& scan, SectionRecord& record) {
    if (scan.sections == 0) {
        return false;
    }
    // The number of valid record comments counted in each section.
    std::vector<int> records(static_cast<std::size_t>(scan.sections), 0);
    SectionRecord first;
    bool found = false;
    for (const SectionComment& comment : scan.sectionComments) {
        SectionRecord read;
        if (comment.section < 0 || comment.section >= scan.sections ||
            !RecordOfComment(comment.text, read)) {
            continue;
        }
        // A record that differs from the first one found means the file carries no single record.
        if (found && (read.inputs != first.inputs || read.layouts != first.layouts)) {
            return false;
        }
        first = read;
        found = true;
        ++records[static_cast<std::size_t>(comment.section)];
    }
    // Every section needs exactly one record: a section without one, or with two, makes the file
    // count as having none.
    for (int count : records) {
        if (count != 1) {
            return false;
        }
    }
    record = first;
    return true;
}
