#include "answer/answer_scan.h"

#include "answer/xml_text.h"
#include "platform/text.h"

#include <utility>

namespace {

// Where the reading stands within the markup. The states of a start tag, StartName to
// AttributeValue, stand together in this order.
enum class ScanState {
    Text,
    TagOpen,         // after "<"
    Declaration,     // after "<!", until it is known to be a comment, CDATA or a DOCTYPE
    Comment,         // inside "<!--"
    CData,           // inside "<![CDATA["
    Doctype,         // inside "<!DOCTYPE"
    Instruction,     // inside "<?" (the XML declaration too)
    StartName,       // the name of a start tag
    InStartTag,      // between the attributes of a start tag
    SlashInStartTag, // after the "/" of "/>"
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValue,
    EndName, // the name of an end tag
    InEndTag,
};

struct ScanAttribute {
    std::wstring name;
    std::wstring value; // as written (references are decoded when the value is compared)
};

struct ScanElement {
    std::wstring name;
    bool oobeSystemSettings = false; // a settings element whose pass is oobeSystem
};

constexpr std::size_t NoDepth = static_cast<std::size_t>(-1);

// The scanner's working state: where the reading stands, and what it has found so far.
struct ScanWork {
    // The markup being read.
    ScanState state = ScanState::Text;
    std::wstring name;  // element name, attribute name, or the head of "<!"
    std::wstring value; // attribute value as written
    wchar_t quote = 0;
    wchar_t before1 = 0; // the last two characters read within a comment, a CDATA section or a
    wchar_t before2 = 0; // processing instruction, to find the "-->", "]]>" or "?>" that ends it
    std::size_t doctypeBrackets = 0;
    wchar_t doctypeQuote = 0;
    ScanElement tag; // the start tag being read
    std::vector<ScanAttribute> attributes;
    std::size_t tagLine = 0; // line of the "<" of the tag being read
    std::size_t tagColumn = 0;
    std::wstring tagIndent; // the blanks that begin that line, kept when the tag goes on past it
    bool tagBeginsSection = false;

    std::size_t line = 0;          // the line being scanned (0 for the first)
    std::vector<ScanElement> open; // elements open where the reading stands

    // The StartTiles element being read (its depth in open), and what it holds.
    std::size_t sectionDepth = NoDepth;
    std::size_t overridesDepth = NoDepth; // RegionalOverrides within the section
    int tileSlot = -1;                    // the base-layout tile being read
    std::size_t tileDepth = NoDepth;
    bool tileValueSeen = false;         // its first child element has begun
    std::size_t captureDepth = NoDepth; // the element whose text is being gathered
    bool capturingRegion = false;       // that element is a CountryOrRegionID
    bool capturingOrder = false;        // that element is the Order of an override
    std::wstring captured;              // its text so far, decoded
    std::wstring rawText;               // text not yet decoded

    bool readOverrides = false;          // see AnswerScanner
    std::size_t overrideDepth = NoDepth; // the RegionalOverride being read

    AnswerScan found; // what the scan found so far
};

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

bool IsCapturing(const ScanWork& scan) {
    return scan.captureDepth != NoDepth;
}

// Text gathered since the last markup joins the captured text, decoded.
void FlushText(ScanWork& scan) {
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
void OnStartName(ScanWork& scan, std::vector<AnswerEdit>& edits) {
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

bool InOverride(const ScanWork& scan) {
    return scan.overrideDepth != NoDepth && !scan.found.overrides.empty();
}

// The value of a tile, a region or an Order is complete.
void EndCapture(ScanWork& scan) {
    FlushText(scan);
    if (scan.capturingOrder) {
        if (InOverride(scan)) {
            scan.found.overrides.back().order = WithoutOuterBlanks(scan.captured);
        }
    } else if (scan.capturingRegion) {
        std::wstring region = WithoutOuterBlanks(scan.captured);
        if (!region.empty()) {
            scan.found.overrideRegions.push_back(region);
            if (InOverride(scan)) {
                scan.found.overrides.back().regions.push_back(region);
            }
        }
    } else if (scan.tileSlot >= 0) {
        if (InOverride(scan)) {
            scan.found.overrides.back().layout.slots[scan.tileSlot] = scan.captured;
        } else {
            scan.found.tiles.slots[scan.tileSlot] = scan.captured;
            if (scan.readOverrides && !scan.found.sectionBases.empty()) {
                scan.found.sectionBases.back().slots[scan.tileSlot] = scan.captured;
            }
        }
    }
    scan.captureDepth = NoDepth;
    scan.capturingRegion = false;
    scan.capturingOrder = false;
    scan.captured.clear();
}

void BeginCapture(ScanWork& scan, std::size_t depth, bool region) {
    scan.captureDepth = depth;
    scan.capturingRegion = region;
    scan.captured.clear();
    scan.rawText.clear();
}

// A tile element, or the first child that holds its value.
void OnTileElement(ScanWork& scan, std::size_t depth, bool selfClosing) {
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
void OnElementInOverrides(ScanWork& scan, std::size_t depth, bool selfClosing) {
    const std::wstring& name = scan.tag.name;
    if (scan.overrideDepth == NoDepth) {
        if (name == L"RegionalOverride") {
            WrittenLayout record;
            record.section = scan.found.sections - 1;
            record.base = false;
            scan.found.overrides.push_back(record);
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
void OnElementInSection(ScanWork& scan, std::size_t depth, bool selfClosing) {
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
void OnStartTag(ScanWork& scan, bool selfClosing, std::size_t gtColumn, const std::wstring& line,
                std::vector<AnswerEdit>& edits) {
    FlushText(scan);
    std::size_t depth = scan.open.size();
    ScanElement& element = scan.tag;
    element.oobeSystemSettings = EqualsIgnoreCase(element.name, L"settings") &&
                                 AttributeIs(scan.attributes, L"pass", L"oobeSystem");

    if (scan.tagBeginsSection) {
        ++scan.found.sections;
        if (scan.readOverrides) {
            scan.found.sectionBases.emplace_back();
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
        ++scan.found.places;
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
void OnEndTag(ScanWork& scan, std::size_t gtColumn, std::vector<AnswerEdit>& edits) {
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
bool CompletesDelimiter(ScanWork& scan, wchar_t c, const wchar_t* delimiter) {
    bool complete = delimiter[2] == L'\0' ? scan.before1 == delimiter[0] && c == delimiter[1]
                                          : scan.before2 == delimiter[0] &&
                                                scan.before1 == delimiter[1] && c == delimiter[2];
    scan.before2 = complete ? L'\0' : scan.before1;
    scan.before1 = complete ? L'\0' : c;
    return complete;
}

void BeginStartTagContent(ScanWork& scan, std::vector<AnswerEdit>& edits) {
    scan.tag.name = scan.name;
    scan.attributes.clear();
    OnStartName(scan, edits);
    scan.state = ScanState::InStartTag;
}

// The scan states, one function each. A function gives true when the character is to be read
// again as part of a start tag's content (between its attributes).

void ScanText(ScanWork& scan, wchar_t c, std::size_t column) {
    if (c == L'<') {
        FlushText(scan);
        scan.state = ScanState::TagOpen;
        scan.tagLine = scan.line;
        scan.tagColumn = column;
    } else if (IsCapturing(scan)) {
        scan.rawText += c;
    }
}

void ScanTagOpen(ScanWork& scan, wchar_t c) {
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
}

// After "<!": a comment, a CDATA section, or (anything else) a document type declaration.
void ScanDeclaration(ScanWork& scan, wchar_t c) {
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
}

void ScanComment(ScanWork& scan, wchar_t c) {
    if (CompletesDelimiter(scan, c, L"-->")) {
        scan.state = ScanState::Text;
    }
}

void ScanCData(ScanWork& scan, wchar_t c) {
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
}

void ScanInstruction(ScanWork& scan, wchar_t c) {
    if (CompletesDelimiter(scan, c, L"?>")) {
        scan.state = ScanState::Text;
    }
}

// A document type declaration ends at a ">" outside quotes and its internal subset's brackets.
void ScanDoctype(ScanWork& scan, wchar_t c) {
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
}

bool ScanStartName(ScanWork& scan, wchar_t c, std::vector<AnswerEdit>& edits) {
    if (IsXmlBlank(c) || c == L'/' || c == L'>') {
        BeginStartTagContent(scan, edits);
        return true;
    }
    scan.name += c;
    return false;
}

bool ScanAttributeName(ScanWork& scan, wchar_t c) {
    if (c == L'=') {
        scan.state = ScanState::BeforeAttributeValue;
    } else if (IsXmlBlank(c)) {
        scan.state = ScanState::AfterAttributeName;
    } else if (c == L'/' || c == L'>') {
        scan.state = ScanState::InStartTag;
        return true;
    } else {
        scan.name += c;
    }
    return false;
}

bool ScanAfterAttributeName(ScanWork& scan, wchar_t c) {
    if (c == L'=') {
        scan.state = ScanState::BeforeAttributeValue;
    } else if (!IsXmlBlank(c)) {
        scan.state = ScanState::InStartTag;
        return true;
    }
    return false;
}

bool ScanBeforeAttributeValue(ScanWork& scan, wchar_t c) {
    if (c == L'"' || c == L'\'') {
        scan.quote = c;
        scan.value.clear();
        scan.state = ScanState::AttributeValue;
    } else if (!IsXmlBlank(c)) {
        scan.state = ScanState::InStartTag;
        return true;
    }
    return false;
}

void ScanAttributeValue(ScanWork& scan, wchar_t c) {
    if (c == scan.quote) {
        scan.attributes.push_back({scan.name, scan.value});
        scan.state = ScanState::InStartTag;
    } else {
        scan.value += IsXmlBlank(c) ? L' ' : c;
    }
}

// The name of an end tag, then what stands between it and its ">".
void ScanEndTag(ScanWork& scan, wchar_t c, std::size_t column, std::vector<AnswerEdit>& edits) {
    if (c == L'>') {
        scan.state = ScanState::Text;
        OnEndTag(scan, column, edits);
    } else if (scan.state == ScanState::EndName && IsXmlBlank(c)) {
        scan.state = ScanState::InEndTag;
    }
}

// Between the attributes of a start tag, and after the "/" of "/>".
void ScanInStartTag(ScanWork& scan, wchar_t c, std::size_t column, const std::wstring& line,
                    std::vector<AnswerEdit>& edits) {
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

// Reads one character at column (a line break is fed as L'\n' at the line's end) in the state the
// reading stands in.
void ScanCharacter(ScanWork& scan, wchar_t c, std::size_t column, const std::wstring& line,
                   std::vector<AnswerEdit>& edits) {
    bool inStartTag = false;
    switch (scan.state) {
    case ScanState::Text:
        ScanText(scan, c, column);
        return;
    case ScanState::TagOpen:
        ScanTagOpen(scan, c);
        return;
    case ScanState::Declaration:
        ScanDeclaration(scan, c);
        return;
    case ScanState::Comment:
        ScanComment(scan, c);
        return;
    case ScanState::CData:
        ScanCData(scan, c);
        return;
    case ScanState::Instruction:
        ScanInstruction(scan, c);
        return;
    case ScanState::Doctype:
        ScanDoctype(scan, c);
        return;
    case ScanState::StartName:
        inStartTag = ScanStartName(scan, c, edits);
        break;
    case ScanState::AttributeName:
        inStartTag = ScanAttributeName(scan, c);
        break;
    case ScanState::AfterAttributeName:
        inStartTag = ScanAfterAttributeName(scan, c);
        break;
    case ScanState::BeforeAttributeValue:
        inStartTag = ScanBeforeAttributeValue(scan, c);
        break;
    case ScanState::AttributeValue:
        ScanAttributeValue(scan, c);
        return;
    case ScanState::EndName:
    case ScanState::InEndTag:
        ScanEndTag(scan, c, column, edits);
        return;
    case ScanState::InStartTag:
    case ScanState::SlashInStartTag:
        inStartTag = true;
        break;
    }
    if (inStartTag) {
        ScanInStartTag(scan, c, column, line, edits);
    }
}

} // namespace

struct AnswerScanner::Work : ScanWork {};

AnswerScanner::AnswerScanner(bool readOverrides) : work_(std::make_unique<Work>()) {
    work_->readOverrides = readOverrides;
}

AnswerScanner::~AnswerScanner() = default;

const AnswerScan& AnswerScanner::Found() const {
    return work_->found;
}

void AnswerScanner::ScanLine(const std::wstring& line, std::vector<AnswerEdit>& edits) {
    ScanWork& scan = *work_;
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
