/*
 * Turns a scanned answer file into a flat list of layout records, one group per section: the
 * section's base layout first, then every override the scan found for that section.
 * ReadLayoutReport reads the file and builds the report through ReportOfAnswerFile; TileLabel
 * shortens a value for display.
 */
#include "report/layout_report.h"

#include "platform/path_split.h"

LayoutReport ReportOfAnswerFile(const AnswerFile& file) {
    const AnswerScan& scan = file.scan;
    LayoutReport report;
    report.sections = scan.sections;
    // Each section walks the whole override list, so records come out grouped by section even when
    // overrides were found out of order, and within a section they keep scan order.
    for (int section = 0; section < scan.sections; ++section) {
        WrittenLayout base;
        base.section = section;
        // A section beyond sectionBases keeps a default-constructed layout instead of indexing
        // past the end.
        if (static_cast<std::size_t>(section) < scan.sectionBases.size()) {
            base.layout = scan.sectionBases[section];
        }
        report.records.push_back(base);
        for (const WrittenLayout& found : scan.overrides) {
            if (found.section != section) {
                continue;
            }
            report.records.push_back(found);
        }
    }
    return report;
}

bool ReadLayoutReport(const std::wstring& path, LayoutReport& report, std::wstring& problem) {
    report = LayoutReport();
    AnswerFile file = ReadAnswerFile(path, true);
    // An unclosed file is still reported from what the scan found; any other state leaves the
    // report empty and hands back the file's problem.
    if (file.state != AnswerFileState::Good && file.state != AnswerFileState::Unclosed) {
        problem = file.problem;
        return false;
    }
    report = ReportOfAnswerFile(file);
    return true;
}

std::wstring TileLabel(const std::wstring& value) {
    // A path (one with a backslash or slash) is shown by its file name.
    PathSplit split = SplitPath(value);
    if (split.nameStart != split.driveEnd) {
        std::wstring name = value.substr(split.nameStart);
        // A value ending in a separator has an empty name, so the whole value is shown.
        return name.empty() ? value : name;
    }
    std::size_t bang = value.find(L'!');
    // For "abc!def" the label is "abc"; a leading "!" (bang at 0) keeps the value whole rather
    // than giving an empty label.
    if (bang != std::wstring::npos && bang > 0) {
        return value.substr(0, bang);
    }
    return value;
}
