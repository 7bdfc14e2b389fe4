// The layout report as one self-contained web page: UTF-8, inline CSS, no script and nothing
// fetched from elsewhere, every value escaped. A summary table (one row per record: tiles per
// group, tiles that differ from the section's base layout), then every record drawn as its 30
// slots: the six wide slots as wide tiles, the twelve square and twelve square-or-desktop slots as
// squares, in slot order, empty slots shown empty.
//
// Tiles that stand in every record of their section are drawn alike (class "common"); a tile an
// override has and its base layout lacks stands out (class "added"). Everything a run adds about
// a tile's origin is held in elements of class "note", so that the page of a run and the page of
// the same answer file read later differ only there.
#pragma once

#include "report/layout_report.h"

#include <string>
#include <vector>

// The page for report; source names the answer file in the heading. notes: what the run that
// wrote the answer file knows (empty when the page is made from the file alone).
std::wstring RenderReportPage(const LayoutReport& report, const std::wstring& source,
                              const std::vector<RunLayoutNotes>& notes);
