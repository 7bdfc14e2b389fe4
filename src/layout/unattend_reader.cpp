// The default mode's reader: takes the tiles out of the StartTiles section of the answer file and
// keeps the file without the section as a staged copy for the writer.
#include "layout/rewrite_pass.h"
#include "layout/unattend_store.h"

int ReadUnattendLayoutStaged(const RunSettings& settings, LogFile& log, TileLayout& layout,
                             AnswerFileStage& found) {
    found = AnswerFileStage();
    RewritePass pass;
    if (!StartRewritePass(pass, settings, log, true, RewriteStage::First)) {
        return 0;
    }
    found.backupMade = pass.backupMade;

    AnswerScan scan;
    scan.tiles = layout; // slots that no tile names stay as they are
    AnswerLineEditor editor;
    CopyEditedLines(pass, scan, editor, AppliedEdits::Cuts, {});
    // Without its end the section would swallow the rest of the file.
    if (editor.inCut) {
        StopRewritePass(pass, L"The StartTiles section of the answer file is never closed; the "
                              L"answer file is left unchanged.");
    }
    layout = scan.tiles;
    found.overrideRegions = scan.overrideRegions;
    found.places = pass.inputDone && pass.problem.empty() ? scan.places : -1;
    return FinishRewritePass(pass, log);
}
