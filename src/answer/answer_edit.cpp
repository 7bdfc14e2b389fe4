/*
 * Rewrites one answer-file line under the scan's edits, carrying state between lines in an
 * AnswerLineEditor. The edits are applied in their given order, and each moves at, the point up to
 * which the line has been passed into pending or skipped. An edit whose column lies before at is
 * ignored. Cut text is never appended, so pending can join parts of several lines while a cut is
 * open, and nothing is emitted for a line that ends inside a cut.
 */
#include "answer/answer_edit.h"

namespace {

bool IsBlankLine(const std::wstring& text) {
    for (wchar_t c : text) {
        if (c != L' ' && c != L'\t' && c != L'\r') {
            return false;
        }
    }
    return true;
}

} // namespace

void EditAnswerLine(AnswerLineEditor& editor, const std::wstring& line,
                    const std::vector<AnswerEdit>& edits, const std::vector<std::wstring>& section,
                    std::vector<std::wstring>& out) {
    std::size_t at = 0; // the first character of line not yet passed on or cut
    bool split = false; // a section went in within this line
    for (const AnswerEdit& edit : edits) {
        // A column past the end clamps to the line's length, so such an edit acts at the end of
        // the line.
        std::size_t column = edit.column < line.size() ? edit.column : line.size();
        if (column < at) {
            continue;
        }
        switch (edit.kind) {
        case AnswerEditKind::CutFrom:
            if (!editor.inCut) {
                editor.pending.append(line, at, column - at);
                editor.inCut = true;
                editor.cutTouched = true;
                at = column;
            }
            break;
        case AnswerEditKind::CutTo:
            if (editor.inCut) {
                editor.inCut = false;
                editor.cutTouched = true;
                at = column;
            }
            break;
        case AnswerEditKind::InsertAt:
        case AnswerEditKind::InsertAtSelfClosing: {
            // An insertion that falls inside a cut is dropped.
            if (editor.inCut) {
                break;
            }
            std::wstring head = line.substr(at, column - at);
            // Example: a head ending "<component ... />" becomes "<component ... >", followed by
            // the section and then edit.endTag on its own line after edit.indent.
            bool selfClosing = edit.kind == AnswerEditKind::InsertAtSelfClosing &&
                               head.size() >= 2 && head.compare(head.size() - 2, 2, L"/>") == 0;
            if (selfClosing) {
                head.replace(head.size() - 2, 2, L">");
            }
            editor.pending += head;
            out.push_back(editor.pending);
            out.insert(out.end(), section.begin(), section.end());
            if (selfClosing) {
                out.push_back(edit.indent + edit.endTag);
            }
            editor.pending.clear();
            editor.cutTouched = false;
            split = true;
            at = column;
            break;
        }
        }
    }
    if (editor.inCut) {
        return; // the line break lies inside the cut as well
    }
    editor.pending.append(line, at, std::wstring::npos);
    // The remaining line is dropped when an insertion left it empty, or when a cut left it holding
    // only blanks (for example, a line that held only an indented StartTiles element).
    bool dropped =
        (split && editor.pending.empty()) || (editor.cutTouched && IsBlankLine(editor.pending));
    if (!dropped) {
        out.push_back(editor.pending);
    }
    editor.pending.clear();
    editor.cutTouched = false;
}
