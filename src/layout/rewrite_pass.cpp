#include "layout/rewrite_pass.h"

#include "base/run_settings.h"
#include "layout/unattend_store.h"
#include "platform/platform.h"
#include "platform/text.h"

const wchar_t* const AnswerFilePath = L"C:\\Windows\\Panther\\unattend.xml";
const wchar_t* const AnswerFileBackupPath = L"C:\\Windows\\Panther\\unattend.save.xml";

namespace {

// The copy is written in pieces of this size, not line by line.
constexpr std::size_t CopyChunkBytes = 64 * 1024;

const wchar_t ByteOrderMark = 0xFEFF;

std::wstring CopyWriteProblem(PlatformError error) {
    return L"Writing the temporary copy of the answer file failed (" + PlatformErrorText(error) +
           L"); the answer file is left unchanged.";
}

// Writes the bytes gathered so far to the copy; records the failure when the write fails.
void WriteUnwritten(RewritePass& pass) {
    if (!pass.problem.empty() || pass.unwritten.empty()) {
        return;
    }
    if (!WriteToFile(pass.copy, pass.unwritten.data(), pass.unwritten.size())) {
        StopRewritePass(pass, CopyWriteProblem(LastPlatformError()));
    }
    pass.unwritten.clear();
}

// Writes the rest of the copy, forces it onto the disk and closes it; records any failure.
void CompleteCopy(RewritePass& pass) {
    WriteUnwritten(pass);
    if (pass.problem.empty() && !FlushFileToDisk(pass.copy)) {
        StopRewritePass(pass, CopyWriteProblem(LastPlatformError()));
    }
    bool closed = CloseFile(pass.copy);
    PlatformError closeError = LastPlatformError();
    pass.copy = FileHandle();
    if (!closed) {
        StopRewritePass(pass, CopyWriteProblem(closeError));
    }
}

std::wstring TemporaryCopyPath(const RunSettings& settings) {
    return settings.moduleFolder + L"unattend.temp.xml";
}

// Deletes a copy the pass is done with; a copy that stays is logged (the next pass removes it
// before it starts, so its content never reaches the answer file).
void DeleteCopy(LogFile& log, const std::wstring& path) {
    if (!DeleteFileAt(path) && LastPlatformError() != PlatformError::NotFound) {
        LogMessage(log, L"Deleting " + path + L" failed (" +
                            PlatformErrorText(LastPlatformError()) + L").");
    }
}

// "(line 5, column 30: mismatched tag)"
std::wstring WhereAndWhy(const XmlVerdict& verdict) {
    return L"(line " + std::to_wstring(verdict.line) + L", column " +
           std::to_wstring(verdict.column) + L": " + verdict.reason + L")";
}

// True when the file holds nothing but UTF-8 text (read to its end).
bool IsUtf8TextFile(const std::wstring& path) {
    LineReader reader;
    if (!OpenLineReader(reader, path)) {
        return false;
    }
    std::wstring line;
    LineStatus status;
    while ((status = ReadNextLine(reader, line)) == LineStatus::Line) {
    }
    CloseLineReader(reader);
    return status == LineStatus::End;
}

// Before anything changes, the answer file must be well-formed XML; false, after logging why,
// when it is not or cannot be read. A missing file, and a file that is not UTF-8 text, pass on:
// the pass itself meets them and says so.
bool AnswerFileIsWellFormed(LogFile& log, const std::wstring& path) {
    if (!PathExists(path)) {
        return true;
    }
    XmlVerdict verdict;
    if (!CheckXmlFile(path, verdict)) {
        LogMessage(log, L"Reading the answer file failed (" +
                            PlatformErrorText(LastPlatformError()) + L"); it is left unchanged.");
        return false;
    }
    if (verdict.wellFormed || !IsUtf8TextFile(path)) {
        return true;
    }
    LogMessage(log, L"The answer file is not well-formed XML " + WhereAndWhy(verdict) +
                        L"; it is left unchanged.");
    return false;
}

// The complete copy must be well-formed XML before it takes the answer file's place: a fault of
// the rewrite then becomes a logged failure, never a broken answer file.
void CheckCompleteCopy(RewritePass& pass) {
    XmlVerdict verdict;
    if (!CheckXmlFile(pass.copyPath, verdict)) {
        StopRewritePass(pass, L"Checking the new answer file failed (" +
                                  PlatformErrorText(LastPlatformError()) +
                                  L"); the answer file is left unchanged.");
    } else if (!verdict.wellFormed) {
        StopRewritePass(pass, L"The new answer file would not be well-formed XML " +
                                  WhereAndWhy(verdict) + L"; the answer file is left unchanged.");
    }
}

} // namespace

std::wstring StagedAnswerFilePath(const RunSettings& settings) {
    return settings.moduleFolder + L"unattend.staged.xml";
}

void DiscardStagedAnswerFile(const RunSettings& settings, LogFile& log) {
    DeleteCopy(log, StagedAnswerFilePath(settings));
}

bool StartRewritePass(RewritePass& pass, const RunSettings& settings, LogFile& log, bool logOpened,
                      RewriteStage stage, bool stagedBackupMade) {
    pass = RewritePass();
    pass.stage = stage;
    pass.inputPath =
        stage == RewriteStage::Second ? StagedAnswerFilePath(settings) : AnswerFilePath;
    pass.copyPath =
        stage == RewriteStage::First ? StagedAnswerFilePath(settings) : TemporaryCopyPath(settings);
    if (stage != RewriteStage::Second && !AnswerFileIsWellFormed(log, pass.inputPath)) {
        pass.refused = true;
        return false;
    }
    // The backup holds the answer file as it stood before the run: the second stage, whose
    // input is the staged copy, makes none and reports the one the first stage made.
    pass.backupMade = stage == RewriteStage::Second
                          ? stagedBackupMade
                          : CopyFileOver(pass.inputPath, AnswerFileBackupPath);
    LogMessage(log, pass.backupMade ? L"Backup unattend succeeded." : L"Backup unattend failed.");

    // Copies left by an interrupted run are removed first; CreateNew below then guarantees that
    // none of their content can reach the answer file.
    if (stage == RewriteStage::First) {
        DeleteFileAt(TemporaryCopyPath(settings));
    }
    DeleteFileAt(pass.copyPath);

    if (!OpenLineReader(pass.input, pass.inputPath)) {
        LogMessage(log, L"Open unattend fail!.");
        return false;
    }
    if (logOpened) {
        LogMessage(log, L"Open unattend succeeded!.");
    }

    // When the copy cannot be made the caller still reads the whole answer file; the pass then
    // ends without replacing it.
    if (OpenFile(pass.copyPath, FileMode::CreateNew, pass.copy)) {
        pass.copyMade = true;
        pass.unwritten = "\xEF\xBB\xBF";
    } else {
        StopRewritePass(pass, CopyWriteProblem(LastPlatformError()));
    }
    return true;
}

bool NextAnswerLine(RewritePass& pass, std::wstring& line) {
    if (pass.inputDone) {
        line.clear();
        return false;
    }
    switch (ReadNextLine(pass.input, line)) {
    case LineStatus::Line:
        break;
    case LineStatus::End:
        pass.inputDone = true;
        return false;
    case LineStatus::NotUtf8:
        pass.inputDone = true;
        StopRewritePass(pass, L"The answer file is not UTF-8 text; it is left unchanged.");
        return false;
    case LineStatus::ReadError:
        pass.inputDone = true;
        StopRewritePass(pass, L"Reading the answer file failed (" +
                                  PlatformErrorText(LastPlatformError()) +
                                  L"); it is left unchanged.");
        return false;
    }
    // The copy starts with a byte-order mark of its own; the file's mark must not be doubled.
    if (pass.firstLine && !line.empty() && line[0] == ByteOrderMark) {
        line.erase(0, 1);
    }
    pass.firstLine = false;
    return true;
}

void WriteCopyLine(RewritePass& pass, const std::wstring& line) {
    if (!pass.problem.empty()) {
        return;
    }
    pass.unwritten += Utf8FromWide(line);
    pass.unwritten += "\r\n";
    if (pass.unwritten.size() >= CopyChunkBytes) {
        WriteUnwritten(pass);
    }
}

void CopyEditedLines(RewritePass& pass, AnswerScan& scan, AnswerLineEditor& editor,
                     AppliedEdits applied, const std::vector<std::wstring>& section) {
    std::vector<AnswerEdit> edits;
    std::vector<AnswerEdit> kept;
    std::vector<std::wstring> lines;
    std::wstring line;
    while (NextAnswerLine(pass, line)) {
        edits.clear();
        ScanAnswerLine(scan, line, edits);
        kept.clear();
        for (const AnswerEdit& edit : edits) {
            bool cut = edit.kind == AnswerEditKind::CutFrom || edit.kind == AnswerEditKind::CutTo;
            if (cut == (applied == AppliedEdits::Cuts)) {
                kept.push_back(edit);
            }
        }
        lines.clear();
        EditAnswerLine(editor, line, kept, section, lines);
        for (const std::wstring& written : lines) {
            WriteCopyLine(pass, written);
        }
    }
}

void StopRewritePass(RewritePass& pass, const std::wstring& problem) {
    if (pass.problem.empty()) {
        pass.problem = problem;
    }
}

int FinishRewritePass(RewritePass& pass, LogFile& log) {
    // The answer file is closed before it is replaced: Windows does not rename over an open file.
    CloseLineReader(pass.input);
    pass.inputDone = true;
    if (pass.copy.raw != -1) {
        if (pass.problem.empty()) {
            CompleteCopy(pass);
        } else {
            CloseFile(pass.copy);
            pass.copy = FileHandle();
        }
    }
    if (!pass.problem.empty()) {
        LogMessage(log, pass.problem);
        if (pass.copyMade) {
            DeleteCopy(log, pass.copyPath);
        }
        return 0;
    }
    if (pass.stage == RewriteStage::First) {
        return 1; // the complete copy stays, as the staged answer file
    }
    CheckCompleteCopy(pass);
    if (!pass.problem.empty()) {
        LogMessage(log, pass.problem);
        DeleteCopy(log, pass.copyPath);
        return 0;
    }
    bool replaced = ReplaceFileAtomically(pass.copyPath, AnswerFilePath);
    PlatformError replaceError = LastPlatformError();
    if (!replaced) {
        LogMessage(log, L"Replacing the answer file failed (" + PlatformErrorText(replaceError) +
                            L"); the answer file is left unchanged.");
    }
    DeleteCopy(log, pass.copyPath);
    return replaced ? 1 : 0;
}
