#include "VersionStrings.h"

#include "core/version/FileVersionInfo.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

VersionStrings readVersionStrings(const std::string &executableFile)
{
    VersionStrings strings = unknownVersionStrings();
    const std::size_t size = fileVersionInfoSize(executableFile);
    if (size == 0)
        return strings;
    // A copy that fails (the file changed in between) leaves zeros, in which no query finds anything.
    std::vector<char> buffer(size, '\0');
    (void)fileVersionInfo(executableFile, size, buffer.data());
    const std::string_view block(buffer.data(), buffer.size());
    for (std::size_t i = 0; i < kVersionStringCount; ++i) {
        const std::string subBlock = std::string(kVersionStringTable) + kVersionStringKeys[i];
        if (std::optional<std::string> value = verQueryValue(block, subBlock))
            strings[i] = std::move(*value);
    }
    return strings;
}

VersionStrings readOwnVersionStrings()
{
    // The link opens the very file this process runs from, even after it was moved or replaced.
    return readVersionStrings("/proc/self/exe");
}

} // namespace korvel
