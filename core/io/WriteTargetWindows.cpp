#include "WriteTarget.h"

#include "InOutError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvel {

// Windows resolves the folder's links itself when it opens it: the target is the final path of
// that folder and the name within it. An open folder cannot be renamed or removed, so the name is
// written where the path pointed when the write began.
WriteTarget::WriteTarget(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (folder.empty() || folder.back() == ':')
        folder += '/';
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_name.empty())
        raiseInOutFromErrno(EISDIR);
    m_folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.isOpen())
        raiseInOutFromErrno(errno);
    char *resolved = ::realpath(folder.c_str(), nullptr);
    std::string final = resolved ? resolved : folder;
    std::free(resolved);
    if (final.back() != '/')
        final += '/';
    m_path = final + m_name;
}

} // namespace korvel
