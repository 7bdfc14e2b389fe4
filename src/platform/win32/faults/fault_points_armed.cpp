// Failure points of the Windows fault sweep's program, tilewright_faults.exe (Tilewright.exe links
// fault_points_none.cpp). Two settings of the Windows environment steer them (under Wine the
// Linux environment passes through):
//
//   TILEWRIGHT_FAULT=<operation>:<N>:<how>[,<operation>:<N>:<how>...]
//       The Nth call (counting from 1) of the operation fails, or the process ends there.
//       Operations, with letter case ignored: CreateFileRead, CreateFileWrite, ReadFile,
//       WriteFile, FlushFileBuffers, ReplaceFile, MoveFileEx, DeleteFile, LockFileEx,
//       RegOpenKeyEx, RegQueryValueEx, RegSetValueEx, RegDeleteValue, RegEnumKey, XmlRead.
//       How: "fail" (ERROR_GEN_FAILURE; for XmlRead the code as its HRESULT), "diskfull"
//       (ERROR_DISK_FULL), "denied" (ERROR_ACCESS_DENIED), "kill" (TerminateProcess on itself with
//       exit code 137, before the call does anything), and for ReplaceFile alone its partial
//       failures: "removereplaced" (ERROR_UNABLE_TO_REMOVE_REPLACED), "movereplacement"
//       (ERROR_UNABLE_TO_MOVE_REPLACEMENT: both files keep their names), "movereplacement2"
//       (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the replaced file is moved to the set-aside name and
//       the new file keeps its temporary name, so that nothing bears the target's name).
//   TILEWRIGHT_FAULT_COUNT=<file>
//       When the program ends normally, and just before it ends itself at a "kill", one line
//       "<operation> <calls>" per operation is appended to the file (a Windows path, e.g.
//       Z:\tmp\counts.txt under Wine), then one line "fired <operation> <N> <how>" per failure
//       that was injected: so a test knows which calls a cut-off run made before its end (a run
//       that made no registry call that writes left the registry as it was).
//
// A setting that cannot be understood stops the program at start-up with exit code 2, so that a
// test never believes in a failure that was not armed.
#include "platform/fault_setting.h"
#include "platform/win32/fault_points.h"

#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::size_t OperationCount = 15;

const std::array<const char*, OperationCount> OperationNames = {
    "CreateFileRead",  "CreateFileWrite", "ReadFile",       "WriteFile",  "FlushFileBuffers",
    "ReplaceFile",     "MoveFileEx",      "DeleteFile",     "LockFileEx", "RegOpenKeyEx",
    "RegQueryValueEx", "RegSetValueEx",   "RegDeleteValue", "RegEnumKey", "XmlRead"};

enum class FaultKind {
    Fail,
    DiskFull,
    Denied,
    Kill,
    RemoveReplaced,
    MoveReplacement,
    MoveReplacement2
};

const std::array<const char*, 7> KindNames = {
    "fail", "diskfull", "denied", "kill", "removereplaced", "movereplacement", "movereplacement2"};

// The exit code of a process ended at a failure point, as a shell shows a SIGKILL.
constexpr UINT KilledExitCode = 137;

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
    // The partial failures belong to the replacement alone.
    return fault.kind < FaultKind::RemoveReplaced ||
           fault.operation == static_cast<std::size_t>(FaultOperation::ReplaceFile);
}

// A setting of the environment as bytes (ASCII names and digits; the count file's path wide).
std::wstring WideSetting(const wchar_t* name) {
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return std::wstring();
    }
    std::wstring value(needed, L'\0');
    DWORD got = GetEnvironmentVariableW(name, &value[0], needed);
    value.resize(got < needed ? got : 0);
    return value;
}

std::string NarrowSetting(const wchar_t* name) {
    std::wstring wide = WideSetting(name);
    std::string narrow;
    for (wchar_t c : wide) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return narrow;
}

void WriteBytes(HANDLE file, const std::string& text) {
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The armed failures and the call counts of this process. Built before wWinMain runs; the counts
// are written when the process ends normally, or ends itself at a kill.
struct FaultState {
    std::vector<ArmedFault> armed;
    std::array<unsigned long, OperationCount> calls{};
    std::wstring countFile;

    FaultState() {
        countFile = WideSetting(L"TILEWRIGHT_FAULT_COUNT");
        std::string setting = NarrowSetting(L"TILEWRIGHT_FAULT");
        if (setting.empty()) {
            return;
        }
        for (const std::string& item : SplitAt(setting, ',')) {
            ArmedFault fault;
            if (!ParseFault(item, fault)) {
                std::string line =
                    "tilewright: TILEWRIGHT_FAULT cannot be understood: " + setting + "\n";
                WriteBytes(GetStdHandle(STD_ERROR_HANDLE), line);
                ExitProcess(2);
            }
            armed.push_back(fault);
        }
    }

    ~FaultState() { WriteCounts(); }

    void WriteCounts() const {
        if (countFile.empty()) {
            return;
        }
        HANDLE out = CreateFileW(countFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            return;
        }
        std::string text;
        for (std::size_t op = 0; op < OperationCount; ++op) {
            text += std::string(OperationNames[op]) + " " + std::to_string(calls[op]) + "\n";
        }
        for (const ArmedFault& fault : armed) {
            if (fault.fired) {
                text += std::string("fired ") + OperationNames[fault.operation] + " " +
                        std::to_string(fault.call) + " " +
                        KindNames[static_cast<std::size_t>(fault.kind)] + "\n";
            }
        }
        WriteBytes(out, text);
        CloseHandle(out);
    }

    FaultState(const FaultState&) = delete;
    FaultState& operator=(const FaultState&) = delete;
};

FaultState state;

// The fault armed for this call of operation, counted here; nullptr when none.
ArmedFault* FaultOfThisCall(FaultOperation operation) {
    std::size_t op = static_cast<std::size_t>(operation);
    if (op >= OperationCount) {
        return nullptr;
    }
    unsigned long call = ++state.calls[op];
    for (ArmedFault& fault : state.armed) {
        if (fault.operation == op && fault.call == call) {
            fault.fired = true;
            if (fault.kind == FaultKind::Kill) {
                state.WriteCounts();
                TerminateProcess(GetCurrentProcess(), KilledExitCode);
            }
            return &fault;
        }
    }
    return nullptr;
}

DWORD CodeOf(FaultKind kind) {
    switch (kind) {
    case FaultKind::DiskFull:
        return ERROR_DISK_FULL;
    case FaultKind::Denied:
        return ERROR_ACCESS_DENIED;
    case FaultKind::RemoveReplaced:
        return ERROR_UNABLE_TO_REMOVE_REPLACED;
    case FaultKind::MoveReplacement:
        return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    case FaultKind::MoveReplacement2:
        return ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    case FaultKind::Fail:
    case FaultKind::Kill:
        break;
    }
    return ERROR_GEN_FAILURE;
}

} // namespace

bool FaultInjected(FaultOperation operation, DWORD& code) {
    ArmedFault* fault = FaultOfThisCall(operation);
    if (fault == nullptr) {
        return false;
    }
    code = CodeOf(fault->kind);
    return true;
}

bool ReplaceFaultInjected(const std::wstring& target, const std::wstring&,
                          const std::wstring& aside, DWORD& code) {
    ArmedFault* fault = FaultOfThisCall(FaultOperation::ReplaceFile);
    if (fault == nullptr) {
        return false;
    }
    code = CodeOf(fault->kind);
    if (fault->kind == FaultKind::MoveReplacement2) {
        // As ReplaceFileW leaves it: the replaced file moved to the backup name, the replacement
        // still under its own name, nothing under the target's.
        if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            code = GetLastError();
        }
    }
    return true;
}
