/*
 * Finds whether the arguments ask for help or the version, builds the text that answers that
 * request, and writes it to standard output. AnswerHelpRequest chains FindHelpRequest and
 * HelpText.
 */
#include "app/help_request.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "project_version.h"

namespace {

// Each argument is folded to upper case before it is compared, so these forms stay upper case: -H
// matches both -h and -H.
const wchar_t* const UsageForms[] = {L"/?", L"-?", L"-H", L"--HELP"};

} // namespace

HelpRequest FindHelpRequest(const std::vector<std::wstring>& arguments) {
    for (const std::wstring& argument : arguments) {
        std::wstring folded = ToAsciiUpper(argument);
        for (const wchar_t* form : UsageForms) {
            if (folded == form) {
                return HelpRequest::Usage;
            }
        }
        if (folded == L"--VERSION") {
            return HelpRequest::Version;
        }
    }
    return HelpRequest::None;
}

std::wstring HelpText(HelpRequest request, ProgramBuild build) {
    switch (request) {
    case HelpRequest::Usage:
        return UsageText(build);
    case HelpRequest::Version:
        return std::wstring(L"Tilewright ") + ProjectVersion + L"\n";
    case HelpRequest::None:
        break;
    }
    // None gives an empty text, but AnswerHelpRequest returns before it would write one.
    return std::wstring();
}

bool AnswerHelpRequest(const std::vector<std::wstring>& arguments, ProgramBuild build) {
    HelpRequest request = FindHelpRequest(arguments);
    if (request == HelpRequest::None) {
        return false;
    }
    WriteStandardOutput(HelpText(request, build));
    return true;
}
