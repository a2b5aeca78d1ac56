#pragma once

#include <string>

// What a file's name says about it: a patch, or a list of patches.
namespace korvel {

// Whether a name's extension (from its last "." in the last path component) is ".PCHLIST" in any
// case: such files are lists of patches, never read or written as patches.
bool isPatchList(const std::string &fileName);

// Whether a name's extension (from its last "." in the last path component) is ".pch" in any case.
bool hasPatchExtension(const std::string &fileName);

} // namespace korvel
