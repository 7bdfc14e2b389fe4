/*
 * Gathers warnings about add-on tile files and required applications, changing nothing.
 * TileWarnings walks the catalogue in order and skips files whose path is too long or that
 * describe no tile. It runs FileWarnings on each remaining file, which checks one file's fields
 * for values that stop or change placement. It then compares the file's AppIdOrPath, ignoring
 * case, with each earlier tile file to report duplicates. Last, it checks each required
 * application against the layout.
 */
#include "addons/tile_warnings.h"

#include "addons/placement.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// A SortScore written as a whole number: blanks around it, a sign, digits.
bool IsWholeNumber(const std::wstring& text) {
    // Example: " 12 " and "-7" pass; "+" and "12a" fail, since at least one digit must follow the
    // optional sign and only blanks may follow the digits.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) {
        ++at;
    }
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        ++at;
    }
    std::size_t digits = at;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        ++at;
    }
    if (at == digits) {
        return false;
    }
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) {
        ++at;
    }
    return at == text.size();
}

void FileWarnings(const CatalogueFile& file, std::vector<std::wstring>& warnings) {
    const TileInfo& tile = file.tile;
    const std::wstring head = L"Warning: " + file.iniPath + L": ";
    if (tile.AppIdOrPath.empty()) {
        warnings.push_back(head + L"no AppIdOrPath; the tile is never placed.");
    }
    bool modern = EqualsIgnoreCase(tile.Type, L"Modern");
    bool desktop = EqualsIgnoreCase(tile.Type, L"Desktop");
    if (!modern && !desktop) {
        warnings.push_back(head + L"Type \"" + tile.Type +
                           L"\" is neither Modern nor Desktop; the tile is never placed.");
    }
    bool knownSize = EqualsIgnoreCase(tile.DefaultSize, L"Wide") ||
                     EqualsIgnoreCase(tile.DefaultSize, L"Square");
    // A modern tile with an unknown size, even an empty one, is never placed. A desktop tile with
    // an empty DefaultSize gets no warning; only a non-empty unknown one does.
    if (modern && !knownSize) {
        warnings.push_back(head + L"DefaultSize \"" + tile.DefaultSize +
                           L"\" is neither Wide nor Square; the tile is never placed.");
    } else if (desktop && !knownSize && !tile.DefaultSize.empty()) {
        warnings.push_back(head + L"DefaultSize \"" + tile.DefaultSize +
                           L"\" is neither Wide nor Square; a desktop tile is placed square.");
    }
    // An empty SortScore text draws no warning; the warning quotes the raw text beside the value
    // SortScore holds.
    if (!file.sortScoreText.empty() && !IsWholeNumber(file.sortScoreText)) {
        warnings.push_back(head + L"SortScore \"" + file.sortScoreText +
                           L"\" is not a number; it counts as " + std::to_wstring(tile.SortScore) +
                           L".");
    }
    for (const std::wstring& region : tile.SupportRegion) {
        // Only exactly two ASCII letters pass, in either case: "us" and "US" pass, while "USA" and
        // "U1" do not.
        if (region.size() != 2 || !IsAsciiLetter(region[0]) || !IsAsciiLetter(region[1])) {
            warnings.push_back(head + L"region \"" + region +
                               L"\" is not a code of two letters; it gets a layout of its own "
                               L"all the same.");
        }
    }
    // The shortcut is looked up only for desktop tiles that name a path, so an empty AppIdOrPath
    // is reported once, above.
    if (desktop && !tile.AppIdOrPath.empty() && !PathExists(tile.AppIdOrPath)) {
        warnings.push_back(head + L"the shortcut " + tile.AppIdOrPath +
                           L" of this desktop tile does not exist in the image.");
    }
}

} // namespace

std::vector<std::wstring> TileWarnings(const Configuration& config, const AddOnCatalogue& catalogue,
                                       const TileLayout& layout) {
    std::vector<std::wstring> warnings;
    std::vector<const CatalogueFile*> tiles;
    for (const CatalogueFile& file : catalogue.files) {
        if (file.pathTooLong || !file.describesTile) {
            continue;
        }
        FileWarnings(file, warnings);
        // An empty AppIdOrPath never counts as a duplicate. The break stops at the earliest match,
        // so with three files naming one tile, the second and third each get a warning naming the
        // first.
        for (const CatalogueFile* earlier : tiles) {
            if (!file.tile.AppIdOrPath.empty() &&
                EqualsIgnoreCase(earlier->tile.AppIdOrPath, file.tile.AppIdOrPath)) {
                warnings.push_back(L"Warning: " + file.iniPath + L": the tile " +
                                   file.tile.AppIdOrPath + L" is described already by " +
                                   earlier->iniPath + L"; this file adds nothing.");
                break;
            }
        }
        // Added even when it is a duplicate; the earliest file still matches first for any later
        // one.
        tiles.push_back(&file);
    }
    // n + 1 is the key's 1-based number: config.required[0] is reported as AppIdOrPath1.
    for (std::size_t n = 0; n < config.required.size(); ++n) {
        if (!IsInLayout(layout, config.required[n])) {
            warnings.push_back(L"Warning: the required tile " + config.required[n] +
                               L" ([Requirement] AppIdOrPath" + std::to_wstring(n + 1) +
                               L") is not in the layout.");
        }
    }
    return warnings;
}
