// The StartTiles section that the default mode writes into the answer file, as its lines: the base
// layout, then one RegionalOverride per region, indented with tabs for its place as the first child
// of a Shell-Setup component. Only filled slots are written; values are XML-escaped.
#pragma once

#include "base/regional_override.h"

#include <string>
#include <vector>

// The lines of the section (without line breaks). The first record numbered 0 is the base layout,
// wherever it stands in the list; every other record is a RegionalOverride, in list order.
// RegionalOverrides is written only when there is at least one override.
std::vector<std::wstring> StartTilesSectionLines(const std::vector<RegionalOverride>& overrides);
