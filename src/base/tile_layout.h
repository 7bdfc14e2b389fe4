// The preset Start layout: 30 slots in a fixed order, six WideTile slots (indices 0 to 5), twelve
// SquareTile slots (6 to 17) and twelve SquareOrDesktopTile slots (18 to 29). An empty string is
// a free slot; any other text is kept exactly as given.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int SlotCount = 30;
constexpr int WideSlotCount = 6;
constexpr int SquareSlotCount = 12;
constexpr int SquareOrDesktopSlotCount = 12;
constexpr int FirstWideSlot = 0;
constexpr int FirstSquareSlot = 6;
constexpr int FirstSquareOrDesktopSlot = 18;

struct TileLayout {
    std::array<std::wstring, SlotCount> slots;
};

// The number of filled slots among count slots from index first.
int CountFilled(const TileLayout& layout, int first, int count);

// The key below HKEY_LOCAL_MACHINE whose subkeys hold the Start-screen layout, one per slot.
inline constexpr wchar_t SvdenKeyPath[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\";

// The slot's name with its number within its kind: L"WideTile1", L"SquareTile12",
// L"SquareOrDesktopTile3".
std::wstring SlotName(int index);

// The 30 slots as the log dumps them, one line each: "WideTile1 = <text>" and so on.
std::vector<std::wstring> LayoutDumpLines(const TileLayout& layout);
