// Resolving a path beneath a root folder the way a system installed in that folder sees it: each
// component looked up in the folder reached so far (matched ignoring case when it does not exist
// as written), symbolic links followed from that folder (an absolute target from the root, a
// relative one from the link's own folder), and ".." never climbing above the root.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

// What becomes of a symbolic link at the last component.
enum class FinalLink {
    Follow, // it is followed, as for reading a file, listing or testing a folder
    Keep,   // the name itself is meant, as for replacing, appending to, renaming or deleting it
};

// Where a path leads.
struct ImageWalk {
    // The host path reached, free of symbolic links except its last component with Keep; the
    // components that do not exist are kept as written. Empty when the path cannot be resolved.
    std::string host;
    PlatformError problem = PlatformError::None; // why host is empty
    bool exists = false;                         // something is at host (perhaps a link)
    // Nothing is at host and a link's target named the missing part: nothing may be created
    // there, or a creation would go where a link points rather than where the path was written.
    bool missingBehindLink = false;
};

// Most links followed in one walk; more stands for a loop.
constexpr int MostLinksFollowed = 40;

// Resolves parts (names without separators; "." and ".." allowed) beneath root, an absolute host
// path free of links. ".." above root fails with LeadsOutside, except when root is "/", where it
// stays at the root as the host does. A loop of links fails with NotFound.
ImageWalk WalkBeneath(const std::string& root, const std::vector<std::string>& parts,
                      FinalLink final);
