// Finds the places in the answer file that the Start layout concerns, by the file's XML structure,
// one line at a time: the StartTiles elements (to be cut out, with the tiles of their base layout)
// and the Microsoft-Windows-Shell-Setup components of the oobeSystem pass (where a new section
// goes). Text in comments, CDATA sections, processing instructions, the XML declaration and
// attribute values is never taken for markup.
//
// The scan expects a file that the platform's XML parser has found well-formed; on any other
// input it still ends safely, but what it finds is then of no use.
#pragma once

#include "base/tile_layout.h"

#include <cstddef>
#include <string>
#include <vector>

// A change the scan asks for in the line it has just read. Columns count the characters of that
// line (without its line break).
enum class AnswerEditKind {
    CutFrom,             // a StartTiles element begins at column (its "<")
    CutTo,               // the StartTiles element ends just before column (one past its last ">")
    InsertAt,            // a section goes in at column, one past the ">" that ends the start tag
                         // of a Shell-Setup component
    InsertAtSelfClosing, // the same for a self-closing component, whose "/>" ends at column
};

struct AnswerEdit {
    AnswerEditKind kind = AnswerEditKind::CutFrom;
    std::size_t column = 0;
    std::wstring endTag; // InsertAtSelfClosing: the component's end tag, its name as written
    std::wstring indent; // InsertAtSelfClosing: the blanks that begin the start tag's first line
};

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

// One layout of a StartTiles section as written: the section's base layout, or one of its
// RegionalOverride elements (the scan gathers these only with readOverrides set; the layout
// report lists both).
struct WrittenLayout {
    int section = 0;                   // the StartTiles element it stands in, 0 for the first
    bool base = true;                  // the section's base layout; else a RegionalOverride
    std::wstring order;                // an override's Order as written, blanks around it dropped
    std::vector<std::wstring> regions; // an override's CountryOrRegionID values, in file order
    TileLayout layout;
};

struct ScanElement {
    std::wstring name;
    bool oobeSystemSettings = false; // a settings element whose pass is oobeSystem
};

constexpr std::size_t NoDepth = static_cast<std::size_t>(-1);

struct AnswerScan {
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

    // With readOverrides set (before the first line) the scan also gathers each section's base
    // layout on its own and every RegionalOverride with its Order, regions and tiles, for the
    // layout report; the cuts and places it finds are the same either way.
    bool readOverrides = false;
    std::size_t overrideDepth = NoDepth; // the RegionalOverride being read

    // What the scan found.
    TileLayout tiles;                          // the base-layout tiles of every section
    std::vector<std::wstring> overrideRegions; // CountryOrRegionID of every RegionalOverride
    int sections = 0;                          // StartTiles elements
    std::vector<TileLayout> sectionBases;      // readOverrides: the base layout of each section
    std::vector<WrittenLayout> overrides;      // readOverrides: every RegionalOverride
    int places = 0;                            // Shell-Setup components of an oobeSystem pass
};

// Reads one line of the answer file and appends to edits what it asks to change in that line, in
// the order of their columns.
void ScanAnswerLine(AnswerScan& scan, const std::wstring& line, std::vector<AnswerEdit>& edits);
