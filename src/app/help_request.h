// Help and version: an argument that asks for them is answered with a text, and no mode runs.
#pragma once

#include "app/usage_text.h"

#include <string>
#include <vector>

enum class HelpRequest { None, Usage, Version };

// What the arguments (each one whole, the program's own name left out) ask for: an argument
// exactly /?, -?, -h or --help asks for the usage, exactly --version for the version, letter case
// ignored. The first such argument decides; None when there is none.
HelpRequest FindHelpRequest(const std::vector<std::wstring>& arguments);

// The text that answers a request, lines ended by "\n": the usage of the build (the modes, the
// native build's options and environment variables, the exit codes) or the version line.
std::wstring HelpText(HelpRequest request, ProgramBuild build);

// Answers a help request of the arguments on the program's standard output. False, with nothing
// written, when the arguments ask for no help: the program then runs its mode.
bool AnswerHelpRequest(const std::vector<std::wstring>& arguments, ProgramBuild build);
