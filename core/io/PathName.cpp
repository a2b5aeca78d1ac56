/*
 * Cuts paths at their last slash and joins the parts again.
 */
#include "core/io/PathName.h"

namespace korvel {

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // Not an empty string, which joinPath would turn into the root.
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // A path that ends in a slash, like "a/b/", gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string &folder, const std::string &name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace korvel
