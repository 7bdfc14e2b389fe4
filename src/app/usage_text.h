// The usage: the one text that answers /?, -?, -h and --help on both builds, and that the native
// build prints after a command line it cannot use. Each build shows the lines that concern it.
#pragma once

#include <string>

// The build a text is shown by: the native build shows every line (it also documents how the
// Windows build is called); the Windows build leaves out the native build's options,
// environment variables and exit codes.
enum class ProgramBuild { Windows, Native };

// The usage of a build, lines ended by "\n".
std::wstring UsageText(ProgramBuild build);
