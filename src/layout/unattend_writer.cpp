// WriteUnattendLayout: inserts a new StartTiles section as the first child of each
// Microsoft-Windows-Shell-Setup component of the oobeSystem pass of the answer file.
#include "layout/answer_scan.h"
#include "layout/rewrite_pass.h"
#include "layout/unattend_store.h"
#include "layout/xml_text.h"

#include <string>

namespace {

const wchar_t* const NoPlaceProblem =
    L"The answer file has no oobeSystem Microsoft-Windows-Shell-Setup component to hold the "
    L"Start layout; it is left unchanged.";

enum class ShellSetupSearch { Found, Missing, Unknown };

// Reads the file once to learn whether it has a place for the section. Unknown when the file
// cannot be opened or read to its end; the rewrite pass then meets and reports the problem.
ShellSetupSearch FindShellSetupComponent(const std::wstring& path) {
    LineReader reader;
    if (!OpenLineReader(reader, path)) {
        return ShellSetupSearch::Unknown;
    }
    ShellSetupSearch result = ShellSetupSearch::Unknown;
    AnswerScan scan;
    std::vector<AnswerEdit> edits;
    std::wstring line;
    while (true) {
        LineStatus status = ReadNextLine(reader, line);
        if (status == LineStatus::Line) {
            edits.clear();
            ScanAnswerLine(scan, line, edits);
            if (scan.places > 0) {
                result = ShellSetupSearch::Found;
                break;
            }
            continue;
        }
        if (status == LineStatus::End) {
            result = ShellSetupSearch::Missing;
        }
        break;
    }
    CloseLineReader(reader);
    return result;
}

// The number in decimal, zero-padded to at least two digits (as "%02d" writes it).
std::wstring TwoDigits(std::int32_t number) {
    std::wstring digits = std::to_wstring(number);
    return (number >= 0 && number < 10) ? L"0" + digits : digits;
}

void WriteSectionLine(std::vector<std::wstring>& section, int tabs, const std::wstring& text) {
    section.push_back(std::wstring(static_cast<std::size_t>(tabs), L'\t') + text);
}

// One tile as three lines, named with the number of its slot; a free slot writes nothing.
void WriteTile(std::vector<std::wstring>& section, int depth, const TileLayout& layout, int index,
               const wchar_t* valueName) {
    const std::wstring& value = layout.slots[index];
    if (value.empty()) {
        return;
    }
    std::wstring name = SlotName(index);
    std::wstring valueTag = valueName;
    WriteSectionLine(section, 5 + depth, L"<" + name + L">");
    WriteSectionLine(section, 6 + depth,
                     L"<" + valueTag + L">" + EscapeXmlText(value) + L"</" + valueTag + L">");
    WriteSectionLine(section, 5 + depth, L"</" + name + L">");
}

// WideTiles and SquareTiles of a layout; depth is 0 for the base layout and 2 inside an override.
void WriteLayoutBlock(std::vector<std::wstring>& section, int depth, const TileLayout& layout) {
    WriteSectionLine(section, 4 + depth, L"<WideTiles>");
    for (int index = FirstWideSlot; index < FirstWideSlot + WideSlotCount; ++index) {
        WriteTile(section, depth, layout, index, L"AppId");
    }
    WriteSectionLine(section, 4 + depth, L"</WideTiles>");
    WriteSectionLine(section, 4 + depth, L"<SquareTiles>");
    for (int index = FirstSquareSlot; index < FirstSquareSlot + SquareSlotCount; ++index) {
        WriteTile(section, depth, layout, index, L"AppId");
    }
    for (int index = FirstSquareOrDesktopSlot;
         index < FirstSquareOrDesktopSlot + SquareOrDesktopSlotCount; ++index) {
        WriteTile(section, depth, layout, index, L"AppIdOrPath");
    }
    WriteSectionLine(section, 4 + depth, L"</SquareTiles>");
}

void WriteOverrideBlock(std::vector<std::wstring>& section, const RegionalOverride& record) {
    WriteSectionLine(section, 5, L"<RegionalOverride>");
    WriteSectionLine(section, 6, L"<Order>" + TwoDigits(record.order) + L"</Order>");
    WriteSectionLine(section, 6, L"<Regions>");
    int key = 1;
    for (const std::wstring& region : record.regions) {
        WriteSectionLine(section, 7, L"<Region>");
        WriteSectionLine(section, 8, L"<Key>" + std::to_wstring(key) + L"</Key>");
        WriteSectionLine(section, 8,
                         L"<CountryOrRegionID>" + EscapeXmlText(region) + L"</CountryOrRegionID>");
        WriteSectionLine(section, 7, L"</Region>");
        ++key;
    }
    WriteSectionLine(section, 6, L"</Regions>");
    WriteLayoutBlock(section, 2, record.layout);
    WriteSectionLine(section, 5, L"</RegionalOverride>");
}

// The section: the first record numbered 0 is the base layout, wherever it stands in the list;
// every other record is a RegionalOverride, in list order. RegionalOverrides is written only
// when there is at least one override, so the element is always opened and closed evenly.
void WriteSection(std::vector<std::wstring>& section,
                  const std::vector<RegionalOverride>& overrides) {
    const RegionalOverride* base = nullptr;
    for (const RegionalOverride& record : overrides) {
        if (record.order == 0) {
            base = &record;
            break;
        }
    }
    WriteSectionLine(section, 3, L"<StartTiles>");
    if (base != nullptr) {
        WriteLayoutBlock(section, 0, base->layout);
    }
    if (overrides.size() > (base != nullptr ? 1u : 0u)) {
        WriteSectionLine(section, 4, L"<RegionalOverrides>");
        for (const RegionalOverride& record : overrides) {
            if (&record != base) {
                WriteOverrideBlock(section, record);
            }
        }
        WriteSectionLine(section, 4, L"</RegionalOverrides>");
    }
    WriteSectionLine(section, 3, L"</StartTiles>");
}

int WriteLayoutInStage(const RunSettings& settings, LogFile& log,
                       const std::vector<RegionalOverride>& overrides, RewriteStage stage,
                       bool stagedBackupMade, int knownPlaces) {
    std::wstring input =
        stage == RewriteStage::Second ? StagedAnswerFilePath(settings) : AnswerFilePath;
    // The reader of the default mode counted the places already; otherwise the file is read once
    // before the pass, so that a file without a place is left without even a backup.
    bool missing = knownPlaces >= 0 ? knownPlaces == 0
                                    : FindShellSetupComponent(input) == ShellSetupSearch::Missing;
    if (missing) {
        LogMessage(log, NoPlaceProblem);
        return 0;
    }

    RewritePass pass;
    if (!StartRewritePass(pass, settings, log, false, stage, stagedBackupMade)) {
        return 0;
    }
    std::vector<std::wstring> section;
    WriteSection(section, overrides);

    AnswerScan scan;
    AnswerLineEditor editor;
    CopyEditedLines(pass, scan, editor, AppliedEdits::Insertions, section);
    // The file was read once before the pass; it may have changed since.
    if (scan.places == 0) {
        StopRewritePass(pass, NoPlaceProblem);
    }
    return FinishRewritePass(pass, log);
}

} // namespace

int WriteUnattendLayout(const RunSettings& settings, LogFile& log,
                        const std::vector<RegionalOverride>& overrides) {
    return WriteLayoutInStage(settings, log, overrides, RewriteStage::Whole, false, -1);
}

int WriteUnattendLayoutStaged(const RunSettings& settings, LogFile& log,
                              const std::vector<RegionalOverride>& overrides,
                              const AnswerFileStage& found) {
    int result = WriteLayoutInStage(settings, log, overrides, RewriteStage::Second,
                                    found.backupMade, found.places);
    DiscardStagedAnswerFile(settings, log);
    return result;
}
