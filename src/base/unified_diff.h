// The change between two versions of a text file as a unified diff (the "diff -u" format), so that
// a person can read it and "patch" can apply it: applied to the old bytes, it gives the new bytes
// exactly.
#pragma once

#include <string>

// The unified diff from oldBytes to newBytes, both named name in the "--- " and "+++ " lines: the
// lines that differ in hunks with 3 lines of context, each line of the diff ended by "\n". A last
// line without a line end is followed by "\ No newline at end of file". Lines are split at "\n"
// alone: a carriage return stays part of its line. Empty when the two are equal.
std::string UnifiedDiff(const std::string& name, const std::string& oldBytes,
                        const std::string& newBytes);
