// The program's entry on the host: a request for help is answered at once; otherwise the stand-in
// layer is set up from the environment, the arguments are joined into one command line, and the
// program runs.
#include "app/help_request.h"
#include "app/program.h"
#include "platform/posix/layer_state.h"
#include "platform/posix/stand_in.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(WideFromHostBytes(argv[i]));
    }
    if (AnswerHelpRequest(arguments)) {
        return 0;
    }
    std::string problem;
    if (!StartStandInLayer(problem)) {
        std::fprintf(stderr, "tilewright: %s\n", problem.c_str());
        return 2;
    }
    std::wstring commandLine;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        commandLine += (i > 0 ? L" " : L"") + arguments[i];
    }
    return RunProgram(commandLine);
}
