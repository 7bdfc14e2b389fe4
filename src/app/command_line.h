// The native build's command line: options that say where the image, its registry and the
// program stand, and the rest, which is the program's argument text as on Windows.
//
//     tilewright [--dry-run] [--image DIR] [--registry FILE] [--program PATH] [KEYWORD ...]
//     tilewright --dry-run --report FILE [--image DIR] [--registry FILE] [--program PATH]
//     tilewright --report FILE [--image DIR | --answer-file PATH]
//
// Options may also be written --image=DIR. "--" ends the options: what follows is argument text
// even when it starts with "--". Any other argument starting with "--" is an unknown option.
#pragma once

#include <string>

struct NativeOptions {
    std::string image;      // --image: the folder standing for drive C:; empty when not given
    std::string registry;   // --registry: the registry store; empty when not given
    std::string program;    // --program: the program's Windows path inside the image
    std::string report;     // --report: where the layout report goes; empty when not given
    std::string answerFile; // --answer-file: the answer file to report on, a host path
    std::string arguments;  // every other argument, joined with blanks
    bool dryRun = false;    // --dry-run or /dryrun, in any letter case: nothing is changed
};

// Reads argv. False, with problem set to a one-line explanation, when the command line cannot be
// used: an option is unknown or lacks its value, --answer-file comes without --report or with
// --dry-run, or --report with a keyword. The caller then shows the problem and the usage.
bool ParseNativeOptions(int argc, const char* const* argv, NativeOptions& options,
                        std::string& problem);
