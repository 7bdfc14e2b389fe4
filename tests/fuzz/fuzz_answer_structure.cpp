// The default mode's reading and in-memory rewrite of the answer file (the old sections cut out,
// the new one put in) on well-formed answer files built from the input: elements nested at random,
// settings and Shell-Setup components with their attributes in any order and quoting, start tags
// over several lines, self-closing elements, comments, CDATA sections and processing instructions
// holding markup text, sections present or not; now and then one byte of the file is changed,
// which may break it.
//
// Promises, judged by expat event streams (not by the program's own scanner):
// - a file that is not well-formed is refused: as not well-formed before the run's backup, or, when
//   it is not UTF-8 text, as such (after the backup, as before);
// - a well-formed file is usable, and the read finds exactly the base-layout tiles of its sections
//   and as many places as it has oobeSystem Shell-Setup components; without a place, the default
//   mode writes nothing;
// - otherwise the new content is well-formed, each such component holds exactly one StartTiles
//   section, as its first child element, there is no other, and without the sections the
//   elements, attributes, texts (blanks folded), comments and instructions are those of the input;
//   written again from the new content it is the same bytes;
// - the scan's byte offsets are expat's: each cut is a whole StartTiles element, from the "<" of
//   its start tag to the end of its end tag, and each place is the end of the start tag of a
//   Shell-Setup component (the "/>" of a self-closing one);
// - the same file in UTF-16, either byte order, gives the same new content in that encoding.
#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"
#include "fuzz_support.h"
#include "platform/text.h"

#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Building a well-formed answer file

std::string Pick(FuzzedDataProvider& input, const std::vector<std::string>& choices) {
    return choices[input.ConsumeIntegralInRange<std::size_t>(0, choices.size() - 1)];
}

std::string Blanks(FuzzedDataProvider& input) {
    return Pick(input, {"", " ", "  ", "\n", "\r\n    ", "\t"});
}

// Character data that XML allows between tags (no "<", "&" only in references, no "]]>").
std::string Text(FuzzedDataProvider& input) {
    std::string text;
    std::size_t pieces = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < pieces; ++i) {
        text += Pick(input, {"X", "App!Id", " ", "  a b  ", "\n", "\r\n", "\t", "&amp;", "&lt;",
                             "&gt;", "&#65;", "&#x65e5;", "\xC3\xA9", "\xE6\x97\xA5", ">",
                             "%{ for x in y }", "\"quoted\"", "'"});
    }
    return text;
}

// Text for a comment, CDATA section or instruction: markup that must never count.
std::string MarkupText(FuzzedDataProvider& input) {
    return Pick(input,
                {"", " <StartTiles> ", " <component name=\"Microsoft-Windows-Shell-Setup\"> ",
                 " <settings pass=\"oobeSystem\"> ", " </StartTiles> ", " x ",
                 "\n<WideTile1>\n<AppId>no</AppId>\n"});
}

std::string Quoted(FuzzedDataProvider& input, const std::string& value) {
    bool single = input.ConsumeBool() && value.find('\'') == std::string::npos;
    char quote = single ? '\'' : '"';
    return std::string(1, quote) + value + quote;
}

std::string Attribute(FuzzedDataProvider& input, const std::string& name,
                      const std::string& value) {
    return Pick(input, {" ", "\n    ", "\r\n\t"}) + name + Blanks(input) + "=" + Blanks(input) +
           Quoted(input, value);
}

std::string Attributes(FuzzedDataProvider& input, const std::string& element) {
    std::vector<std::string> attributes;
    if (element == "settings") {
        attributes.push_back(
            Attribute(input, Pick(input, {"pass", "PASS"}),
                      Pick(input, {"oobeSystem", "OOBESYSTEM", "specialize", "oobe&#83;ystem"})));
    } else if (element == "component") {
        attributes.push_back(
            Attribute(input, Pick(input, {"name", "Name"}),
                      Pick(input, {"Microsoft-Windows-Shell-Setup", "microsoft-windows-shell-setup",
                                   "Microsoft-Windows-International-Core"})));
    }
    std::size_t extra = input.ConsumeIntegralInRange<std::size_t>(0, 2);
    static const char* const names[] = {"language", "processorArchitecture", "wcm:action"};
    for (std::size_t i = 0; i < extra; ++i) {
        attributes.push_back(Attribute(input, names[i], Pick(input, {"neutral", "x>y", "a'b"})));
    }
    // Any order.
    for (std::size_t i = attributes.size(); i > 1; --i) {
        std::size_t j = input.ConsumeIntegralInRange<std::size_t>(0, i - 1);
        std::swap(attributes[i - 1], attributes[j]);
    }
    std::string text;
    for (const std::string& attribute : attributes) {
        text += attribute;
    }
    return text;
}

void Element(FuzzedDataProvider& input, std::string& out, int depth);

void Content(FuzzedDataProvider& input, std::string& out, int depth) {
    std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, depth < 5 ? 4 : 1);
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            out += Text(input);
            break;
        case 1:
            out += "<!--" + MarkupText(input) + "-->";
            break;
        case 2:
            out += "<![CDATA[" + MarkupText(input) + "]]>";
            break;
        case 3:
            out += "<?tw" + MarkupText(input) + "?>";
            break;
        case 4:
            out += Pick(input, {"\n", "\r\n", "\r\n      "});
            break;
        default:
            if (depth < 7) {
                Element(input, out, depth + 1);
            }
        }
    }
}

void Element(FuzzedDataProvider& input, std::string& out, int depth) {
    std::string name = Pick(
        input, {"settings", "component", "StartTiles", "WideTiles", "SquareTiles", "WideTile1",
                "WideTile2", "SquareTile12", "SquareOrDesktopTile3", "AppId", "AppIdOrPath",
                "RegionalOverrides", "RegionalOverride", "CountryOrRegionID", "OOBE", "WideTile7"});
    out += "<" + name + Attributes(input, name);
    if (input.ConsumeIntegralInRange<int>(0, 4) == 0) {
        out += Pick(input, {"/>", " />", "\n/>"});
        return;
    }
    out += Pick(input, {">", " >", "\n>"});
    Content(input, out, depth);
    out += "</" + name + Pick(input, {">", " >"});
}

std::string BuiltAnswerFile(FuzzedDataProvider& input) {
    std::string out = Pick(input, {"", "\xEF\xBB\xBF"});
    out += Pick(input,
                {"", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", "<?xml version='1.0'?>\n"});
    out += "<unattend xmlns=\"urn:schemas-microsoft-com:unattend\" "
           "xmlns:wcm=\"http://schemas.microsoft.com/WMIConfig/2002/State\">";
    Content(input, out, 0);
    out += "</unattend>" + Pick(input, {"", "\n", "\r\n", "\r\n<!-- end -->"});
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0 && !out.empty()) {
        std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, out.size() - 1);
        out[at] = static_cast<char>(Pick(input, {"<", ">", "&", "\"", "/", "x", " "})[0]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// What expat sees

std::string AttributeValue(const XML_Char** attributes, const char* name) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (EqualsIgnoreCase(attributes[i], name)) {
            return attributes[i + 1];
        }
    }
    return std::string("\x01");
}

struct Open {
    std::string name;
    bool oobeSettings = false;
    bool place = false;
};

struct Events {
    XML_Parser parser = nullptr;
    const std::string* bytes = nullptr; // what is parsed
    std::vector<Open> open;
    std::vector<std::string> stream; // outside the sections
    std::string text;                // character data not yet in the stream
    std::size_t sectionDepth = 0;    // > 0 inside a section
    int places = 0;
    int sections = 0;
    int sectionsInPlace = 0;
    bool expectSection = false; // the next child element of a place must be a section
    bool misplaced = false;
    // The base-layout tiles, as the reader must find them.
    std::string slotValues[SlotCount];
    bool slotSeen[SlotCount] = {};
    int tileSlot = -1;
    std::size_t tileDepth = 0;
    bool valueTaken = false;   // the tile's first child element has begun
    bool valueStarted = false; // its text is being gathered
    std::size_t valueDepth = 0;
    std::string value;
    std::size_t overridesDepth = 0;
    // Byte offsets, as expat reports them.
    std::vector<AnswerCut> sectionRanges;  // each section, "<" to one past its end tag's ">"
    std::vector<std::size_t> placeOffsets; // past each place's start tag, or at its "/>"
    std::size_t sectionStart = 0;
    std::size_t startTagEnd = 0; // one past the start tag being reported
};

int SlotOf(const std::string& name) {
    for (int i = 0; i < SlotCount; ++i) {
        if (name == Utf8FromWide(SlotName(i))) {
            return i;
        }
    }
    return -1;
}

void FlushText(Events& events) {
    std::string folded;
    bool blank = false;
    for (char c : events.text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
        } else {
            if (blank && !folded.empty()) {
                folded += ' ';
            }
            blank = false;
            folded += c;
        }
    }
    if (!folded.empty()) {
        events.stream.push_back("T" + folded);
    }
    events.text.clear();
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    Events& events = *static_cast<Events*>(data);
    std::string element = name;
    Open node;
    node.name = element;
    const std::size_t tagStart = static_cast<std::size_t>(XML_GetCurrentByteIndex(events.parser));
    events.startTagEnd =
        tagStart + static_cast<std::size_t>(XML_GetCurrentByteCount(events.parser));
    if (events.expectSection) {
        events.expectSection = false;
        if (element != "StartTiles") {
            events.misplaced = true;
        }
    }
    if (events.sectionDepth > 0) {
        std::size_t depth = events.open.size();
        if (events.overridesDepth == 0 && element == "RegionalOverrides") {
            events.overridesDepth = depth;
        } else if (events.overridesDepth == 0 && events.tileSlot < 0 && SlotOf(element) >= 0) {
            events.tileSlot = SlotOf(element);
            events.tileDepth = depth;
            events.valueTaken = false;
            events.valueStarted = false;
        } else if (events.tileSlot >= 0 && !events.valueTaken && depth == events.tileDepth + 1) {
            events.valueTaken = true;
            events.valueStarted = true;
            events.valueDepth = depth;
            events.value.clear();
        }
        events.open.push_back(node);
        return;
    }
    if (element == "StartTiles") {
        events.sectionStart = tagStart;
        ++events.sections;
        if (!events.open.empty() && events.open.back().place) {
            ++events.sectionsInPlace;
        }
        events.sectionDepth = events.open.size() + 1;
        events.open.push_back(node);
        return;
    }
    FlushText(events);
    std::string line = "S" + element;
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        line += std::string(" ") + attributes[i] + "=" + attributes[i + 1];
    }
    events.stream.push_back(line);
    node.oobeSettings = EqualsIgnoreCase(element, "settings") &&
                        EqualsIgnoreCase(AttributeValue(attributes, "pass"), "oobeSystem");
    node.place =
        !events.open.empty() && events.open.back().oobeSettings &&
        EqualsIgnoreCase(element, "component") &&
        EqualsIgnoreCase(AttributeValue(attributes, "name"), "Microsoft-Windows-Shell-Setup");
    if (node.place) {
        // Self-closing: its one event holds the whole "<.../>".
        const std::string& bytes = *events.bytes;
        bool selfClosing = bytes.compare(events.startTagEnd - 2, 2, "/>") == 0;
        events.placeOffsets.push_back(selfClosing ? events.startTagEnd - 2 : events.startTagEnd);
        ++events.places;
        events.expectSection = true;
    }
    events.open.push_back(node);
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
    Events& events = *static_cast<Events*>(data);
    std::size_t depth = events.open.size() - 1;
    events.expectSection = false;
    if (events.sectionDepth > 0) {
        if (events.valueStarted && depth == events.valueDepth && events.tileSlot >= 0) {
            events.slotValues[events.tileSlot] = events.value;
            events.slotSeen[events.tileSlot] = true;
            events.valueStarted = false;
            events.valueDepth = 0;
        }
        if (events.tileSlot >= 0 && depth == events.tileDepth) {
            events.tileSlot = -1;
        }
        if (events.overridesDepth == depth) {
            events.overridesDepth = 0;
        }
        if (depth + 1 == events.sectionDepth) {
            events.sectionDepth = 0;
            // The end of its end tag (expat reports the end of a self-closing one as an empty
            // event just past its "/>").
            std::size_t end = static_cast<std::size_t>(XML_GetCurrentByteIndex(events.parser) +
                                                       XML_GetCurrentByteCount(events.parser));
            events.sectionRanges.push_back(AnswerCut{events.sectionStart, end});
        }
        events.open.pop_back();
        return;
    }
    FlushText(events);
    events.stream.push_back("E" + events.open.back().name);
    events.open.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    Events& events = *static_cast<Events*>(data);
    if (events.sectionDepth > 0) {
        if (events.valueStarted) {
            events.value.append(text, static_cast<std::size_t>(length));
        }
        return;
    }
    events.text.append(text, static_cast<std::size_t>(length));
}

void XMLCALL OnComment(void* data, const XML_Char* text) {
    Events& events = *static_cast<Events*>(data);
    if (events.sectionDepth == 0) {
        FlushText(events);
        events.stream.push_back(std::string("C") + text);
    }
}

void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char* text) {
    Events& events = *static_cast<Events*>(data);
    if (events.sectionDepth == 0) {
        FlushText(events);
        events.stream.push_back(std::string("P") + target + " " + text);
    }
}

// False when the bytes are not well-formed XML, as the program's stand-in judges it.
bool ReadEvents(const std::string& bytes, Events& events) {
    // Names as written: the program's verdict (with namespaces) is WellFormed's.
    events.parser = XML_ParserCreate("UTF-8");
    events.bytes = &bytes;
    XML_SetUserData(events.parser, &events);
    XML_SetElementHandler(events.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(events.parser, OnText);
    XML_SetCommentHandler(events.parser, OnComment);
    XML_SetProcessingInstructionHandler(events.parser, OnInstruction);
    bool parsed = XML_Parse(events.parser, bytes.data(), static_cast<int>(bytes.size()),
                            XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(events.parser);
    events.parser = nullptr;
    FlushText(events);
    return parsed;
}

// The verdict the program uses (namespaces processed), for the choice of promise.
bool WellFormed(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
    bool parsed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

// The UTF-16 bytes of UTF-8 text, in either byte order.
std::string Utf16Of(const std::string& utf8, bool bigEndian) {
    std::wstring wide;
    WideFromUtf8(utf8.data(), utf8.size(), wide);
    std::vector<std::uint8_t> le = Utf16LeFromWide(wide, false);
    std::string bytes(le.begin(), le.end());
    for (std::size_t i = 0; bigEndian && i + 1 < bytes.size(); i += 2) {
        std::swap(bytes[i], bytes[i + 1]);
    }
    return bytes;
}

// The file saved as UTF-16 (with its mark) gives the new content of its UTF-8 form with a mark,
// in UTF-16 of the same byte order.
void CheckUtf16Forms(const std::string& answer, const std::vector<std::wstring>& section) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string marked = answer.compare(0, 3, mark) == 0 ? answer : mark + answer;
    const std::string expected = NewAnswerFileBytes(AnswerFileOfBytes(marked, false), section);
    for (bool bigEndian : {false, true}) {
        const AnswerFile file = AnswerFileOfBytes(Utf16Of(marked, bigEndian), false);
        if (file.state != AnswerFileState::Good ||
            NewAnswerFileBytes(file, section) != Utf16Of(expected, bigEndian)) {
            FuzzFailure(std::string("the file in UTF-16") + (bigEndian ? "BE" : "LE") +
                        " gave another result:\n" + answer);
        }
    }
}

std::vector<RegionalOverride> NewLayouts() {
    RegionalOverride base;
    base.layout.slots[0] = L"New.Wide_1!App";
    base.layout.slots[20] = L"C:\\Tom & Jerry\\<Best>.lnk";
    RegionalOverride germany;
    germany.order = 1;
    germany.regions = {L"DE"};
    germany.layout = base.layout;
    germany.layout.slots[6] = L"New.Square_1!App";
    return {base, germany};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string answer = BuiltAnswerFile(input);
    const AnswerFile file = AnswerFileOfBytes(answer, false);

    if (!WellFormed(answer)) {
        std::wstring decoded;
        bool utf8 = WideFromUtf8(answer.data(), answer.size(), decoded);
        AnswerFileState refused = utf8 ? AnswerFileState::NotWellFormed : AnswerFileState::NotUtf8;
        if (file.state != refused || file.problem.empty() || RefusedBeforeBackup(file) != utf8) {
            FuzzFailure("a file that is not well-formed was not refused:\n" + answer);
        }
        return 0;
    }
    Events before;
    ReadEvents(answer, before);
    if (file.state != AnswerFileState::Good) {
        FuzzFailure("the read refused a well-formed file (" + Utf8FromWide(file.problem) + "):\n" +
                    answer);
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        std::string expected = before.slotSeen[slot] ? before.slotValues[slot] : std::string();
        if (Utf8FromWide(file.scan.tiles.slots[slot]) != expected) {
            FuzzFailure("slot " + std::to_string(slot) + " read as \"" +
                        Utf8FromWide(file.scan.tiles.slots[slot]) + "\" instead of \"" + expected +
                        "\":\n" + answer);
        }
    }
    if (file.scan.places != before.places) {
        FuzzFailure("the read found " + std::to_string(file.scan.places) + " places instead of " +
                    std::to_string(before.places) + ":\n" + answer);
    }
    if (file.scan.cuts.size() != before.sectionRanges.size()) {
        FuzzFailure("the scan found " + std::to_string(file.scan.cuts.size()) +
                    " sections instead of " + std::to_string(before.sectionRanges.size()) + ":\n" +
                    answer);
    }
    for (std::size_t i = 0; i < file.scan.cuts.size(); ++i) {
        const AnswerCut& cut = file.scan.cuts[i];
        const AnswerCut& whole = before.sectionRanges[i];
        if (cut.from != whole.from || cut.to != whole.to) {
            FuzzFailure("section " + std::to_string(i) + " cut at " + std::to_string(cut.from) +
                        ".." + std::to_string(cut.to) + " instead of " +
                        std::to_string(whole.from) + ".." + std::to_string(whole.to) + ":\n" +
                        answer);
        }
    }
    for (std::size_t i = 0; i < file.scan.placesAt.size() && i < before.placeOffsets.size(); ++i) {
        if (file.scan.placesAt[i].at != before.placeOffsets[i]) {
            FuzzFailure("place " + std::to_string(i) + " at " +
                        std::to_string(file.scan.placesAt[i].at) + " instead of " +
                        std::to_string(before.placeOffsets[i]) + ":\n" + answer);
        }
    }
    if (before.places == 0) {
        return 0;
    }
    const std::vector<std::wstring> section = StartTilesSectionLines(NewLayouts());
    const std::string after = NewAnswerFileBytes(file, section);
    Events result;
    if (!ReadEvents(after, result) || !WellFormed(after)) {
        FuzzFailure("the result is not well-formed:\n" + answer + "\n----\n" + after);
    }
    if (result.places != before.places || result.sections != result.places ||
        result.sectionsInPlace != result.places || result.misplaced) {
        FuzzFailure("the result does not hold one section first in each place:\n" + answer +
                    "\n----\n" + after);
    }
    if (result.stream != before.stream) {
        FuzzFailure("the result differs from the input outside the sections:\n" + answer +
                    "\n----\n" + after);
    }
    if (NewAnswerFileBytes(AnswerFileOfBytes(after, false), section) != after) {
        FuzzFailure("the result written again changed:\n" + answer + "\n----\n" + after);
    }
    CheckUtf16Forms(answer, section);
    return 0;
}
