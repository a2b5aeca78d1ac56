#include "FolderPath.h"

#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace korvel {

std::string currentDirectory()
{
    // getcwd(nullptr, 0) sizes the buffer itself, so paths of any length come back whole.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd)
        raiseInOutFromErrno(errno);
    return cwd.get();
}

std::string absoluteFolder(const std::string &path)
{
    const std::string full = !path.empty() && path.front() == '/' ? path : joinPath(currentDirectory(), path);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        const std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string result;
    for (const auto &part : parts)
        result += "/" + part;
    return result;
}

bool isInFolder(const std::string &folder, const std::string &root)
{
    if (root == "/")
        return !folder.empty() && folder.front() == '/';
    return folder.compare(0, root.size(), root) == 0 && (folder.size() == root.size() || folder[root.size()] == '/');
}

} // namespace korvel
