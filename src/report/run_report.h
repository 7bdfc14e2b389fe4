// The layout report after a default-mode run that replaced the answer file, when [Path]
// ReportPath of Tilewright.ini names a file: the report of the answer file as the run left it,
// with what the run knows about each tile (where it came from, whether it is required, whether
// balancing moved it between groups).
#pragma once

#include "addons/placement.h"
#include "addons/tile_info.h"
#include "base/configuration.h"
#include "base/image_changes.h"
#include "base/log_file.h"
#include "base/regional_override.h"
#include "base/tile_layout.h"
#include "report/layout_report.h"

#include <string>
#include <vector>

// What the default mode had at hand when it built the layouts.
struct RunTileSources {
    TileLayout answerFile;            // the tiles of the old StartTiles section
    TileLayout registry;              // the registry layout
    std::vector<TileInfo> addOnTiles; // in catalogue order
    std::vector<std::wstring> required;
    std::wstring backupItem;
    PlacementTrace trace; // each record's layout after placing, before balancing, and its misses
};

// A note for every slot of every record the run wrote.
std::vector<RunLayoutNotes> NotesOfRun(const std::vector<RegionalOverride>& overrides,
                                       const RunTileSources& sources);

// The report page of the answer file a run writes (answerBytes, its whole new content). False, with
// problem set to why, when those bytes cannot be read for a report.
bool RunReportPage(const std::vector<RegionalOverride>& overrides, const RunTileSources& sources,
                   const std::string& answerBytes, std::wstring& page, std::wstring& problem);

// Writes the report of the answer file the run wrote (answerBytes, its whole new content) through
// changes to the configuration's ReportPath, if it names one; a failure is logged and changes
// nothing else. Without the key nothing is logged, and a report is drawn only when changes wants
// one (a dry run told where to draw its plan).
void WriteRunReport(const Configuration& config, LogFile& log, ImageChanges& changes,
                    const std::string& answerBytes, const std::vector<RegionalOverride>& overrides,
                    const RunTileSources& sources);
