// The run's log: timestamped UTF-8 message lines appended to one file. Each line opens, appends
// and closes the file, so the log is complete on disk after every line. A dry run's log keeps its
// lines in memory instead, without timestamps, and touches no file.
#pragma once

#include "platform/windows_limits.h"

#include <string>
#include <vector>

// Where the lines of a log go, worked out from its configured path at its first line.
struct LogPlace {
    bool usable = false;   // false: the path is refused (too long), no line is written
    std::wstring filePath; // the file the lines are appended to
    std::wstring folder;   // made with its parents when the file cannot be opened
};

// The run's log, made once by the program entry from the run settings' log path and handed to
// everything that logs. What it works out and remembers is its own.
class LogFile {
  public:
    // The lines of a log in memory (a dry run's), as the file would get them but for the
    // timestamp; empty for a log written to its file.
    const std::vector<std::wstring>& Lines() const { return lines_; }

  private:
    friend LogFile LogFileAt(const std::wstring& path);
    friend LogFile LogInMemory();
    friend void LogMessage(LogFile& log, const std::wstring& text);

    std::wstring path_; // the log's path as configured; LogFileLocation tells the file it names
    bool resolved_ = false;
    LogPlace place_;
    bool refusalTold_ = false; // the platform's refusal of the log file was said on standard error
    bool inMemory_ = false;    // a dry run's: lines are kept, no file or folder is touched
    std::vector<std::wstring> lines_;
};

// The log whose lines go to path (as configured: see LogFileLocation).
LogFile LogFileAt(const std::wstring& path);
// A log that keeps its lines in memory: the lines a run would write, each taken as written.
LogFile LogInMemory();

// Appends one message line to the log: the timestamp, a tab, text first cut to the message buffer,
// CR LF. A line too long for the writer is cut to fit, keeping its line end; a line that cannot be
// written is dropped without notice, except that a log file the platform refuses to append to (it
// leads outside the image, is a symbolic link or has a second name) is said once on standard
// error: "tilewright: the log C:\Logs\Tilewright.log is not used: <reason>".
void LogMessage(LogFile& log, const std::wstring& text);
// LogMessage of each line in turn.
void LogLines(LogFile& log, const std::vector<std::wstring>& lines);

// text cut to the 511 characters of the message buffer.
std::wstring MessageText(const std::wstring& text);

// The file that a log of path appends to: path itself when it begins with a drive letter,
// otherwise path placed in the program's folder (a path beginning with a backslash too).
std::wstring LogFileLocation(const std::wstring& path);

// The folder of the program's executable without a trailing separator, e.g. L"C:\\Tools": the
// path cut at its last backslash or slash, or after its drive colon.
std::wstring ProgramFolderOf(const std::wstring& programPath);
