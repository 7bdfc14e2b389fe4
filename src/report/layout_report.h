// The layout report: what the StartTiles section(s) of an answer file hold, record by record
// (each section's base layout, then its regional overrides with their Order and regions), and
// what a run knows about where each tile came from. report_page.h draws it as a web page.
#pragma once

#include "answer/answer_file.h"
#include "base/tile_layout.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LayoutReport {
    int sections = 0;                   // StartTiles elements in the file
    std::vector<WrittenLayout> records; // per section: the base, then the overrides in file order
};

// Where a tile of a run's layout came from.
enum class TileOrigin {
    Unknown,
    AnswerFile, // the old StartTiles section of the answer file
    Registry,   // the registry layout below SVDEn
    AddOn,      // an add-on tile description file (TileNote::addOnFile)
    BackupItem, // [BackupItem] of Tilewright.ini, added by balancing
};

struct TileNote {
    TileOrigin origin = TileOrigin::Unknown;
    std::wstring addOnFile;  // AddOn: the description file's name
    bool required = false;   // listed under [Requirement]
    bool movedGroup = false; // balancing moved it between the wide and square groups
};

// What a default-mode run knows about one layout it wrote: the record's order number (0 for the
// base layout), the layout as written, and a note per slot. A note is shown for a slot of the
// report only where the answer file holds the same text in the same slot of the same record.
struct RunLayoutNotes {
    std::int32_t order = 0;
    TileLayout layout;
    std::array<TileNote, SlotCount> notes;
    // The add-on tiles that got no place of their own in this layout, one line each: the tile, its
    // file and why.
    std::vector<std::wstring> unplaced;
};

// The records of an answer file read for the report (ReadAnswerFile with forReport).
LayoutReport ReportOfAnswerFile(const AnswerFile& file);

// Reads the answer file at path (a Windows path) into report. False, with problem set to a
// log-style line, when the file is missing, cannot be read, is not UTF-8 text or is not
// well-formed XML ("The answer file is not well-formed XML (line L, column C: reason); it is left
// unchanged."). Nothing is written.
bool ReadLayoutReport(const std::wstring& path, LayoutReport& report, std::wstring& problem);

// The text a tile shows in large type: the part before "!" of an application identifier, the
// file name of a path, else the whole value.
std::wstring TileLabel(const std::wstring& value);
