// The program's entry on the host: the command line's options and the environment set the
// stand-in layer up, the other arguments are joined into one command line, and the program runs.
#include "app/program.h"
#include "platform/posix/command_line.h"
#include "platform/posix/layer_state.h"
#include "platform/posix/stand_in.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    NativeOptions options;
    std::string problem;
    if (!ParseNativeOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "tilewright: %s\n%s", problem.c_str(), NativeUsage());
        return 2;
    }
    if (!StartStandInLayer(options.image, options.registry, problem)) {
        std::fprintf(stderr, "tilewright: %s\n", problem.c_str());
        return 2;
    }
    if (!options.program.empty()) {
        UseProgramPath(WideFromHostBytes(options.program));
    }
    return RunProgram(WideFromHostBytes(options.arguments));
}
