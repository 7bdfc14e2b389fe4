/*
 * Counts the filled slots in a range, names a slot by its kind and its number within that kind,
 * and turns a layout into the log's dump lines. LayoutDumpLines calls SlotName once per slot in
 * index order.
 */
#include "base/tile_layout.h"

#include "platform/text.h"

int CountFilled(const TileLayout& layout, int first, int count) {
    int filled = 0;
    for (int index = first; index < first + count; ++index) {
        filled += layout.slots[index].empty() ? 0 : 1;
    }
    return filled;
}

std::wstring SlotName(int index) {
    if (index < FirstSquareSlot) {
        // Index 3 gives WideTile4; index 6 falls through to SquareTile1, and index 18 to
        // SquareOrDesktopTile1.
        return L"WideTile" + DecimalText(index - FirstWideSlot + 1);
    }
    if (index < FirstSquareOrDesktopSlot) {
        return L"SquareTile" + DecimalText(index - FirstSquareSlot + 1);
    }
    return L"SquareOrDesktopTile" + DecimalText(index - FirstSquareOrDesktopSlot + 1);
}

std::vector<std::wstring> LayoutDumpLines(const TileLayout& layout) {
    std::vector<std::wstring> lines;
    for (int index = 0; index < SlotCount; ++index) {
        lines.push_back(SlotName(index) + L" = " + layout.slots[index]);
    }
    return lines;
}
