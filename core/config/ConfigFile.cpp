#include "ConfigFile.h"

#include <climits>
#include <unistd.h>

namespace korvel {

std::string iniFileNameFor(const std::string &executablePath)
{
    const auto slash = executablePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = executablePath.substr(0, nameStart);
    const std::string name = executablePath.substr(nameStart);
    return folder + name.substr(0, name.find('.')) + ".INI";
}

std::string executablePath()
{
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {
std::string g_testIniFileName;
}

const std::string &IniFileName()
{
    static const std::string path = iniFileNameFor(executablePath());
    return g_testIniFileName.empty() ? path : g_testIniFileName;
}

void setIniFileNameForTesting(const std::string &path)
{
    g_testIniFileName = path;
}

} // namespace korvel
