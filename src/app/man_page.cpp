#include "app/man_page.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

const char UsageWord[] = "Usage: ";

std::vector<std::vector<std::string>> Paragraphs(const std::string& text) {
    std::vector<std::vector<std::string>> paragraphs(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty()) {
            paragraphs.back().push_back(line);
        } else if (!paragraphs.back().empty()) {
            paragraphs.emplace_back();
        }
    }
    if (paragraphs.back().empty()) {
        paragraphs.pop_back();
    }
    return paragraphs;
}

// A line as roff text: a backslash and a minus are escaped (a plain '-' may be set as a hyphen,
// and an option must stay copyable), and a line that would start a request is guarded.
std::string RoffLine(const std::string& line) {
    std::string out;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
        out = "\\&";
    }
    for (char c : line) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

bool IsHeading(const std::string& line) {
    return !line.empty() && line[0] != ' ' && line.back() == ':';
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string SetAsIs(const std::vector<std::string>& lines, std::size_t from) {
    std::string out = ".nf\n";
    for (std::size_t i = from; i < lines.size(); ++i) {
        out += RoffLine(lines[i]) + "\n";
    }
    return out + ".fi\n";
}

} // namespace

std::string ManPage(const std::string& usage, const std::string& version,
                    const std::string& summary) {
    std::string page = ".TH TILEWRIGHT 1 \"\" \"" + RoffLine(version) + "\" \"User Commands\"\n";
    // Filled text is not hyphenated (an option must not be split) and stays ragged right.
    page += ".nh\n.ad l\n";
    page += ".SH NAME\ntilewright \\- " + RoffLine(summary) + "\n";
    std::vector<std::vector<std::string>> paragraphs = Paragraphs(usage);
    bool inSection = false;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        std::vector<std::string> lines = paragraphs[p];
        if (p == 0 && lines[0].compare(0, sizeof UsageWord - 1, UsageWord) == 0) {
            // The synopsis, its continuation lines moved left by the width of "Usage: ".
            lines[0].erase(0, sizeof UsageWord - 1);
            for (std::size_t i = 1; i < lines.size(); ++i) {
                std::size_t blanks = lines[i].find_first_not_of(' ');
                lines[i].erase(0, std::min(blanks, sizeof UsageWord - 1));
            }
            page += ".SH SYNOPSIS\n" + SetAsIs(lines, 0);
            continue;
        }
        if (IsHeading(lines[0])) {
            page += ".SH " + RoffLine(Upper(lines[0].substr(0, lines[0].size() - 1))) + "\n";
            page += SetAsIs(lines, 1);
            inSection = true;
            continue;
        }
        page += inSection ? ".PP\n" : ".SH DESCRIPTION\n";
        inSection = true;
        for (const std::string& line : lines) {
            page += RoffLine(line) + "\n";
        }
    }
    return page;
}
