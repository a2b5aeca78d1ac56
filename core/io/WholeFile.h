#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Replaces (or creates) the file at `path` with `bytes` in one step: they go to a temporary file of
// their own beside it, are flushed to disk and renamed over it, so that the file always holds its
// complete old or complete new content. An existing file keeps its permission bits; a new one gets
// the process's usual ones. Raises InOutError naming nothing but the cause, and leaves no temporary
// file behind.
void replaceWholeFile(const std::string &path, std::string_view bytes);

} // namespace korvel
