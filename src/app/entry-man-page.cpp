// A build tool, not part of the program: writes the manual page of the native build, from the
// same usage text that --help prints, to the file named by its first argument; the second is the
// one-line summary of the page's NAME section.
#include "app/man_page.h"
#include "app/usage_text.h"
#include "platform/text.h"
#include "project_version.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tilewright_man_page OUTPUT SUMMARY\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << ManPage(Utf8FromWide(UsageText(ProgramBuild::Native)),
                   "Tilewright " + Utf8FromWide(ProjectVersion), argv[2]);
    out.close();
    if (!out) {
        std::fprintf(stderr, "tilewright_man_page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
