#include "FolderPath.h"

namespace korvel {

std::string pathRoot(const std::string &path)
{
    return !path.empty() && path.front() == '/' ? std::string("/") : std::string();
}

} // namespace korvel
