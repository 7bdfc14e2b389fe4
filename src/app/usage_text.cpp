/*
 * Holds the usage as one fixed table of lines, each tagged with the builds that show it, and joins
 * the lines a build shows into one text. The table's order is the printed order, so native-only
 * lines sit where they belong in each section and the Windows build simply skips them. Long lines
 * are split across adjacent string literals, which the language joins into one literal, so each
 * entry is still one printed line.
 */
#include "app/usage_text.h"

namespace {

// Whose a line of the usage is: both builds', or the native build's alone.
enum class Shown { Both, NativeOnly };

// One printed line. Its text carries its own leading spaces for alignment, because nothing pads or
// indents it when printed.
struct UsageLine {
    // Both is printed by every build; NativeOnly is printed only when the Native build is asked
    // for.
    Shown shown;
    // Kept without its line end because UsageText adds the line feed, so an empty text prints as a
    // blank line.
    const wchar_t* text; // without its line end
};

// Blank lines are tagged so that each build keeps exactly one blank between sections. After "Any
// other argument..." a Both blank ends the dry-run part, and the native-only report section ends
// in a NativeOnly blank. The Windows build skips the section and its blank and shows only the
// first blank; the native build shows a blank on each side of the section. The environment section
// is laid out the same way, after the Both blank that ends the Tilewright.ini paragraph.
const UsageLine Usage[] = {
    {Shown::Both, L"Usage: Tilewright.exe [HDIWRITE | MUTINAME] [--dry-run]      (Windows)"},
    {Shown::NativeOnly,
     L"       tilewright [--image DIR] [--registry FILE] [--program PATH] [HDIWRITE | MUTINAME]"},
    {Shown::NativeOnly,
     L"                  [--dry-run]                   (native build, on a Windows image folder)"},
    {Shown::NativeOnly,
     L"       tilewright --dry-run --report FILE [--image DIR] [--registry FILE] [--program PATH]"},
    {Shown::NativeOnly,
     L"       tilewright --report FILE [--image DIR | --answer-file PATH]   (native build)"},
    {Shown::Both, L""},
    {Shown::Both,
     L"Sets up the preset Start-screen tile layout of a Windows 8 image. The mode is chosen by a"},
    {Shown::Both,
     L"keyword anywhere in the arguments, in any letter case; HDIWRITE wins over MUTINAME."},
    {Shown::Both, L""},
    {Shown::Both, L"Modes:"},
    {Shown::Both, L"  (no keyword)  default mode: merges the layout of "
                  L"C:\\Windows\\Panther\\unattend.xml and of"},
    {Shown::Both,
     L"                the registry, adds the add-on tiles described in TilesDataPath, writes a"},
    {Shown::Both, L"                new StartTiles section into the answer file, then clears the "
                  L"registry layout"},
    {Shown::Both,
     L"  HDIWRITE      writes the layout of section [Default] of Tilewright.ini into the registry"},
    {Shown::Both, L"                keys below "
                  L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"},
    {Shown::Both, L"                Explorer\\SVDEn and dumps it to the log"},
    {Shown::Both,
     L"  MUTINAME      renames the shortcuts of add-on tiles to their name in the user-interface"},
    {Shown::Both, L"                language and makes the registry values below SVDEn follow"},
    {Shown::Both,
     L"  /?, -?, -h, --help   shows this text; --version shows the version; no mode runs then"},
    {Shown::Both, L""},
    {Shown::Both,
     L"Dry run: --dry-run or /dryrun, in any letter case, with any mode: the mode reads and"},
    {Shown::Both,
     L"checks what the real run would and plans, but changes nothing: no file of the image is"},
    {Shown::Both,
     L"created, written, renamed or deleted (the log neither), no registry value set or deleted."},
    {Shown::Both,
     L"It prints \"Dry run: nothing was changed.\", the lines the run would log, warnings"},
    {Shown::Both,
     L"about the add-on tile files, then the changes: the answer file's as a unified diff, each"},
    {Shown::Both,
     L"registry value set or deleted (old and new data), each shortcut renamed. The exit code is"},
    {Shown::Both,
     L"the real run's, were every write to succeed. Only a ReportPath outside drive C: is written"},
    {Shown::Both, L"(the layout report of the planned answer file)."},
    {Shown::NativeOnly,
     L"With --report FILE the default mode's dry run writes that report to FILE instead."},
    {Shown::Both, L"Any other argument beginning with -- is refused: the usage, exit code 2."},
    {Shown::Both, L""},
    {Shown::NativeOnly,
     L"Layout report (native build): --report FILE writes one HTML page drawing every layout"},
    {Shown::NativeOnly,
     L"of the StartTiles section (the base layout and each regional override) of the image's"},
    {Shown::NativeOnly,
     L"answer file, or of the file --answer-file PATH names; it reads nothing else, changes"},
    {Shown::NativeOnly,
     L"nothing else and runs no mode. Exit 1 when the answer file is missing or not well-formed."},
    {Shown::NativeOnly, L""},
    {Shown::Both,
     L"Tilewright.ini lies beside the program; section [Path] names LogPath (the folder of"},
    {Shown::Both,
     L"Tilewright.log), TilesDataPath (the folder of the add-on tile files) and, optionally,"},
    {Shown::Both,
     L"ReportPath: a file that receives the layout report after a default-mode run that"},
    {Shown::Both,
     L"replaced the answer file (a failure to write it is logged and changes nothing else)."},
    {Shown::Both, L""},
    {Shown::NativeOnly, L"Environment (native build only):"},
    {Shown::NativeOnly, L"  TILEWRIGHT_IMAGE     the folder that stands for drive C: (required)"},
    {Shown::NativeOnly,
     L"  TILEWRIGHT_REGISTRY  the registry store: a .reg file for HKEY_LOCAL_MACHINE or a regf"},
    {Shown::NativeOnly, L"                       hive for its SOFTWARE key (default: the image's"},
    {Shown::NativeOnly,
     L"                       Windows\\System32\\config\\SOFTWARE, else HKLM.reg in the image)"},
    {Shown::NativeOnly,
     L"  --image, --registry  say the same as the two variables, and win over them;"},
    {Shown::NativeOnly, L"  --program PATH       where the program stands inside the image, e.g."},
    {Shown::NativeOnly,
     L"                       'C:\\Tools\\Tilewright.exe' (its folder holds Tilewright.ini)"},
    {Shown::NativeOnly, L"  LC_ALL, LC_MESSAGES, LANG   the user-interface language (MUTINAME)"},
    {Shown::NativeOnly, L""},
    {Shown::Both, L"Exit codes:"},
    {Shown::Both, L"  0  success, or nothing to change"},
    {Shown::Both,
     L"  1  default mode: the answer file was not updated (the registry is left untouched);"},
    {Shown::Both, L"     HDIWRITE: the layout was not written in full;"},
    {Shown::Both, L"     MUTINAME: a rename or a registry update failed;"},
    {Shown::Both,
     L"     any mode: a stopped run's record does not match the image, or the lock file"},
    {Shown::Both,
     L"     Tilewright.lock cannot be made in C:\\ProgramData\\Tilewright (nothing changed)"},
    {Shown::Both,
     L"  2  an unknown option (an argument beginning with --), nothing read or written"},
    {Shown::NativeOnly,
     L"     native build only: also no image folder, or a command line it cannot use"},
    {Shown::NativeOnly,
     L"  --report (native build): 0 the report was written, 1 the answer file is missing or not"},
    {Shown::NativeOnly, L"     well-formed XML, or the report could not be written"},
    {Shown::Both, L"  3  Tilewright.ini is missing beside the program; nothing is logged"},
    {Shown::Both,
     L"  4  default mode: the answer file holds the new layout, but the registry layout could"},
    {Shown::Both, L"     not be cleared in full (the next run finishes clearing it)"},
    {Shown::NativeOnly,
     L"  5  native build only: the registry changes could not be saved; the store is as it was"},
    {Shown::Both,
     L"  6  another run is servicing this image (it holds C:\\ProgramData\\Tilewright\\"},
    {Shown::Both,
     L"     Tilewright.lock): nothing was read or changed; the line names its process"},
};

} // namespace

// Walks the table once in order, appending each shown line and a line feed, so the result always
// ends in a line feed. For the Windows build the text opens with the Windows usage line and then,
// straight away, an empty line, because the four native usage lines are skipped.
std::wstring UsageText(ProgramBuild build) {
    std::wstring text;
    for (const UsageLine& line : Usage) {
        // Only the Native value shows NativeOnly lines; any other build, Windows included, shows
        // the Both lines alone. The Windows build's exit codes therefore read 0, 1, 2, 3, 4 and 6,
        // without code 5, the extra code 2 causes or the --report codes.
        if (line.shown == Shown::Both || build == ProgramBuild::Native) {
            text += line.text;
            text += L'\n';
        }
    }
    return text;
}
