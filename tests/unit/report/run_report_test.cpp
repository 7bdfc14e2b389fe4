#include "report/run_report.h"

#include <gtest/gtest.h>

namespace {

TileLayout Layout(const std::vector<std::pair<int, std::wstring>>& slots) {
    TileLayout layout;
    for (const auto& slot : slots) {
        layout.slots[slot.first] = slot.second;
    }
    return layout;
}

} // namespace

// Each tile of a run's layout is traced to where it came from; required tiles and tiles that
// balancing moved between groups are marked.
TEST(NotesOfRun, TracesEveryTileOfEveryRecord) {
    RunTileSources sources;
    sources.answerFile = Layout({{0, L"Old.App!x"}});
    sources.registry = Layout({{0, L"Reg.Shadowed!x"}, {6, L"Reg.App!x"}});
    TileInfo tile;
    tile.AppIdOrPath = L"AddOn.App!x";
    tile.DescriptionFile = L"20-AddOn.ini";
    sources.addOnTiles = {tile};
    sources.required = {L"reg.app!X"};
    sources.backupItem = L"C:\\Backup.lnk";
    // Placed: the registry tile stood in a square slot; balancing moved it to a wide one and
    // added the backup item.
    TileLayout placed = Layout({{0, L"Old.App!x"}, {6, L"Reg.App!x"}, {18, L"AddOn.App!x"}});
    sources.trace.placed = {placed};

    RegionalOverride record;
    record.order = 0;
    record.layout = Layout({{0, L"OLD.APP!X"},
                            {1, L"Reg.App!x"},
                            {18, L"AddOn.App!x"},
                            {19, L"C:\\Backup.lnk"},
                            {20, L"Unknown!x"}});
    std::vector<RunLayoutNotes> notes = NotesOfRun({record}, sources);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].order, 0);

    struct Expected {
        int slot;
        TileOrigin origin;
        std::wstring file;
        bool required;
        bool moved;
    };
    const Expected cases[] = {
        {0, TileOrigin::AnswerFile, L"", false, false},
        {1, TileOrigin::Registry, L"", true, true},
        {18, TileOrigin::AddOn, L"20-AddOn.ini", false, false},
        {19, TileOrigin::BackupItem, L"", false, false},
        {20, TileOrigin::Unknown, L"", false, false},
        {2, TileOrigin::Unknown, L"", false, false},
    };
    for (const Expected& c : cases) {
        const TileNote& note = notes[0].notes[c.slot];
        EXPECT_EQ(note.origin, c.origin) << "slot " << c.slot;
        EXPECT_EQ(note.addOnFile, c.file) << "slot " << c.slot;
        EXPECT_EQ(note.required, c.required) << "slot " << c.slot;
        EXPECT_EQ(note.movedGroup, c.moved) << "slot " << c.slot;
    }
}
