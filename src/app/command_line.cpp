/*
 * Reads argv into NativeOptions in one pass. Dry-run flags set a flag, names found in the Options
 * table fill their member through a member pointer, and any other argument is joined into the
 * argument text. The rules that involve two options are checked after the loop, so the order of
 * options on the command line does not matter.
 */
#include "app/command_line.h"

#include <strings.h>

namespace {

// Pairs an option's name with the NativeOptions member it fills, so that one loop serves every
// option.
struct OptionTarget {
    const char* name;
    std::string NativeOptions::*value;
};

const OptionTarget Options[] = {
    {"--image", &NativeOptions::image},
    {"--registry", &NativeOptions::registry},
    {"--program", &NativeOptions::program},
    {"--report", &NativeOptions::report},
    {"--answer-file", &NativeOptions::answerFile},
};

void AppendArgument(NativeOptions& options, const std::string& argument) {
    if (!options.arguments.empty()) {
        options.arguments += ' ';
    }
    options.arguments += argument;
}

} // namespace

bool ParseNativeOptions(int argc, const char* const* argv, NativeOptions& options,
                        std::string& problem) {
    // Starts from the defaults, so that an object used before keeps nothing from an earlier parse.
    options = NativeOptions();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // /dryrun, the Windows build's form, is taken too: typed by habit, it must not run a mode.
        if (!optionsEnded && (strcasecmp(argument.c_str(), "--dry-run") == 0 ||
                              strcasecmp(argument.c_str(), "/dryrun") == 0)) {
            options.dryRun = true;
            continue;
        }
        // An argument not starting with "--", such as "-x" or a keyword, is argument text; after
        // "--" every argument is, even "--dry-run".
        if (optionsEnded || argument.compare(0, 2, "--") != 0) {
            AppendArgument(options, argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        const OptionTarget* target = nullptr;
        // The comparison is exact, so "--Image" is an unknown option.
        for (const OptionTarget& option : Options) {
            if (name == option.name) {
                target = &option;
            }
        }
        if (target == nullptr) {
            problem = "unknown option " + name;
            return false;
        }
        // A repeated option keeps its last value. Without '=' the next argument is taken even when
        // it starts with "--": "--image --dry-run" sets image to "--dry-run".
        if (equals != std::string::npos) {
            options.*(target->value) = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            options.*(target->value) = argv[++i];
        } else {
            problem = name + " needs a value";
            return false;
        }
        // "--image=" or an empty next argument counts as a missing value.
        if ((options.*(target->value)).empty()) {
            problem = name + " needs a value";
            return false;
        }
    }
    if (!options.answerFile.empty() && options.report.empty()) {
        problem = "--answer-file needs --report";
        return false;
    }
    if (!options.answerFile.empty() && options.dryRun) {
        problem = "--answer-file does not go with --dry-run, which reports on the planned layout";
        return false;
    }
    // --report with --dry-run but no keyword passes this check.
    if (!options.report.empty() && !options.arguments.empty()) {
        problem = "--report runs no mode and takes no keyword: " + options.arguments;
        return false;
    }
    return true;
}
