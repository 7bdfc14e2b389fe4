// Finds the places in the answer file that the Start layout concerns, by the file's XML structure,
// in one pass over its UTF-8 bytes: the StartTiles elements (to be cut out, with the tiles of their
// base layout) and the Microsoft-Windows-Shell-Setup components of the oobeSystem pass (where a
// new section goes), each as a byte offset. Text in comments, CDATA sections, processing
// instructions, the XML declaration and attribute values is never taken for markup. Only the texts
// the layout needs (tile values, regions, an override's Order) are decoded to wide strings.
//
// The scan expects a file that the platform's XML parser has found well-formed; on any other
// input it still ends safely, but what it finds is then of no use.
#pragma once

#include "base/tile_layout.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A StartTiles element as it stands in the bytes: from the "<" of its start tag to one past the
// ">" of its end tag (or of its "/>").
struct AnswerCut {
    std::size_t from = 0;
    std::size_t to = 0;
};

// Where a new section goes: one past the ">" that ends the start tag of a Shell-Setup component;
// for a self-closing component, at its "/>", which becomes ">", the section and an end tag.
struct AnswerPlace {
    std::size_t at = 0;
    bool selfClosing = false;
    std::string endTag; // selfClosing: the component's end tag, its name as written
    std::string indent; // selfClosing: the blanks that begin the line of its start tag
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

// A comment that stands directly inside a StartTiles element, as written between "<!--" and
// "-->": where a run records what the section was made from.
struct SectionComment {
    int section = 0; // the StartTiles element it stands in, 0 for the first
    std::string text;
};

// What the scan of a file found.
struct AnswerScan {
    TileLayout tiles;                            // the base-layout tiles of every section
    std::vector<std::wstring> overrideRegions;   // CountryOrRegionID of every RegionalOverride
    int sections = 0;                            // StartTiles elements
    std::vector<TileLayout> sectionBases;        // readOverrides: the base layout of each section
    std::vector<WrittenLayout> overrides;        // readOverrides: every RegionalOverride
    std::vector<SectionComment> sectionComments; // comments directly inside a StartTiles element
    int places = 0;                              // Shell-Setup components of an oobeSystem pass
    std::vector<AnswerCut> cuts;                 // the StartTiles elements, in file order
    std::vector<AnswerPlace> placesAt;           // the places, in file order
    bool unclosed = false;                       // a StartTiles element reaches the end of the text
};

// Scans text, the answer file's content as UTF-8 (a leading byte-order mark is passed over). With
// readOverrides the scan also gathers each section's base layout on its own and every
// RegionalOverride with its Order, regions and tiles, for the layout report; the cuts and places
// it finds are the same either way.
AnswerScan ScanAnswerText(std::string_view text, bool readOverrides);
