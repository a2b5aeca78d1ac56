/*
 * Brings folder paths into one absolute, normalised spelling and compares them as text.
 * absoluteFolder() gets the whole path from fullPath(), sets its root aside and rebuilds the rest
 * name by name. isInFolder() compares characters alone, so both its paths must already be in that
 * form.
 */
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
    const std::string full = fullPath(path);
    const std::string root = pathRoot(full);
    std::vector<std::string> parts;
    std::size_t start = root.size();
    while (start <= full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        const std::string part = full.substr(start, end - start);
        // "/a/./b/../c/" gives the parts a, b, then a, then a, c, and so "/a/c"; a ".." with
        // nothing left to drop stays at the root.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = root;
    for (std::size_t i = 0; i < parts.size(); ++i)
        result += (i == 0 ? "" : "/") + parts[i];
    return result;
}

bool isInFolder(const std::string &folder, const std::string &root)
{
    // A root ("/", "C:/") holds every path that begins with it.
    if (!root.empty() && root.back() == '/')
        return folder.compare(0, root.size(), root) == 0;
    // The character after the match must be "/", so "/a/bc" is not in "/a/b".
    return folder.compare(0, root.size(), root) == 0 && (folder.size() == root.size() || folder[root.size()] == '/');
}

} // namespace korvel
