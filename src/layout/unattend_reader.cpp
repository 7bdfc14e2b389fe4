// ReadUnattendLayout: takes the tiles out of the StartTiles section of the answer file and
// rewrites the file without the section.
#include "layout/answer_edit.h"
#include "layout/answer_scan.h"
#include "layout/rewrite_pass.h"
#include "layout/unattend_store.h"

namespace {

int ReadLayoutInStage(TileLayout& layout, AnswerFileStage& found, RewriteStage stage) {
    LogFile log;
    RewritePass pass;
    if (!StartRewritePass(pass, log, true, stage)) {
        return 0;
    }
    found.backupMade = pass.backupMade;

    AnswerScan scan;
    scan.tiles = layout; // slots that no tile names stay as they are
    AnswerLineEditor editor;
    std::vector<AnswerEdit> edits;
    std::vector<AnswerEdit> cuts;
    std::vector<std::wstring> lines;
    const std::vector<std::wstring> noSection;
    std::wstring line;
    while (NextAnswerLine(pass, line)) {
        edits.clear();
        ScanAnswerLine(scan, line, edits);
        cuts.clear();
        for (const AnswerEdit& edit : edits) {
            if (edit.kind == AnswerEditKind::CutFrom || edit.kind == AnswerEditKind::CutTo) {
                cuts.push_back(edit);
            }
        }
        lines.clear();
        EditAnswerLine(editor, line, cuts, noSection, lines);
        for (const std::wstring& kept : lines) {
            WriteCopyLine(pass, kept);
        }
    }
    // Without its end the section would swallow the rest of the file.
    if (editor.inCut) {
        StopRewritePass(pass, L"The StartTiles section of the answer file is never closed; the "
                              L"answer file is left unchanged.");
    }
    layout = scan.tiles;
    found.overrideRegions = scan.overrideRegions;
    return FinishRewritePass(pass, log);
}

} // namespace

int ReadUnattendLayout(TileLayout& layout) {
    AnswerFileStage found;
    return ReadLayoutInStage(layout, found, RewriteStage::Whole);
}

int ReadUnattendLayoutStaged(TileLayout& layout, AnswerFileStage& found) {
    found = AnswerFileStage();
    return ReadLayoutInStage(layout, found, RewriteStage::First);
}
