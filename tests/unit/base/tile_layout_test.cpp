/*
 * Fills three of TileLayout's thirty slots and checks that LayoutDumpLines lists WideTile1–6,
 * SquareTile1–12 and SquareOrDesktopTile1–12 in slot order, with empty slots still named.
 */
#include "base/tile_layout.h"

#include "platform/text.h"

#include <gtest/gtest.h>

TEST(TileLayout, DumpGivesThirtyLinesInSlotOrder) {
    TileLayout layout;
    layout.slots[0] = L"First wide";
    // Slot 17 is SquareTile12, since slots 0–5 are wide and 6–17 square.
    layout.slots[17] = L"Caf\u00e9 square";
    layout.slots[29] = L"C:\\Last.lnk";
    std::string expected;
    for (int n = 1; n <= 6; ++n) {
        expected += "WideTile" + std::to_string(n) + " = " + (n == 1 ? "First wide" : "") + "\n";
    }
    for (int n = 1; n <= 12; ++n) {
        expected +=
            "SquareTile" + std::to_string(n) + " = " + (n == 12 ? "Caf\xC3\xA9 square" : "") + "\n";
    }
    for (int n = 1; n <= 12; ++n) {
        expected += "SquareOrDesktopTile" + std::to_string(n) + " = " +
                    (n == 12 ? "C:\\Last.lnk" : "") + "\n";
    }
    std::string dumped;
    for (const std::wstring& line : LayoutDumpLines(layout)) {
        dumped += Utf8FromWide(line) + "\n";
    }
    EXPECT_EQ(dumped, expected);
}
