// The program's own path, the local time and the user-interface language on the host.
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "platform/posix/stand_in.h"
#include "platform/posix/ui_language_table.h"

#include <cstdlib>
#include <ctime>

std::wstring ProgramFilePath() {
    if (!StandInProgramPath().empty()) {
        return StandInProgramPath();
    }
    // The executable's host path is looked up once: the program's start and the log writer (once
    // per run, for a log placed in the program's folder) both ask for it. Its Windows form
    // follows the image currently in use.
    static const std::string hostPath = [] {
        char* real = ::realpath("/proc/self/exe", nullptr);
        if (real == nullptr) {
            return std::string();
        }
        std::string path(real);
        std::free(real);
        return path;
    }();
    return hostPath.empty() ? std::wstring() : WindowsPathOf(hostPath);
}

LocalDateTime CurrentLocalTime() {
    // The log asks for every line: within one second the answer is the one worked out last.
    static std::time_t last = static_cast<std::time_t>(-1);
    static LocalDateTime lastResult;
    std::time_t now = std::time(nullptr);
    if (now == last) {
        return lastResult;
    }
    struct tm local = {};
    ::localtime_r(&now, &local);
    LocalDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    last = now;
    lastResult = result;
    return result;
}

std::uint16_t UserDefaultUiLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return LanguageIdOfLocale(value);
        }
    }
    return LanguageIdOfLocale("");
}
