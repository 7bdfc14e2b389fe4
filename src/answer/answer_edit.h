// Applies what the scan of the answer file found, line by line: StartTiles elements are cut out
// from their "<" to the end of their end tag (a line left holding only blanks goes as well), and
// a section is put in after the ">" of a Shell-Setup component's start tag (a line that goes on
// after that ">" is split there; a self-closing component gets a start tag, the section and an end
// tag). Everything else is passed on as it stands.
#pragma once

#include "answer/answer_scan.h"

#include <string>
#include <vector>

struct AnswerLineEditor {
    std::wstring pending;    // the output line being built (a cut can join two lines)
    bool inCut = false;      // the reading stands inside a cut
    bool cutTouched = false; // a cut began or ended within pending
};

// Appends to out the lines that line becomes under edits (the scan's edits of this line, of the
// kinds the caller applies). section holds the lines put in at each insertion.
void EditAnswerLine(AnswerLineEditor& editor, const std::wstring& line,
                    const std::vector<AnswerEdit>& edits, const std::vector<std::wstring>& section,
                    std::vector<std::wstring>& out);
