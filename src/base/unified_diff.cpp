#include "base/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t ContextLines = 3;
// Beyond this many differing lines the shortest edit is not searched for: the lines between the
// common start and end are then all taken out and put in, which is as good a diff, only longer.
constexpr std::ptrdiff_t MaxEditSearch = 2000;

// The lines of bytes, each with its "\n" when it has one: a last line without one thus differs
// from the same text with one.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

enum class Op { Keep, Remove, Add };

// The shortest edit from a[from, aEnd) to b[from2, bEnd) by Myers' greedy search, appended to
// script; false when it takes more than MaxEditSearch edits.
bool ShortestEdit(const std::vector<std::string>& a, std::size_t aStart, std::size_t aEnd,
                  const std::vector<std::string>& b, std::size_t bStart, std::size_t bEnd,
                  std::vector<Op>& script) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(aEnd - aStart);
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(bEnd - bStart);
    const std::ptrdiff_t limit = std::min(n + m, MaxEditSearch);
    // trace[d] holds, for each diagonal k in [-d, d], the furthest x reached with d edits.
    std::vector<std::vector<std::ptrdiff_t>> trace;
    std::vector<std::ptrdiff_t> previous;
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t d = 0; d <= limit && found < 0; ++d) {
        std::vector<std::ptrdiff_t> reach(static_cast<std::size_t>(2 * d + 1), 0);
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            auto before = [&](std::ptrdiff_t diagonal) {
                return previous[static_cast<std::size_t>(diagonal + d - 1)];
            };
            std::ptrdiff_t x = 0;
            if (d == 0) {
                x = 0;
            } else if (k == -d || (k != d && before(k - 1) < before(k + 1))) {
                x = before(k + 1); // a line added
            } else {
                x = before(k - 1) + 1; // a line removed
            }
            std::ptrdiff_t y = x - k;
            while (x < n && y < m &&
                   a[aStart + static_cast<std::size_t>(x)] ==
                       b[bStart + static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            reach[static_cast<std::size_t>(k + d)] = x;
            if (x >= n && y >= m) {
                found = d;
            }
        }
        trace.push_back(reach);
        previous = reach;
    }
    if (found < 0) {
        return false;
    }
    // Walk back from the end, collecting the edit in reverse.
    std::vector<Op> reversed;
    std::ptrdiff_t x = n;
    std::ptrdiff_t y = m;
    for (std::ptrdiff_t d = found; d > 0; --d) {
        const std::vector<std::ptrdiff_t>& last = trace[static_cast<std::size_t>(d - 1)];
        auto at = [&](std::ptrdiff_t diagonal) {
            return last[static_cast<std::size_t>(diagonal + d - 1)];
        };
        std::ptrdiff_t k = x - y;
        bool added = k == -d || (k != d && at(k - 1) < at(k + 1));
        std::ptrdiff_t previousK = added ? k + 1 : k - 1;
        std::ptrdiff_t previousX = at(previousK);
        std::ptrdiff_t previousY = previousX - previousK;
        while (x > (added ? previousX : previousX + 1) && y > (added ? previousY + 1 : previousY)) {
            reversed.push_back(Op::Keep);
            --x;
            --y;
        }
        reversed.push_back(added ? Op::Add : Op::Remove);
        x = previousX;
        y = previousY;
    }
    while (x > 0 && y > 0) {
        reversed.push_back(Op::Keep);
        --x;
        --y;
    }
    script.insert(script.end(), reversed.rbegin(), reversed.rend());
    return true;
}

std::vector<Op> EditScript(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    std::vector<Op> script(head, Op::Keep);
    if (!ShortestEdit(a, head, a.size() - tail, b, head, b.size() - tail, script)) {
        script.insert(script.end(), a.size() - tail - head, Op::Remove);
        script.insert(script.end(), b.size() - tail - head, Op::Add);
    }
    script.insert(script.end(), tail, Op::Keep);
    return script;
}

// "start,count" of a hunk's side, as diff writes it: a count of 1 is left out, and an empty side
// names the line before it.
std::string Range(std::size_t start, std::size_t count) {
    if (count == 1) {
        return std::to_string(start + 1);
    }
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

void AppendLine(std::string& out, char mark, const std::string& line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n') {
        out += "\n\\ No newline at end of file\n";
    }
}

} // namespace

std::string UnifiedDiff(const std::string& name, const std::string& oldBytes,
                        const std::string& newBytes) {
    if (oldBytes == newBytes) {
        return std::string();
    }
    const std::vector<std::string> a = SplitLines(oldBytes);
    const std::vector<std::string> b = SplitLines(newBytes);
    const std::vector<Op> script = EditScript(a, b);

    std::string out = "--- " + name + "\n+++ " + name + "\n";
    std::size_t at = 0; // position in script
    std::size_t aLine = 0;
    std::size_t bLine = 0;
    while (at < script.size()) {
        if (script[at] == Op::Keep) {
            ++at;
            ++aLine;
            ++bLine;
            continue;
        }
        // A hunk: up to 3 kept lines before its first change, its changes as long as no more
        // than 6 kept lines lie between two of them, then up to 3 kept lines after its last.
        std::size_t lead = std::min(ContextLines, aLine);
        std::size_t start = at - lead;
        std::size_t lastChange = at;
        std::size_t next = at;
        while (next < script.size()) {
            if (script[next] != Op::Keep) {
                lastChange = next++;
                continue;
            }
            std::size_t runEnd = next;
            while (runEnd < script.size() && script[runEnd] == Op::Keep) {
                ++runEnd;
            }
            if (runEnd == script.size() || runEnd - next > 2 * ContextLines) {
                break;
            }
            next = runEnd;
        }
        std::size_t stop = std::min(script.size(), lastChange + 1 + ContextLines);

        std::size_t aStart = aLine - lead;
        std::size_t bStart = bLine - lead;
        std::size_t aCount = 0;
        std::size_t bCount = 0;
        for (std::size_t i = start; i < stop; ++i) {
            aCount += script[i] != Op::Add ? 1 : 0;
            bCount += script[i] != Op::Remove ? 1 : 0;
        }
        out += "@@ -" + Range(aStart, aCount) + " +" + Range(bStart, bCount) + " @@\n";
        std::size_t i = aStart;
        std::size_t j = bStart;
        for (std::size_t s = start; s < stop; ++s) {
            switch (script[s]) {
            case Op::Keep:
                AppendLine(out, ' ', a[i]);
                ++i;
                ++j;
                break;
            case Op::Remove:
                AppendLine(out, '-', a[i]);
                ++i;
                break;
            case Op::Add:
                AppendLine(out, '+', b[j]);
                ++j;
                break;
            }
        }
        at = stop;
        aLine = i;
        bLine = j;
    }
    return out;
}
