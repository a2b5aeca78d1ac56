/*
 * Takes a leading "/" as the mark of an absolute path and joins others to currentDirectory().
 */
#include "FolderPath.h"

namespace korvel {

std::string pathRoot(const std::string &path)
{
    return !path.empty() && path.front() == '/' ? std::string("/") : std::string();
}

std::string fullPath(const std::string &path)
{
    return pathRoot(path).empty() ? joinPath(currentDirectory(), path) : path;
}

} // namespace korvel
