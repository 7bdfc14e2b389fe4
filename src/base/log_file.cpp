#include "base/log_file.h"

#include "platform/path_split.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

#include <algorithm>

namespace {

// The formatted line must fit 1024 wide characters and its UTF-8 form, with the terminating zero,
// 1000 bytes; so a message line carries at most 999 bytes, CR LF included.
constexpr std::size_t MaxLineChars = 1023;
constexpr std::size_t MaxLineBytes = 999;
constexpr std::size_t MaxDirectoryChars = 255;

// Appends value as count decimal digits, with leading zeros.
void AppendDigits(std::string& text, int value, int count) {
    char digits[8] = {};
    for (int i = count - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    text.append(digits, static_cast<std::size_t>(count));
}

// "[YYYY/MM/DD hh:mm:ss]" and a tab, written out digit by digit: a run logs thousands of lines.
void AppendTimestamp(std::string& line) {
    LocalDateTime now = CurrentLocalTime();
    line += '[';
    AppendDigits(line, now.year, 4);
    line += '/';
    AppendDigits(line, now.month, 2);
    line += '/';
    AppendDigits(line, now.day, 2);
    line += ' ';
    AppendDigits(line, now.hour, 2);
    line += ':';
    AppendDigits(line, now.minute, 2);
    line += ':';
    AppendDigits(line, now.second, 2);
    line += "]\t";
}

// Drops characters from the end of message until prefix + message + CR LF fits the line limits,
// never splitting a surrogate pair.
std::string BoundedMessageBytes(const std::wstring& prefix, const std::wstring& message) {
    std::wstring text = message;
    for (;;) {
        std::wstring line = prefix + text;
        std::string bytes = Utf8FromWide(line);
        if (line.size() + 2 <= MaxLineChars && bytes.size() + 2 <= MaxLineBytes) {
            return bytes + "\r\n";
        }
        std::size_t excessBytes =
            bytes.size() + 2 > MaxLineBytes ? bytes.size() + 2 - MaxLineBytes : 0;
        std::size_t excessChars =
            line.size() + 2 > MaxLineChars ? line.size() + 2 - MaxLineChars : 0;
        // Each character takes at most 4 bytes: drop at least a quarter of the excess bytes.
        std::size_t drop = std::max<std::size_t>({excessChars, (excessBytes + 3) / 4, 1});
        text.resize(text.size() > drop ? text.size() - drop : 0);
        if (!text.empty()) {
            unsigned int last = static_cast<unsigned int>(text.back());
            if (last >= 0xD800 && last <= 0xDBFF) {
                text.pop_back();
            }
        }
    }
}

// The bytes of one log line: the timestamp, a tab, text first cut to the message buffer and then
// to the line limits, CR LF. Made in one buffer kept from line to line: a run logs thousands.
const std::string& LineBytes(const std::wstring& text) {
    static std::string& line = *new std::string();
    line.clear();
    AppendTimestamp(line);
    const std::size_t prefixSize = line.size(); // ASCII: as many characters as bytes
    if (text.size() <= MessageBufferChars && prefixSize + text.size() + 2 <= MaxLineChars) {
        AppendUtf8(line, text);
        if (line.size() + 2 <= MaxLineBytes) {
            line += "\r\n";
            return line;
        }
    }
    const std::wstring prefix(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(prefixSize));
    line = text.size() <= MessageBufferChars ? BoundedMessageBytes(prefix, text)
                                             : BoundedMessageBytes(prefix, MessageText(text));
    return line;
}

// True when the platform refused the log file itself rather than failed to reach it: the log then
// never grows, whatever the run does, and the person who started the run is told once.
bool IsRefusal(PlatformError error) {
    return error == PlatformError::LeadsOutside || error == PlatformError::IsLink ||
           error == PlatformError::ExtraName;
}

void TellRefusalOnce(bool& told, const std::wstring& filePath, PlatformError error) {
    if (told || !IsRefusal(error)) {
        return;
    }
    told = true;
    WriteStandardError(L"tilewright: the log " + filePath + L" is not used: " +
                       PlatformErrorText(error) + L"\n");
}

} // namespace

std::wstring ProgramFolderOf(const std::wstring& programPath) {
    // The folder ends before the last separator, or after a colon that comes later.
    std::size_t leafStart = SplitPath(programPath).leafStart;
    if (leafStart == 0) {
        return std::wstring();
    }
    return programPath.substr(0, programPath[leafStart - 1] == L':' ? leafStart : leafStart - 1);
}

std::wstring LogFileLocation(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') {
        return path;
    }
    return ProgramFolderOf(ProgramFilePath()) + L"\\" + path;
}

std::wstring MessageText(const std::wstring& text) {
    if (text.size() <= MessageBufferChars) {
        return text;
    }
    std::wstring cut = text.substr(0, MessageBufferChars);
    unsigned int last = static_cast<unsigned int>(cut.back());
    if (last >= 0xD800 && last <= 0xDBFF) {
        cut.pop_back();
    }
    return cut;
}

namespace {

// Where the lines of a log go: a path with a drive letter is taken as it is, any other is placed
// in the program's folder. A path that does not fit its buffer is refused, never cut.
LogPlace PlaceOfLog(const std::wstring& path) {
    LogPlace place;
    if (!FitsPathBuffer(path)) {
        return place;
    }
    // The drive ("C:" or empty) and the directory after it (up to and including the last
    // separator), as the standard splitting of a path gives them.
    std::size_t driveEnd = SplitPath(path).driveEnd;
    std::wstring driveAndDirectory = DriveAndFolderOf(path);
    if (driveAndDirectory.size() - driveEnd > MaxDirectoryChars) {
        return place;
    }
    place.filePath = LogFileLocation(path);
    if (driveEnd == 2) {
        place.folder = driveAndDirectory;
    } else {
        place.folder = ProgramFolderOf(ProgramFilePath());
        if (!FitsPathBuffer(place.filePath)) {
            return place;
        }
    }
    place.usable = true;
    return place;
}

} // namespace

LogFile LogFileAt(const std::wstring& path) {
    LogFile log;
    log.path_ = path;
    return log;
}

LogFile LogInMemory() {
    LogFile log;
    log.inMemory_ = true;
    return log;
}

void LogMessage(LogFile& log, const std::wstring& text) {
    if (log.inMemory_) {
        log.lines_.push_back(MessageText(text));
        return;
    }
    if (!log.resolved_) {
        log.place_ = PlaceOfLog(log.path_);
        log.resolved_ = true;
    }
    const LogPlace& place = log.place_;
    if (!place.usable) {
        return;
    }
    // Each line is appended on its own, so the log is complete on disk after every line; an append
    // that creates the file is the first line's.
    const std::string& bytes = LineBytes(text);
    if (AppendToFile(place.filePath, bytes.data(), bytes.size()) != AppendResult::NotOpened) {
        return; // a line the file took in part is not written again
    }
    // The folder may be missing: make it with all its parents, then try once more.
    PlatformError error = LastPlatformError();
    if (IsRefusal(error) || place.folder.empty() || !CreateFolderTree(place.folder) ||
        AppendToFile(place.filePath, bytes.data(), bytes.size()) == AppendResult::NotOpened) {
        TellRefusalOnce(log.refusalTold_, place.filePath,
                        IsRefusal(error) ? error : LastPlatformError());
    }
}

void LogLines(LogFile& log, const std::vector<std::wstring>& lines) {
    for (const std::wstring& line : lines) {
        LogMessage(log, line);
    }
}
