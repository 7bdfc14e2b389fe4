/*
 * Reads an answer file into a report of its Start layouts. ReadLayoutReport first checks that the
 * file exists and that it is well-formed XML, then reads it line by line. ReportOfAnswerLines then
 * feeds those lines through one AnswerScan. The report has one base record per section, each
 * followed by that section's overrides. TileLabel shortens a slot value for display.
 */
#include "layout/layout_report.h"

#include "platform/path_split.h"

#include "layout/answer_scan.h"
#include "platform/line_reader.h"
#include "platform/platform.h"

LayoutReport ReportOfAnswerLines(const std::vector<std::wstring>& lines) {
    AnswerScan scan;
    scan.readOverrides = true;
    std::vector<AnswerEdit> edits;
    for (const std::wstring& line : lines) {
        // The edits ScanAnswerLine returns are discarded; only the state it builds up in scan is
        // read afterwards.
        edits.clear();
        ScanAnswerLine(scan, line, edits);
    }

    LayoutReport report;
    report.sections = scan.sections;
    for (int section = 0; section < scan.sections; ++section) {
        ReportRecord base;
        base.section = section;
        // A section with no entry in sectionBases still gets a base record, its slots all empty.
        if (static_cast<std::size_t>(section) < scan.sectionBases.size()) {
            base.layout = scan.sectionBases[section];
        }
        report.records.push_back(base);
        // Going through every override once per section keeps each section's overrides right after
        // its base, in the order scan holds them.
        for (const ScanOverride& found : scan.overrides) {
            if (found.section != section) {
                continue;
            }
            ReportRecord record;
            record.section = section;
            record.base = false;
            record.order = found.order;
            record.regions = found.regions;
            record.layout = found.layout;
            report.records.push_back(record);
        }
    }
    return report;
}

bool ReadLayoutReport(const std::wstring& path, LayoutReport& report, std::wstring& problem) {
    report = LayoutReport();
    if (!PathExists(path)) {
        problem = L"The answer file " + path + L" does not exist.";
        return false;
    }
    XmlVerdict verdict;
    // The XML verdict is taken before the read but looked at only after it. A file that is not
    // UTF-8 is therefore reported as such, not as malformed XML.
    if (!CheckXmlFile(path, verdict)) {
        problem =
            L"Reading the answer file failed (" + PlatformErrorText(LastPlatformError()) + L").";
        return false;
    }
    std::vector<std::wstring> lines;
    LineReader reader;
    if (!OpenLineReader(reader, path)) {
        problem =
            L"Reading the answer file failed (" + PlatformErrorText(LastPlatformError()) + L").";
        return false;
    }
    std::wstring line;
    LineStatus status;
    while ((status = ReadNextLine(reader, line)) == LineStatus::Line) {
        // Only the first line can carry the byte-order mark; it is dropped so that the scan does
        // not see it as text.
        if (lines.empty() && !line.empty() && line[0] == 0xFEFF) {
            line.erase(0, 1);
        }
        lines.push_back(line);
    }
    CloseLineReader(reader);
    if (status == LineStatus::NotUtf8) {
        problem = L"The answer file is not UTF-8 text; it is left unchanged.";
        return false;
    }
    if (status == LineStatus::ReadError) {
        problem =
            L"Reading the answer file failed (" + PlatformErrorText(LastPlatformError()) + L").";
        return false;
    }
    if (!verdict.wellFormed) {
        problem = L"The answer file is not well-formed XML (line " + std::to_wstring(verdict.line) +
                  L", column " + std::to_wstring(verdict.column) + L": " + verdict.reason +
                  L"); it is left unchanged.";
        return false;
    }
    report = ReportOfAnswerLines(lines);
    return true;
}

std::wstring TileLabel(const std::wstring& value) {
    // A path (one with a backslash or slash) is shown by its file name.
    PathSplit split = SplitPath(value);
    if (split.nameStart != split.driveEnd) {
        std::wstring name = value.substr(split.nameStart);
        // A value ending in a separator has an empty name part and is shown whole.
        return name.empty() ? value : name;
    }
    // Otherwise the text before the first '!' is shown: "Pkg_x!App" gives "Pkg_x". A '!' at index
    // 0, or no '!', leaves the value whole.
    std::size_t bang = value.find(L'!');
    if (bang != std::wstring::npos && bang > 0) {
        return value.substr(0, bang);
    }
    return value;
}
