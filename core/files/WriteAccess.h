#pragma once

#include <string>
#include <sys/stat.h>

namespace korvel {

// Whether this user may save a patch in place, as a save finds it out before it writes: a save puts
// its new content in a file beside the patch and renames it over the patch.
enum class WriteAccess : unsigned char {
    Allowed, // or nothing tells otherwise (the file is gone, a check itself failed)
    FileReadOnly, // no write bit at all (which root too is held to), or none for this user
    FolderReadOnly, // the folder lets this user make no file in it
    ReadOnlyFileSystem,
};

// The patch's write access, from its status (already at hand) and an access check each of the file
// and its folder: no file is opened.
WriteAccess writeAccessOf(const std::string &path, const struct stat &status);
// As above, looking at the patch's status first; Allowed for a path that cannot be looked at.
WriteAccess writeAccessOf(const std::string &path);
// Why a patch of that access cannot be saved, to follow its name ("it is read-only"); empty for
// Allowed.
std::string writeAccessReason(WriteAccess access);
// A save's failure with its cause, where the patch's access now explains a refusal ("it is read-only
// (File access denied)"); any other failure, and the refusal of a patch that may not be read, as it
// is. Looks at the patch and its folder as writeAccessOf() does.
std::string failureWithAccessReason(const std::string &path, const std::string &failure);

} // namespace korvel
