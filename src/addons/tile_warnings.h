// What the default mode tolerates in its inputs but a person would want to know: add-on tile files
// that can never be placed as meant, tiles described twice, desktop shortcuts missing from the
// image, required applications missing from the layout. Shown by a dry run; a real run's log and
// result do not change for them.
#pragma once

#include "addons/catalogue.h"
#include "base/configuration.h"
#include "base/tile_layout.h"

#include <string>
#include <vector>

// One line per finding, each beginning "Warning:" and naming the file or the tile, in the
// catalogue's order, then the required applications that layout lacks. Looks up each desktop
// tile's shortcut in the image; writes nothing.
std::vector<std::wstring> TileWarnings(const Configuration& config, const AddOnCatalogue& catalogue,
                                       const TileLayout& layout);
