#include "answer/answer_scan.h"

#include "answer/xml_text.h"
#include "platform/text.h"

#include <cstring>

namespace {

constexpr std::size_t NoDepth = static_cast<std::size_t>(-1);
constexpr std::size_t NotFound = std::string_view::npos;

struct OpenElement {
    bool oobeSystemSettings = false; // a settings element whose pass is oobeSystem
};

// A start or end tag as read: its name and where it stands.
struct Tag {
    std::string_view name;
    std::size_t lt = 0; // the "<"
    std::size_t gt = 0; // the ">" that ends it
    bool selfClosing = false;
    bool oobeSystemSettings = false;
    bool shellSetupComponent = false;
};

// The scan's working state: where the reading stands, and what it has found so far.
struct ScanWork {
    std::string_view text;
    std::size_t at = 0;
    bool readOverrides = false;
    std::vector<OpenElement> open; // elements open where the reading stands

    // The StartTiles element being read (its depth in open), and what it holds.
    std::size_t sectionDepth = NoDepth;
    std::size_t overridesDepth = NoDepth; // RegionalOverrides within the section
    std::size_t overrideDepth = NoDepth;  // the RegionalOverride being read
    int tileSlot = -1;                    // the tile being read
    std::size_t tileDepth = NoDepth;
    bool tileValueSeen = false;         // its first child element has begun
    std::size_t captureDepth = NoDepth; // the element whose text is being gathered
    bool capturingRegion = false;       // that element is a CountryOrRegionID
    bool capturingOrder = false;        // that element is the Order of an override
    std::wstring captured;              // its text so far, decoded
    std::string rawText;                // text not yet decoded

    AnswerScan found;
};

const char* const SectionName = "StartTiles";

bool IsXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsCapturing(const ScanWork& scan) {
    return scan.captureDepth != NoDepth;
}

std::wstring WideOf(std::string_view bytes) {
    std::wstring wide;
    if (!WideFromUtf8(bytes.data(), bytes.size(), wide)) {
        wide.clear();
    }
    return wide;
}

// Text as XML hands it on: a line break inside the text is one LF, whatever the file held.
std::string WithLineBreaksNormalised(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                ++i;
            }
        } else {
            text += raw[i];
        }
    }
    return text;
}

// The names of the 30 tile elements, as bytes.
const std::vector<std::string>& TileNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int index = 0; index < SlotCount; ++index) {
            all.push_back(Utf8FromWide(SlotName(index)));
        }
        return all;
    }();
    return names;
}

// The slot of a base-layout tile element ("WideTile1" ... "SquareOrDesktopTile12"), or -1.
int TileSlotOf(std::string_view name) {
    if (name.empty() || (name[0] != 'W' && name[0] != 'S')) {
        return -1;
    }
    const std::vector<std::string>& names = TileNames();
    for (int index = 0; index < SlotCount; ++index) {
        if (name == names[static_cast<std::size_t>(index)]) {
            return index;
        }
    }
    return -1;
}

// Text gathered since the last markup joins the captured text, decoded.
void FlushText(ScanWork& scan) {
    if (!scan.rawText.empty()) {
        scan.captured += DecodeXmlText(WideOf(WithLineBreaksNormalised(scan.rawText)));
        scan.rawText.clear();
    }
}

// The text without the XML blanks around it.
std::wstring WithoutOuterBlanks(const std::wstring& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
    while (first < last && blank(text[first])) {
        ++first;
    }
    while (last > first && blank(text[last - 1])) {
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
        std::size_t slot = static_cast<std::size_t>(scan.tileSlot);
        if (InOverride(scan)) {
            scan.found.overrides.back().layout.slots[slot] = scan.captured;
        } else {
            scan.found.tiles.slots[slot] = scan.captured;
            if (scan.readOverrides && !scan.found.sectionBases.empty()) {
                scan.found.sectionBases.back().slots[slot] = scan.captured;
            }
        }
    }
    scan.captureDepth = NoDepth;
    scan.capturingRegion = false;
    scan.capturingOrder = false;
    scan.captured.clear();
}

void BeginCapture(ScanWork& scan, std::size_t depth, bool region, bool selfClosing) {
    scan.captureDepth = depth;
    scan.capturingRegion = region;
    scan.captured.clear();
    scan.rawText.clear();
    if (selfClosing) {
        EndCapture(scan);
    }
}

// A tile element, or the first child that holds its value.
void OnTileElement(ScanWork& scan, const Tag& tag, std::size_t depth) {
    if (scan.tileSlot < 0) {
        int slot = TileSlotOf(tag.name);
        if (slot >= 0 && !tag.selfClosing) {
            scan.tileSlot = slot;
            scan.tileDepth = depth;
            scan.tileValueSeen = false;
        }
        return;
    }
    if (!scan.tileValueSeen && depth == scan.tileDepth + 1) {
        scan.tileValueSeen = true;
        BeginCapture(scan, depth, false, tag.selfClosing);
    }
}

// A start element within RegionalOverrides, when the overrides are gathered: a RegionalOverride,
// its Order, a region, or one of its tiles.
void OnElementInOverrides(ScanWork& scan, const Tag& tag, std::size_t depth) {
    if (scan.overrideDepth == NoDepth) {
        if (tag.name == "RegionalOverride") {
            WrittenLayout record;
            record.section = scan.found.sections - 1;
            record.base = false;
            scan.found.overrides.push_back(record);
            if (!tag.selfClosing) {
                scan.overrideDepth = depth;
            }
        }
        return;
    }
    if (IsCapturing(scan)) {
        return;
    }
    if (scan.tileSlot < 0 && (tag.name == "CountryOrRegionID" || tag.name == "Order")) {
        scan.capturingOrder = tag.name == "Order";
        BeginCapture(scan, depth, tag.name == "CountryOrRegionID", tag.selfClosing);
        return;
    }
    OnTileElement(scan, tag, depth);
}

// What a start element means inside a section: a tile of the base layout, the first child that
// holds its value, or a region of an override.
void OnElementInSection(ScanWork& scan, const Tag& tag, std::size_t depth) {
    if (scan.overridesDepth != NoDepth) {
        if (scan.readOverrides) {
            OnElementInOverrides(scan, tag, depth);
        } else if (!IsCapturing(scan) && tag.name == "CountryOrRegionID") {
            BeginCapture(scan, depth, true, tag.selfClosing);
        }
        return;
    }
    if (tag.name == "RegionalOverrides") {
        if (!tag.selfClosing) { // an empty one has no end tag to wait for
            scan.overridesDepth = depth;
        }
        return;
    }
    OnTileElement(scan, tag, depth);
}

// The blanks that begin the line on which offset stands.
std::string IndentBefore(std::string_view text, std::size_t offset) {
    std::size_t lineStart = text.rfind('\n', offset);
    lineStart = lineStart == NotFound ? 0 : lineStart + 1;
    std::size_t end = lineStart;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) {
        ++end;
    }
    return std::string(text.substr(lineStart, end - lineStart));
}

void OnStartTag(ScanWork& scan, const Tag& tag) {
    FlushText(scan);
    std::size_t depth = scan.open.size();
    if (scan.sectionDepth == NoDepth && tag.name == SectionName) {
        ++scan.found.sections;
        if (scan.readOverrides) {
            scan.found.sectionBases.emplace_back();
        }
        scan.found.cuts.push_back(AnswerCut{tag.lt, tag.gt + 1});
        if (!tag.selfClosing) {
            scan.sectionDepth = depth;
        }
    } else if (scan.sectionDepth != NoDepth) {
        OnElementInSection(scan, tag, depth);
    } else if (tag.shellSetupComponent && !scan.open.empty() &&
               scan.open.back().oobeSystemSettings) {
        ++scan.found.places;
        AnswerPlace place;
        place.selfClosing = tag.selfClosing;
        place.at = tag.selfClosing ? tag.gt - 1 : tag.gt + 1;
        if (tag.selfClosing) {
            place.endTag = "</" + std::string(tag.name) + ">";
            place.indent = IndentBefore(scan.text, tag.lt);
        }
        scan.found.placesAt.push_back(place);
    }
    if (!tag.selfClosing) {
        scan.open.push_back(OpenElement{tag.oobeSystemSettings});
    }
}

// An end tag; well-formed input closes the innermost open element.
void OnEndTag(ScanWork& scan, std::size_t gt) {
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
        scan.found.cuts.back().to = gt + 1;
    }
    scan.open.pop_back();
}

// An attribute value with its line breaks and blanks as XML hands it on, references decoded.
std::wstring AttributeValueOf(std::string_view raw) {
    std::string value = WithLineBreaksNormalised(raw);
    for (char& c : value) {
        if (IsXmlBlank(c)) {
            c = ' ';
        }
    }
    return DecodeXmlText(WideOf(value));
}

// The attribute that says what a settings or component element is.
void NoteAttribute(Tag& tag, std::string_view name, std::string_view raw) {
    if (EqualsIgnoreCase(tag.name, "settings") && EqualsIgnoreCase(name, "pass")) {
        tag.oobeSystemSettings = EqualsIgnoreCase(AttributeValueOf(raw), L"oobeSystem");
    } else if (EqualsIgnoreCase(tag.name, "component") && EqualsIgnoreCase(name, "name")) {
        tag.shellSetupComponent =
            EqualsIgnoreCase(AttributeValueOf(raw), L"Microsoft-Windows-Shell-Setup");
    }
}

// Reads a start tag whose name begins at scan.at; false when the text ends inside it.
bool ReadStartTag(ScanWork& scan, Tag& tag) {
    std::string_view text = scan.text;
    std::size_t i = scan.at;
    while (i < text.size() && !IsXmlBlank(text[i]) && text[i] != '/' && text[i] != '>') {
        ++i;
    }
    tag.name = text.substr(scan.at, i - scan.at);
    const bool wanted =
        EqualsIgnoreCase(tag.name, "settings") || EqualsIgnoreCase(tag.name, "component");
    // The first of several attributes of the same name counts, as in the scan before.
    bool passSeen = false;
    bool nameSeen = false;
    while (i < text.size()) {
        char c = text[i];
        if (c == '>') {
            tag.gt = i;
            scan.at = i + 1;
            return true;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '>') {
            tag.selfClosing = true;
            tag.gt = i + 1;
            scan.at = i + 2;
            return true;
        }
        if (IsXmlBlank(c) || c == '/') {
            ++i;
            continue;
        }
        // An attribute: its name, blanks, "=", blanks, a quoted value.
        std::size_t nameStart = i;
        while (i < text.size() && !IsXmlBlank(text[i]) && text[i] != '=' && text[i] != '/' &&
               text[i] != '>') {
            ++i;
        }
        std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && IsXmlBlank(text[i])) {
            ++i;
        }
        if (i >= text.size() || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < text.size() && IsXmlBlank(text[i])) {
            ++i;
        }
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
            continue;
        }
        std::size_t close = text.find(text[i], i + 1);
        if (close == NotFound) {
            return false;
        }
        if (wanted) {
            bool pass = EqualsIgnoreCase(name, "pass");
            bool named = EqualsIgnoreCase(name, "name");
            if ((pass && !passSeen) || (named && !nameSeen)) {
                NoteAttribute(tag, name, text.substr(i + 1, close - i - 1));
            }
            passSeen = passSeen || pass;
            nameSeen = nameSeen || named;
        }
        i = close + 1;
    }
    return false;
}

// Passes over a document type declaration, which ends at a ">" outside quotes and its internal
// subset's brackets; false when the text ends inside it.
bool SkipDoctype(ScanWork& scan) {
    std::string_view text = scan.text;
    std::size_t brackets = 0;
    char quote = 0;
    for (std::size_t i = scan.at; i < text.size(); ++i) {
        char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']' && brackets > 0) {
            --brackets;
        } else if (c == '>' && brackets == 0) {
            scan.at = i + 1;
            return true;
        }
    }
    return false;
}

// Passes on to just after the delimiter that ends a comment, CDATA section or processing
// instruction; false when the text ends first. from is where the search begins.
bool SkipPast(ScanWork& scan, std::size_t from, const char* delimiter, std::size_t& end) {
    end = scan.text.find(delimiter, from);
    if (end == NotFound) {
        return false;
    }
    scan.at = end + std::strlen(delimiter);
    return true;
}

// Reads the markup whose "<" stands at scan.at; false when the text ends inside it.
bool ReadMarkup(ScanWork& scan) {
    std::string_view text = scan.text;
    const std::size_t lt = scan.at;
    std::string_view rest = text.substr(lt + 1);
    std::size_t end = 0;
    if (rest.substr(0, 3) == "!--") {
        if (!SkipPast(scan, lt + 4, "-->", end)) {
            return false;
        }
        if (scan.sectionDepth != NoDepth && scan.open.size() == scan.sectionDepth + 1) {
            scan.found.sectionComments.push_back(SectionComment{
                scan.found.sections - 1, std::string(text.substr(lt + 4, end - lt - 4))});
        }
        return true;
    }
    if (rest.substr(0, 8) == "![CDATA[") {
        if (!SkipPast(scan, lt + 9, "]]>", end)) {
            return false;
        }
        if (IsCapturing(scan)) {
            // CDATA passes its text on as written, but for line breaks.
            FlushText(scan);
            scan.captured += WideOf(WithLineBreaksNormalised(text.substr(lt + 9, end - lt - 9)));
        }
        return true;
    }
    if (rest.substr(0, 1) == "!") {
        scan.at = lt + 2;
        return SkipDoctype(scan);
    }
    if (rest.substr(0, 1) == "?") {
        return SkipPast(scan, lt + 2, "?>", end);
    }
    if (rest.substr(0, 1) == "/") {
        std::size_t gt = text.find('>', lt + 2);
        if (gt == NotFound) {
            return false;
        }
        scan.at = gt + 1;
        OnEndTag(scan, gt);
        return true;
    }
    Tag tag;
    tag.lt = lt;
    scan.at = lt + 1;
    if (!ReadStartTag(scan, tag)) {
        return false;
    }
    OnStartTag(scan, tag);
    return true;
}

} // namespace

AnswerScan ScanAnswerText(std::string_view text, bool readOverrides) {
    ScanWork scan;
    scan.text = text;
    scan.readOverrides = readOverrides;
    while (scan.at < text.size()) {
        const char* from = text.data() + scan.at;
        const void* lt = std::memchr(from, '<', text.size() - scan.at);
        std::size_t next =
            lt == nullptr ? text.size()
                          : static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
        if (IsCapturing(scan)) {
            scan.rawText.append(from, next - scan.at);
        }
        scan.at = next;
        if (next == text.size()) {
            break;
        }
        FlushText(scan);
        if (!ReadMarkup(scan)) {
            break;
        }
    }
    // Without its end the section would swallow the rest of the file.
    scan.found.unclosed = scan.sectionDepth != NoDepth;
    return scan.found;
}
