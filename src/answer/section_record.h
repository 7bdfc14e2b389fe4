// What a StartTiles section that a run wrote says about itself: a comment, the section's first
// child, naming the digest of the inputs the layouts were made from (the add-on tiles and the
// settings) and the digest of the layouts the answer file's sections hold. The answer file is so
// the one place that says an image is finished, wherever the program and its folder came from: a
// run that finds the record, the same inputs and the layouts as written has nothing to do, and a
// section edited since (or written by a person, without a record) is planned anew. Windows Setup
// passes over comments.
#pragma once

#include "answer/answer_scan.h"

#include <string>
#include <vector>

struct SectionRecord {
    std::wstring inputs;  // SHA-256, in hex, of what the layouts were made from
    std::wstring layouts; // WrittenLayoutsDigest of the answer file with the section
};

// The section's lines with the record's line put after the first ("<StartTiles>"):
// four tabs, "<!-- Tilewright made this section from inputs <hex>, layouts <hex> -->".
std::vector<std::wstring> WithSectionRecord(const std::vector<std::wstring>& section,
                                            const SectionRecord& record);

// The digest, in hex, of every layout the scan found in the StartTiles sections, in file order:
// each section's base layout and its overrides with their Order and regions, as the scan reads
// them (so blanks, line ends, comments and the way a value is escaped do not count). The scan must
// have been made with readOverrides.
std::wstring WrittenLayoutsDigest(const AnswerScan& scan);

// The record the file's sections carry: true when there is at least one section, each holds
// exactly one record comment, and all of them say the same.
bool SectionRecordOf(const AnswerScan& scan, SectionRecord& record);
