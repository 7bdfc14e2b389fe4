#include "app/help_request.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace {

const wchar_t* const UsageForms[] = {L"/?", L"-?", L"-H", L"--HELP"};

const wchar_t* const Usage =
    L"Usage: Tilewright.exe [HDIWRITE | MUTINAME]      (Windows)\n"
    L"       tilewright [--image DIR] [--registry FILE] [--program PATH] [HDIWRITE | MUTINAME]\n"
    L"                                                 (native build, on a Windows image folder)\n"
    L"       tilewright --report FILE [--image DIR | --answer-file PATH]   (native build)\n"
    L"\n"
    L"Sets up the preset Start-screen tile layout of a Windows 8 image. The mode is chosen by a\n"
    L"keyword anywhere in the arguments, in any letter case; HDIWRITE wins over MUTINAME.\n"
    L"\n"
    L"Modes:\n"
    L"  (no keyword)  default mode: merges the layout of C:\\Windows\\Panther\\unattend.xml and "
    L"of\n"
    L"                the registry, adds the add-on tiles described in TilesDataPath, writes a\n"
    L"                new StartTiles section into the answer file, then clears the registry "
    L"layout\n"
    L"  HDIWRITE      writes the layout of section [Default] of Tilewright.ini into the registry\n"
    L"                keys below "
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\\n"
    L"                Explorer\\SVDEn and dumps it to the log\n"
    L"  MUTINAME      renames the shortcuts of add-on tiles to their name in the user-interface\n"
    L"                language and makes the registry values below SVDEn follow\n"
    L"  /?, -?, -h, --help   shows this text; --version shows the version; no mode runs then\n"
    L"\n"
    L"Layout report (native build): --report FILE writes one HTML page drawing every layout\n"
    L"of the StartTiles section (the base layout and each regional override) of the image's\n"
    L"answer file, or of the file --answer-file PATH names; it reads nothing else, changes\n"
    L"nothing else and runs no mode. Exit 1 when the answer file is missing or not well-formed.\n"
    L"\n"
    L"Tilewright.ini lies beside the program; section [Path] names LogPath (the folder of\n"
    L"Tilewright.log), TilesDataPath (the folder of the add-on tile files) and, optionally,\n"
    L"ReportPath: a file that receives the layout report after a default-mode run that\n"
    L"replaced the answer file (a failure to write it is logged and changes nothing else).\n"
    L"\n"
    L"Environment (native build only):\n"
    L"  TILEWRIGHT_IMAGE     the folder that stands for drive C: (required)\n"
    L"  TILEWRIGHT_REGISTRY  the registry store: a .reg file for HKEY_LOCAL_MACHINE or a regf\n"
    L"                       hive for its SOFTWARE key (default: the image's\n"
    L"                       Windows\\System32\\config\\SOFTWARE, else HKLM.reg in the image)\n"
    L"  --image, --registry  say the same as the two variables, and win over them;\n"
    L"  --program PATH       where the program stands inside the image, e.g.\n"
    L"                       'C:\\Tools\\Tilewright.exe' (its folder holds Tilewright.ini)\n"
    L"  LC_ALL, LC_MESSAGES, LANG   the user-interface language (MUTINAME)\n"
    L"\n"
    L"Exit codes:\n"
    L"  0  success\n"
    L"  1  default mode: the answer file was not updated (the registry is left untouched);\n"
    L"     HDIWRITE: the layout was not written in full;\n"
    L"     MUTINAME: a rename or a registry update failed\n"
    L"  2  native build only: no image folder, or an unknown option\n"
    L"  --report (native build): 0 the report was written, 1 the answer file is missing or not\n"
    L"     well-formed XML, or the report could not be written\n"
    L"  3  Tilewright.ini is missing beside the program; nothing is logged\n"
    L"  4  default mode: the answer file holds the new layout, but the registry layout could\n"
    L"     not be cleared in full (the next run would merge the old layout again)\n"
    L"  5  native build only: the registry changes could not be saved; the store is as it was\n";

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

std::wstring HelpText(HelpRequest request) {
    switch (request) {
    case HelpRequest::Usage:
        return Usage;
    case HelpRequest::Version:
        return L"Tilewright " TILEWRIGHT_VERSION L"\n";
    case HelpRequest::None:
        break;
    }
    return std::wstring();
}

bool AnswerHelpRequest(const std::vector<std::wstring>& arguments) {
    HelpRequest request = FindHelpRequest(arguments);
    if (request == HelpRequest::None) {
        return false;
    }
    WriteStandardOutput(HelpText(request));
    return true;
}
