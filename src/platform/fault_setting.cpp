// The TILEWRIGHT_FAULT setting of the fault sweep's programs.
#include "platform/fault_setting.h"

#include "platform/text.h"

// Every separator ends a part, so "a::b" gives "a", "", "b", and a trailing separator adds an
// empty last part.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // At the last part end is npos, which substr takes as the rest of the text.
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool ParseFaultItem(const std::string& text, const char* const* operations,
                    std::size_t operationCount, const char* const* kinds, std::size_t kindCount,
                    FaultItem& item) {
    std::vector<std::string> parts = SplitAt(text, ':');
    if (parts.size() != 3) {
        return false;
    }
    bool named = false;
    // The loop does not stop at a match, so when names repeat the last matching one sets the
    // operation.
    for (std::size_t op = 0; op < operationCount; ++op) {
        if (EqualsIgnoreCase(parts[0], operations[op])) {
            item.operation = op;
            named = true;
        }
    }
    // Nine digits at most keeps the value under one billion, well within unsigned long, so stoul
    // cannot throw.
    if (!named || parts[1].empty() || parts[1].size() > 9 ||
        parts[1].find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    item.call = std::stoul(parts[1]);
    // Calls count from 1, so "op:0:kind" is refused.
    if (item.call == 0) {
        return false;
    }
    for (std::size_t kind = 0; kind < kindCount; ++kind) {
        if (EqualsIgnoreCase(parts[2], kinds[kind])) {
            item.kind = kind;
            return true;
        }
    }
    return false;
}
