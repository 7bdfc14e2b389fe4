// The atomic replacement of a host file, which ReplaceFileWithBytes is made of, for the stand-in
// layer's other writers (the registry store).
#pragma once

#include <functional>
#include <string>

// Replaces the host file target with bytes, atomically: a new file next to it is written, flushed,
// and renamed over target. Fails (leaving target untouched and nothing behind) when the folder is
// missing, when target is a folder or read-only, or when any step fails.
// The rename at its end is a failure point (Rename).
bool ReplaceHostFileWithBytes(const std::string& hostTarget, const std::string& bytes);
// The same with a new file that write makes, given a path naming it (a library that writes to a
// file name rather than to a descriptor).
bool ReplaceHostFileThroughPath(const std::string& hostTarget,
                                const std::function<bool(const std::string&)>& write);
