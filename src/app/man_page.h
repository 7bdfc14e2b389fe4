// The manual page tilewright.1, made at build time from the usage text, so that `man tilewright`
// says what --help says.
#pragma once

#include <string>

// The roff source (man macros) of a page in section 1 for the usage (lines ended by "\n"). The
// usage's first paragraph, its "Usage:" word left out, is the SYNOPSIS; a paragraph whose first
// line is unindented and ends with ':' becomes a section of that name, its lines kept as they are
// set; any other paragraph is filled text of the section it stands in (DESCRIPTION after the
// synopsis). version goes into the page's footer, summary into its NAME line.
std::string ManPage(const std::string& usage, const std::string& version,
                    const std::string& summary);
