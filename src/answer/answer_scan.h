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
#include <memory>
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

// What the scan of a file found.
struct AnswerScan {
    TileLayout tiles;                          // the base-layout tiles of every section
    std::vector<std::wstring> overrideRegions; // CountryOrRegionID of every RegionalOverride
    int sections = 0;                          // StartTiles elements
    std::vector<TileLayout> sectionBases;      // readOverrides: the base layout of each section
    std::vector<WrittenLayout> overrides;      // readOverrides: every RegionalOverride
    int places = 0;                            // Shell-Setup components of an oobeSystem pass
};

// Reads an answer file line after line; where the reading stands is its own.
class AnswerScanner {
  public:
    // With readOverrides the scan also gathers each section's base layout on its own and every
    // RegionalOverride with its Order, regions and tiles, for the layout report; the cuts and
    // places it finds are the same either way.
    explicit AnswerScanner(bool readOverrides);
    ~AnswerScanner();
    AnswerScanner(const AnswerScanner&) = delete;
    AnswerScanner& operator=(const AnswerScanner&) = delete;

    // Reads the next line and appends to edits what it asks to change in that line, in the order
    // of their columns.
    void ScanLine(const std::wstring& line, std::vector<AnswerEdit>& edits);
    // What the scan found in the lines read so far.
    const AnswerScan& Found() const;

  private:
    struct Work;
    std::unique_ptr<Work> work_;
};
