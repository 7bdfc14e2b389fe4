// Failure points of the fault sweep's program, tilewright_faults (every other program links
// fault_points_none.cpp). Two environment settings steer them:
//
//   TILEWRIGHT_FAULT=<operation>:<N>:<fail|diskfull|kill>[,<operation>:<N>:<how>...]
//       The Nth call (counting from 1) of the operation fails: "fail" with a plain error,
//       "diskfull" with PlatformError::DiskFull; "kill" ends the process with SIGKILL at that
//       call, before the operation does anything. Operations, with letter case ignored: Open,
//       Create, Write, Flush, Rename, Delete, RegistryOpen, RegistrySet, RegistryDelete,
//       RegistrySave, RegistryReadBack.
//   TILEWRIGHT_PAUSE=<operation>:<name>:<folder>
//       At the first pause point of the operation (Open, Create, Rename, Delete) whose file is
//       named name (letter case ignored), after the walk that found it and before the call that
//       uses it, the program makes the file <folder>/paused and waits until <folder>/go exists
//       (at most two minutes), so that a test can change the image in between.
//   TILEWRIGHT_FAULT_COUNT=<file>
//       When the program ends normally, one line "<operation> <calls>" per operation is appended
//       to the file, then one line "fired <operation> <N> <how>" per failure that was injected.
//
// A setting that cannot be understood stops the program at start-up with exit code 2, so that a
// test never believes in a failure that was not armed.
#include "platform/fault_setting.h"
#include "platform/posix/fault_points.h"
#include "platform/text.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t OperationCount = 11;

const std::array<const char*, OperationCount> OperationNames = {
    "Open",         "Create",      "Write",          "Flush",        "Rename",          "Delete",
    "RegistryOpen", "RegistrySet", "RegistryDelete", "RegistrySave", "RegistryReadBack"};

enum class FaultKind { Fail, DiskFull, Kill };

const std::array<const char*, 3> KindNames = {"fail", "diskfull", "kill"};

struct ArmedFault {
    std::size_t operation = 0;
    unsigned long call = 0; // 1 for the first call
    FaultKind kind = FaultKind::Fail;
    bool fired = false;
};

bool ParseFault(const std::string& text, ArmedFault& fault) {
    FaultItem item;
    if (!ParseFaultItem(text, OperationNames.data(), OperationNames.size(), KindNames.data(),
                        KindNames.size(), item)) {
        return false;
    }
    fault.operation = item.operation;
    fault.call = item.call;
    fault.kind = static_cast<FaultKind>(item.kind);
    return true;
}

struct ArmedPause {
    std::size_t operation = 0;
    std::string name;
    std::string folder;
    bool armed = false;
};

bool ParsePause(const std::string& text, ArmedPause& pause) {
    std::size_t first = text.find(':');
    std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    std::string operation = text.substr(0, first);
    pause.name = text.substr(first + 1, second - first - 1);
    pause.folder = text.substr(second + 1);
    for (std::size_t op = 0; op < OperationCount; ++op) {
        if (EqualsIgnoreCase(operation, OperationNames[op])) {
            pause.operation = op;
            pause.armed = !pause.name.empty() && !pause.folder.empty();
        }
    }
    return pause.armed;
}

// The armed failures and the call counts of this process. Built before main runs; the counts are
// written when the process ends normally (a killed process writes nothing).
struct FaultState {
    std::vector<ArmedFault> armed;
    std::array<unsigned long, OperationCount> calls{};
    std::string countFile;
    ArmedPause pause;

    FaultState() {
        const char* counting = std::getenv("TILEWRIGHT_FAULT_COUNT");
        countFile = counting != nullptr ? counting : "";
        const char* pausing = std::getenv("TILEWRIGHT_PAUSE");
        if (pausing != nullptr && *pausing != '\0' && !ParsePause(pausing, pause)) {
            std::fprintf(stderr, "tilewright: TILEWRIGHT_PAUSE cannot be understood: %s\n",
                         pausing);
            std::_Exit(2);
        }
        const char* setting = std::getenv("TILEWRIGHT_FAULT");
        if (setting == nullptr || *setting == '\0') {
            return;
        }
        for (const std::string& item : SplitAt(setting, ',')) {
            ArmedFault fault;
            if (!ParseFault(item, fault)) {
                std::fprintf(stderr, "tilewright: TILEWRIGHT_FAULT cannot be understood: %s\n",
                             setting);
                std::_Exit(2);
            }
            armed.push_back(fault);
        }
    }

    ~FaultState() {
        if (countFile.empty()) {
            return;
        }
        std::FILE* out = std::fopen(countFile.c_str(), "a");
        if (out == nullptr) {
            return;
        }
        for (std::size_t op = 0; op < OperationCount; ++op) {
            std::fprintf(out, "%s %lu\n", OperationNames[op], calls[op]);
        }
        for (const ArmedFault& fault : armed) {
            if (fault.fired) {
                std::fprintf(out, "fired %s %lu %s\n", OperationNames[fault.operation], fault.call,
                             KindNames[static_cast<std::size_t>(fault.kind)]);
            }
        }
        std::fclose(out);
    }

    FaultState(const FaultState&) = delete;
    FaultState& operator=(const FaultState&) = delete;
};

FaultState state;

} // namespace

bool FaultInjected(FaultOperation operation, PlatformError& error) {
    std::size_t op = static_cast<std::size_t>(operation);
    if (op >= OperationCount) {
        return false;
    }
    unsigned long call = ++state.calls[op];
    for (ArmedFault& fault : state.armed) {
        if (fault.operation != op || fault.call != call) {
            continue;
        }
        fault.fired = true;
        switch (fault.kind) {
        case FaultKind::Kill:
            std::raise(SIGKILL);
            _exit(137); // not reached
        case FaultKind::DiskFull:
            error = PlatformError::DiskFull;
            return true;
        case FaultKind::Fail:
            error = PlatformError::Other;
            return true;
        }
    }
    return false;
}

void FaultPause(FaultOperation operation, const std::string& host) {
    ArmedPause& pause = state.pause;
    std::string name = host.substr(host.find_last_of('/') + 1);
    if (!pause.armed || static_cast<std::size_t>(operation) != pause.operation ||
        !EqualsIgnoreCase(name, pause.name)) {
        return;
    }
    pause.armed = false;
    std::string paused = pause.folder + "/paused";
    std::FILE* mark = std::fopen(paused.c_str(), "w");
    if (mark != nullptr) {
        std::fprintf(mark, "%ld\n", static_cast<long>(::getpid()));
        std::fclose(mark);
    }
    std::string go = pause.folder + "/go";
    for (int waited = 0; waited < 12000 && ::access(go.c_str(), F_OK) != 0; ++waited) {
        ::usleep(10000);
    }
}
