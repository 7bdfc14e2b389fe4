#include "answer/answer_scan.h"

#include "answer/xml_text.h"
#include "platform/text.h"

#include <utility>

namespace {

const wchar_t* const SectionName = L"StartTiles";

bool IsXmlBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The blanks that begin line.
std::wstring IndentOf(const std::wstring& line) {
    std::size_t end = 0;
    while (end < line.size() && (line[end] == L' ' || line[end] == L'\t')) {
        ++end;
    }
    return line.substr(0, end);
}

// Text as XML hands it on: a line break inside the text is one LF, whatever the file held.
std::wstring WithLineBreaksNormalised(const std::wstring& raw) {
    std::wstring text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == L'\r') {
            text += L'\n';
            if (i + 1 < raw.size() && raw[i + 1] == L'\n') {
                ++i;
            }
        } else {
            text += raw[i];
        }
    }
    return text;
}

// The slot of a base-layout tile element ("WideTile1" ... "SquareOrDesktopTile12"), or -1.
int TileSlotOf(const std::wstring& name) {
    for (int index = 0; index < SlotCount; ++index) {
        if (name == SlotName(index)) {
            return index;
        }
    }
    return -1;
}

const ScanAttribute* FindAttribute(const std::vector<ScanAttribute>& attributes,
                                   const wchar_t* name) {
    for (const ScanAttribute& attribute : attributes) {
        if (EqualsIgnoreCase(attribute.name, name)) {
            return &attribute;
        }
    }
    return nullptr;
}

bool AttributeIs(const std::vector<ScanAttribute>& attributes, const wchar_t* name,
                 const wchar_t* value) {
    const ScanAttribute* attribute = FindAttribute(attributes, name);
    return attribute != nullptr && EqualsIgnoreCase(DecodeXmlText(attribute->value), value);
}

bool IsCapturing(const AnswerScan& scan) {
    return scan.captureDepth != NoDepth;
}

// Text gathered since the last markup joins the captured text, decoded.
void FlushText(AnswerScan& scan) {
    if (!scan.rawText.empty()) {
        scan.captured += DecodeXmlText(WithLineBreaksNormalised(scan.rawText));
        scan.rawText.clear();
    }
}

void AddEdit(std::vector<AnswerEdit>& edits, AnswerEditKind kind, std::size_t column) {
    AnswerEdit edit;
    edit.kind = kind;
    edit.column = column;
    edits.push_back(edit);
}

// A start tag's name is complete: a StartTiles element outside any section begins a cut at its
// "<", which stands on this line (a name never spans lines).
void OnStartName(AnswerScan& scan, std::vector<AnswerEdit>& edits) {
    scan.tagBeginsSection = false;
    if (scan.sectionDepth == NoDepth && scan.name == SectionName && scan.tagLine == scan.line) {
        scan.tagBeginsSection = true;
        AddEdit(edits, AnswerEditKind::CutFrom, scan.tagColumn);
    }
}

// The text without the XML blanks around it.
std::wstring WithoutOuterBlanks(const std::wstring& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsXmlBlank(text[first])) {
        ++first;
    }
    while (last > first && IsXmlBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

bool InOverride(const AnswerScan& scan) {
    return scan.overrideDepth != NoDepth && !scan.overrides.empty();
}

// The value of a tile, a region or an Order is complete.
void EndCapture(AnswerScan& scan) {
    FlushText(scan);
    if (scan.capturingOrder) {
        if (InOverride(scan)) {
            scan.overrides.back().order = WithoutOuterBlanks(scan.captured);
        }
    } else if (scan.capturingRegion) {
        std::wstring region = WithoutOuterBlanks(scan.captured);
        if (!region.empty()) {
            scan.overrideRegions.push_back(region);
            if (InOverride(scan)) {
                scan.overrides.back().regions.push_back(region);
            }
        }
    } else if (scan.tileSlot >= 0) {
        if (InOverride(scan)) {
            scan.overrides.back().layout.slots[scan.tileSlot] = scan.captured;
        } else {
            scan.tiles.slots[scan.tileSlot] = scan.captured;
            if (scan.readOverrides && !scan.sectionBases.empty()) {
                scan.sectionBases.back().slots[scan.tileSlot] = scan.captured;
            }
        }
    }
    scan.captureDepth = NoDepth;
    scan.capturingRegion = false;
    scan.capturingOrder = false;
    scan.captured.clear();
}

void BeginCapture(AnswerScan& scan, std::size_t depth, bool region) {
    scan.captureDepth = depth;
    scan.capturingRegion = region;
    scan.captured.clear();
    scan.rawText.clear();
}

// A tile element, or the first child that holds its value.
void OnTileElement(AnswerScan& scan, std::size_t depth, bool selfClosing) {
    const std::wstring& name = scan.tag.name;
    if (scan.tileSlot < 0) {
        int slot = TileSlotOf(name);
        if (slot >= 0 && !selfClosing) {
            scan.tileSlot = slot;
            scan.tileDepth = depth;
            scan.tileValueSeen = false;
        }
        return;
    }
    if (!scan.tileValueSeen && depth == scan.tileDepth + 1) {
        scan.tileValueSeen = true;
        BeginCapture(scan, depth, false);
        if (selfClosing) {
            EndCapture(scan);
        }
    }
}

// A start element within RegionalOverrides, when the overrides are gathered: a RegionalOverride,
// its Order, a region, or one of its tiles.
void OnElementInOverrides(AnswerScan& scan, std::size_t depth, bool selfClosing) {
    const std::wstring& name = scan.tag.name;
    if (scan.overrideDepth == NoDepth) {
        if (name == L"RegionalOverride") {
            WrittenLayout record;
            record.section = scan.sections - 1;
            record.base = false;
            scan.overrides.push_back(record);
            if (!selfClosing) {
                scan.overrideDepth = depth;
            }
        }
        return;
    }
    if (IsCapturing(scan)) {
        return;
    }
    if (scan.tileSlot < 0 && (name == L"CountryOrRegionID" || name == L"Order")) {
        BeginCapture(scan, depth, name == L"CountryOrRegionID");
        scan.capturingOrder = name == L"Order";
        if (selfClosing) {
            EndCapture(scan);
        }
        return;
    }
    OnTileElement(scan, depth, selfClosing);
}

// What a start element means inside a section: a tile of the base layout, the first child that
// holds its value, or a region of an override.
void OnElementInSection(AnswerScan& scan, std::size_t depth, bool selfClosing) {
    const std::wstring& name = scan.tag.name;
    if (scan.overridesDepth != NoDepth) {
        if (scan.readOverrides) {
            OnElementInOverrides(scan, depth, selfClosing);
        } else if (!IsCapturing(scan) && name == L"CountryOrRegionID") {
            BeginCapture(scan, depth, true);
            if (selfClosing) {
                EndCapture(scan);
            }
        }
        return;
    }
    if (name == L"RegionalOverrides") {
        if (!selfClosing) { // an empty one has no end tag to wait for
            scan.overridesDepth = depth;
        }
        return;
    }
    OnTileElement(scan, depth, selfClosing);
}

// A start tag is complete; gtColumn is the column of its ">".
void OnStartTag(AnswerScan& scan, bool selfClosing, std::size_t gtColumn, const std::wstring& line,
                std::vector<AnswerEdit>& edits) {
    FlushText(scan);
    std::size_t depth = scan.open.size();
    ScanElement& element = scan.tag;
    element.oobeSystemSettings = EqualsIgnoreCase(element.name, L"settings") &&
                                 AttributeIs(scan.attributes, L"pass", L"oobeSystem");

    if (scan.tagBeginsSection) {
        ++scan.sections;
        if (scan.readOverrides) {
            scan.sectionBases.emplace_back();
        }
        scan.sectionDepth = depth;
        if (selfClosing) {
            scan.sectionDepth = NoDepth;
            AddEdit(edits, AnswerEditKind::CutTo, gtColumn + 1);
        }
    } else if (scan.sectionDepth != NoDepth) {
        OnElementInSection(scan, depth, selfClosing);
    } else if (!scan.open.empty() && scan.open.back().oobeSystemSettings &&
               EqualsIgnoreCase(element.name, L"component") &&
               AttributeIs(scan.attributes, L"name", L"Microsoft-Windows-Shell-Setup")) {
        ++scan.places;
        AnswerEdit edit;
        edit.kind = selfClosing ? AnswerEditKind::InsertAtSelfClosing : AnswerEditKind::InsertAt;
        edit.column = gtColumn + 1;
        if (selfClosing) {
            edit.endTag = L"</" + element.name + L">";
            edit.indent = scan.tagLine == scan.line ? IndentOf(line) : scan.tagIndent;
        }
        edits.push_back(edit);
    }
    scan.tagBeginsSection = false;
    if (!selfClosing) {
        scan.open.push_back(std::move(element));
    }
}

// An end tag is complete; gtColumn is the column of its ">". Well-formed input closes the
// innermost open element.
void OnEndTag(AnswerScan& scan, std::size_t gtColumn, std::vector<AnswerEdit>& edits) {
    if (scan.open.empty()) {
        return;
    }
    std::size_t depth = scan.open.size() - 1;
    if (scan.captureDepth == depth) {
        EndCapture(scan);
    }
    if (scan.tileDepth == depth) {
        scan.tileSlot = -1;
        scan.tileDepth = NoDepth;
    }
    if (scan.overrideDepth == depth) {
        scan.overrideDepth = NoDepth;
    }
    if (scan.overridesDepth == depth) {
        scan.overridesDepth = NoDepth;
    }
    if (scan.sectionDepth == depth) {
        scan.sectionDepth = NoDepth;
        AddEdit(edits, AnswerEditKind::CutTo, gtColumn + 1);
    }
    scan.open.pop_back();
}

// Follows the end of a comment, CDATA section or processing instruction: true when c completes
// the delimiter ("-->", "]]>" or "?>"), read with the two characters before it.
bool CompletesDelimiter(AnswerScan& scan, wchar_t c, const wchar_t* delimiter) {
    bool complete = delimiter[2] == L'\0' ? scan.before1 == delimiter[0] && c == delimiter[1]
                                          : scan.before2 == delimiter[0] &&
                                                scan.before1 == delimiter[1] && c == delimiter[2];
    scan.before2 = complete ? L'\0' : scan.before1;
    scan.before1 = complete ? L'\0' : c;
    return complete;
}

void BeginStartTagContent(AnswerScan& scan, std::vector<AnswerEdit>& edits) {
    scan.tag.name = scan.name;
    scan.attributes.clear();
    OnStartName(scan, edits);
    scan.state = ScanState::InStartTag;
}

// Reads one character at column (a line break is fed as L'\n' at the line's end).
void ScanCharacter(AnswerScan& scan, wchar_t c, std::size_t column, const std::wstring& line,
                   std::vector<AnswerEdit>& edits) {
    switch (scan.state) {
    case ScanState::Text:
        if (c == L'<') {
            FlushText(scan);
            scan.state = ScanState::TagOpen;
            scan.tagLine = scan.line;
            scan.tagColumn = column;
        } else if (IsCapturing(scan)) {
            scan.rawText += c;
        }
        return;
    case ScanState::TagOpen:
        scan.name.clear();
        if (c == L'/') {
            scan.state = ScanState::EndName;
        } else if (c == L'!') {
            scan.state = ScanState::Declaration;
        } else if (c == L'?') {
            scan.state = ScanState::Instruction;
            scan.before1 = scan.before2 = L'\0';
        } else {
            scan.name += c;
            scan.state = ScanState::StartName;
        }
        return;
    case ScanState::Declaration:
        scan.name += c;
        if (scan.name == L"--") {
            scan.state = ScanState::Comment;
            scan.before1 = scan.before2 = L'\0';
        } else if (scan.name == L"[CDATA[") {
            scan.state = ScanState::CData;
            scan.before1 = scan.before2 = L'\0';
        } else if (std::wstring(L"--").compare(0, scan.name.size(), scan.name) != 0 &&
                   std::wstring(L"[CDATA[").compare(0, scan.name.size(), scan.name) != 0) {
            scan.state = ScanState::Doctype;
            scan.doctypeBrackets = 0;
            scan.doctypeQuote = 0;
        }
        return;
    case ScanState::Comment:
        if (CompletesDelimiter(scan, c, L"-->")) {
            scan.state = ScanState::Text;
        }
        return;
    case ScanState::CData:
        if (IsCapturing(scan)) {
            scan.rawText += c;
        }
        if (CompletesDelimiter(scan, c, L"]]>")) {
            if (IsCapturing(scan)) {
                // CDATA passes its text on as written, but for line breaks.
                scan.rawText.erase(scan.rawText.size() - 3); // the "]]>" itself
                scan.captured += WithLineBreaksNormalised(scan.rawText);
                scan.rawText.clear();
            }
            scan.state = ScanState::Text;
        }
        return;
    case ScanState::Instruction:
        if (CompletesDelimiter(scan, c, L"?>")) {
            scan.state = ScanState::Text;
        }
        return;
    case ScanState::Doctype:
        if (scan.doctypeQuote != 0) {
            if (c == scan.doctypeQuote) {
                scan.doctypeQuote = 0;
            }
        } else if (c == L'"' || c == L'\'') {
            scan.doctypeQuote = c;
        } else if (c == L'[') {
            ++scan.doctypeBrackets;
        } else if (c == L']' && scan.doctypeBrackets > 0) {
            --scan.doctypeBrackets;
        } else if (c == L'>' && scan.doctypeBrackets == 0) {
            scan.state = ScanState::Text;
        }
        return;
    case ScanState::StartName:
        if (IsXmlBlank(c) || c == L'/' || c == L'>') {
            BeginStartTagContent(scan, edits);
            break; // c is read again as part of the tag's content
        }
        scan.name += c;
        return;
    case ScanState::AttributeName:
        if (c == L'=') {
            scan.state = ScanState::BeforeAttributeValue;
        } else if (IsXmlBlank(c)) {
            scan.state = ScanState::AfterAttributeName;
        } else if (c == L'/' || c == L'>') {
            scan.state = ScanState::InStartTag;
            break;
        } else {
            scan.name += c;
        }
        return;
    case ScanState::AfterAttributeName:
        if (c == L'=') {
            scan.state = ScanState::BeforeAttributeValue;
        } else if (!IsXmlBlank(c)) {
            scan.state = ScanState::InStartTag;
            break;
        }
        return;
    case ScanState::BeforeAttributeValue:
        if (c == L'"' || c == L'\'') {
            scan.quote = c;
            scan.value.clear();
            scan.state = ScanState::AttributeValue;
        } else if (!IsXmlBlank(c)) {
            scan.state = ScanState::InStartTag;
            break;
        }
        return;
    case ScanState::AttributeValue:
        if (c == scan.quote) {
            scan.attributes.push_back({scan.name, scan.value});
            scan.state = ScanState::InStartTag;
        } else {
            scan.value += IsXmlBlank(c) ? L' ' : c;
        }
        return;
    case ScanState::EndName:
        if (c == L'>') {
            scan.state = ScanState::Text;
            OnEndTag(scan, column, edits);
        } else if (IsXmlBlank(c)) {
            scan.state = ScanState::InEndTag;
        }
        return;
    case ScanState::InEndTag:
        if (c == L'>') {
            scan.state = ScanState::Text;
            OnEndTag(scan, column, edits);
        }
        return;
    case ScanState::InStartTag:
    case ScanState::SlashInStartTag:
        break;
    }

    // Between the attributes of a start tag.
    if (scan.state == ScanState::SlashInStartTag) {
        if (c == L'>') {
            scan.state = ScanState::Text;
            OnStartTag(scan, true, column, line, edits);
            return;
        }
        scan.state = ScanState::InStartTag;
    }
    if (c == L'>') {
        scan.state = ScanState::Text;
        OnStartTag(scan, false, column, line, edits);
    } else if (c == L'/') {
        scan.state = ScanState::SlashInStartTag;
    } else if (!IsXmlBlank(c)) {
        scan.name.assign(1, c);
        scan.state = ScanState::AttributeName;
    }
}

} // namespace

void ScanAnswerLine(AnswerScan& scan, const std::wstring& line, std::vector<AnswerEdit>& edits) {
    for (std::size_t column = 0; column < line.size(); ++column) {
        ScanCharacter(scan, line[column], column, line, edits);
    }
    // The line break between this line and the next.
    ScanCharacter(scan, L'\n', line.size(), line, edits);
    // A start tag that goes on past its first line keeps that line's indentation, for the end tag
    // of a self-closing component.
    bool inStartTag = scan.state >= ScanState::StartName && scan.state <= ScanState::AttributeValue;
    if (inStartTag && scan.tagLine == scan.line) {
        scan.tagIndent = IndentOf(line);
    }
    ++scan.line;
}
