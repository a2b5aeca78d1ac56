#include "FolderPath.h"

#include <cctype>

namespace korvel {

std::string pathRoot(const std::string &path)
{
    const auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return path.substr(0, 2) + "/";
    if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
        // "//server/share/": both names belong to the root.
        std::size_t end = path.find_first_of("/\\", 2);
        end = end == std::string::npos ? path.size() : path.find_first_of("/\\", end + 1);
        return "//" + path.substr(2, (end == std::string::npos ? path.size() : end) - 2) + "/";
    }
    return !path.empty() && isSlash(path.front()) ? std::string("/") : std::string();
}

} // namespace korvel
