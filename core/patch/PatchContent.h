#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// How far into a file its content is looked at to tell whether it is a patch.
inline constexpr std::size_t kPatchHeadBytes = 4096;

// Why the first bytes of a file show it is no patch (a clause to follow "not a patch:"), or an
// empty string when they may be one. A patch is text: a byte below 0x20 other than a tab, a line
// end, a form feed or a Ctrl-Z says the file is something else. And it has a "[Header]" line (or,
// as notes kept alone do, a "[Notes]" line), letters compared without regard to case, within those
// bytes. An empty file holds nothing a stamp could damage, and passes.
// `head` is the file's first bytes, at most kPatchHeadBytes of them; a line cut at its end counts
// as far as it goes.
std::string notPatchReason(std::string_view head);

// The same for the file at `path` (a link to it followed). A file that cannot be opened or read,
// or is no regular file, gives an empty string: the read that follows says what is wrong.
std::string notPatchReasonOf(const std::string &path);

// The same for the regular file open as `fd`, its first bytes read where they stand: the file's
// offset stays as it was, so that a reader that has just opened the patch looks at them before it
// reads on. A read that fails gives an empty string.
std::string notPatchReasonOfOpen(int fd);

} // namespace korvel
