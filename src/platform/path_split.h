// Where a Windows path divides into its drive, its folder and its name. Every part of the program
// that takes a path apart asks here; each keeps the view it needs (the drive and folder as the C
// runtime's _wsplitpath gives them, the program's folder, the pattern of a listing).
#pragma once

#include <string>

struct PathSplit {
    // 2 when the second character is a colon (the drive "C:", whatever stands before it), else 0.
    std::size_t driveEnd = 0;
    // Just past the last backslash or slash; driveEnd when there is none. It lies before driveEnd
    // only in a path such as "\:x", whose separator comes before the colon.
    std::size_t nameStart = 0;
    // Just past the last backslash, slash or colon (a colon after the drive starts the name of a
    // stream); 0 when there is none.
    std::size_t leafStart = 0;
};

PathSplit SplitPath(const std::wstring& path);

// The drive followed by the folder as _wsplitpath gives them: the folder is looked for after the
// drive and ends with its last backslash or slash. "C:\Users\Public\Desktop\Foo.lnk" gives
// "C:\Users\Public\Desktop\", "C:Foo.lnk" gives "C:", "Foo.lnk" the empty string.
std::wstring DriveAndFolderOf(const std::wstring& path);
