// The TILEWRIGHT_FAULT setting of the fault sweep's programs, read the same way by the stand-in
// layer's failure points and the Windows layer's: items "<operation>:<N>:<how>" separated by
// commas, names with letter case ignored. Only the programs with armed failure points call it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The parts of text between the separators (an empty text is one empty part).
std::vector<std::string> SplitAt(const std::string& text, char separator);

// One item of the setting: which operation, which of its calls (1 for the first), which kind.
struct FaultItem {
    std::size_t operation = 0; // index into the operation names
    unsigned long call = 0;
    std::size_t kind = 0; // index into the kind names
};

// Reads one item against the names; false when it is not exactly three parts, an operation
// and a kind of these names and a call number from 1 to 999,999,999.
bool ParseFaultItem(const std::string& text, const char* const* operations,
                    std::size_t operationCount, const char* const* kinds, std::size_t kindCount,
                    FaultItem& item);
