/*
 * Builds the lines of a StartTiles section from a list of RegionalOverride records. The first
 * record whose order is 0 becomes the base layout, and every other record becomes a
 * RegionalOverride element with its Order, its numbered Regions and its own tiles. Each line is
 * made as tabs followed by pieces. A layout block written inside an override is indented two tabs
 * deeper than the base layout. Tile values and regions are escaped for XML, and a slot with no
 * value writes nothing.
 */
#include "answer/start_tiles_section.h"

#include "answer/xml_text.h"
#include "platform/text.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace {

// The number in decimal, zero-padded to at least two digits (as "%02d" writes it).
std::wstring TwoDigits(std::int32_t number) {
    std::wstring digits = DecimalText(number);
    // For example, 7 gives "07" and 12 gives "12"; a negative number is not padded, so -3 gives
    // "-3".
    return (number >= 0 && number < 10) ? L"0" + digits : digits;
}

// One line of the section: tabs, then the pieces one after the other, made in one buffer (the
// section of fifty regions has thousands of lines).
void WriteSectionLine(std::vector<std::wstring>& section, int tabs,
                      std::initializer_list<std::wstring_view> pieces) {
    // The size is summed first so that a single reserve holds the whole line: five tabs and "<",
    // "WideTile1", ">" make 5+1+9+1 = 16.
    std::size_t size = static_cast<std::size_t>(tabs);
    for (std::wstring_view piece : pieces) {
        size += piece.size();
    }
    std::wstring line;
    line.reserve(size);
    line.append(static_cast<std::size_t>(tabs), L'\t');
    for (std::wstring_view piece : pieces) {
        line.append(piece);
    }
    section.push_back(std::move(line));
}

// One tile as three lines, named with the number of its slot; a free slot writes nothing.
void WriteTile(std::vector<std::wstring>& section, int depth, const TileLayout& layout, int index,
               std::wstring_view valueTag) {
    const std::wstring& value = layout.slots[index];
    if (value.empty()) {
        return;
    }
    const std::wstring name = SlotName(index);
    // The tile element stands one tab deeper than WideTiles or SquareTiles (4+depth), and its
    // value element one tab deeper than the tile.
    WriteSectionLine(section, 5 + depth, {L"<", name, L">"});
    WriteSectionLine(section, 6 + depth,
                     {L"<", valueTag, L">", EscapeXmlText(value), L"</", valueTag, L">"});
    WriteSectionLine(section, 5 + depth, {L"</", name, L">"});
}

// WideTiles and SquareTiles of a layout; depth is 0 for the base layout and 2 inside an override.
void WriteLayoutBlock(std::vector<std::wstring>& section, int depth, const TileLayout& layout) {
    // The WideTiles and SquareTiles elements are written even when the layout has no tiles.
    WriteSectionLine(section, 4 + depth, {L"<WideTiles>"});
    for (int index = FirstWideSlot; index < FirstWideSlot + WideSlotCount; ++index) {
        WriteTile(section, depth, layout, index, L"AppId");
    }
    WriteSectionLine(section, 4 + depth, {L"</WideTiles>"});
    WriteSectionLine(section, 4 + depth, {L"<SquareTiles>"});
    for (int index = FirstSquareSlot; index < FirstSquareSlot + SquareSlotCount; ++index) {
        WriteTile(section, depth, layout, index, L"AppId");
    }
    // The square-or-desktop slots follow the square slots inside SquareTiles, and their value is
    // written as AppIdOrPath instead of AppId.
    for (int index = FirstSquareOrDesktopSlot;
         index < FirstSquareOrDesktopSlot + SquareOrDesktopSlotCount; ++index) {
        WriteTile(section, depth, layout, index, L"AppIdOrPath");
    }
    WriteSectionLine(section, 4 + depth, {L"</SquareTiles>"});
}

void WriteOverrideBlock(std::vector<std::wstring>& section, const RegionalOverride& record) {
    WriteSectionLine(section, 5, {L"<RegionalOverride>"});
    // The Order is padded to two digits, so order 1 is written as "01".
    WriteSectionLine(section, 6, {L"<Order>", TwoDigits(record.order), L"</Order>"});
    WriteSectionLine(section, 6, {L"<Regions>"});
    // Keys count from 1, in the order of record.regions.
    int key = 1;
    for (const std::wstring& region : record.regions) {
        WriteSectionLine(section, 7, {L"<Region>"});
        WriteSectionLine(section, 8, {L"<Key>", DecimalText(key), L"</Key>"});
        WriteSectionLine(section, 8,
                         {L"<CountryOrRegionID>", EscapeXmlText(region), L"</CountryOrRegionID>"});
        WriteSectionLine(section, 7, {L"</Region>"});
        ++key;
    }
    WriteSectionLine(section, 6, {L"</Regions>"});
    // Depth 2 puts the override's WideTiles at six tabs, at the level of its Order and Regions.
    WriteLayoutBlock(section, 2, record.layout);
    WriteSectionLine(section, 5, {L"</RegionalOverride>"});
}

} // namespace

std::vector<std::wstring> StartTilesSectionLines(const std::vector<RegionalOverride>& overrides) {
    std::vector<std::wstring> section;
    const RegionalOverride* base = nullptr;
    // Only the first record with order 0 becomes the base layout; a later record with order 0 is
    // written as an override.
    for (const RegionalOverride& record : overrides) {
        if (record.order == 0) {
            base = &record;
            break;
        }
    }
    WriteSectionLine(section, 3, {L"<StartTiles>"});
    if (base != nullptr) {
        WriteLayoutBlock(section, 0, base->layout);
    }
    // RegionalOverrides is written only when some record other than the base exists; with no
    // records at all, the section is just its start and end tags.
    if (overrides.size() > (base != nullptr ? 1u : 0u)) {
        WriteSectionLine(section, 4, {L"<RegionalOverrides>"});
        for (const RegionalOverride& record : overrides) {
            // Records are compared by address, so another record with order 0 is not skipped here.
            if (&record != base) {
                WriteOverrideBlock(section, record);
            }
        }
        WriteSectionLine(section, 4, {L"</RegionalOverrides>"});
    }
    WriteSectionLine(section, 3, {L"</StartTiles>"});
    return section;
}
