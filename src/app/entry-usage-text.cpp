// A build tool, not part of the program: writes the usage that Tilewright.exe prints for /?, as
// the USAGE.txt of the Windows release, to the file named by its argument. Lines end CR LF, as a
// text file read by Notepad on Windows 8 needs.
#include "app/usage_text.h"
#include "platform/text.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tilewright_usage_text OUTPUT\n");
        return 2;
    }
    std::string text;
    for (char c : Utf8FromWide(UsageText(ProgramBuild::Windows))) {
        if (c == '\n') {
            text += '\r';
        }
        text += c;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "tilewright_usage_text: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
