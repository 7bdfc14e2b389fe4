// The layout report of an answer file as it stands, asked for on its own (the native build's
// --report): reads the answer file and nothing else, changes nothing but the report file, and
// runs no mode.
#pragma once

#include <string>

// Writes the report of the answer file at answerPath (a Windows path) to reportPath (a Windows
// path); source is how the page names the answer file. Gives 0 when the report was written; 1,
// with problem set to one log-style line, when the answer file is missing, unreadable or not
// well-formed XML, or the report could not be written.
int WriteAnswerFileReport(const std::wstring& answerPath, const std::wstring& source,
                          const std::wstring& reportPath, std::wstring& problem);
