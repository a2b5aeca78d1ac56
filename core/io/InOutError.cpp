/*
 * Turns errno values and exceptions into a numeric code and a text for the user. An errno is
 * mapped to its code first; its message is then the code's own text or, where the code has none or
 * would blur the cause, the system's. raiseInOutFromErrno() puts both into one InOutError. On the
 * way back, the failure functions take the text out of a caught exception.
 */
#include "InOutError.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace korvel {

std::string inOutMessage(int code)
{
    switch (code) {
    case kFileNotFound: return "File not found";
    case kInvalidFilename: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kFileAccessDenied: return "File access denied";
    case kReadBeyondEnd: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    case kInvalidNumericInput: return "Invalid numeric input";
    case kFileNameTooLong: return "File name too long";
    case kLinkLoop: return "Too many levels of symbolic links";
    default: return "I/O error " + std::to_string(code);
    }
}

int inOutCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kInvalidFilename;
    case ENAMETOOLONG: return kFileNameTooLong;
    case ELOOP: return kLinkLoop;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: // with the system's text
    case EISDIR:
    case ETXTBSY: return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EEXIST: return 80; // ERROR_FILE_EXISTS
    case EBUSY: return 32; // ERROR_SHARING_VIOLATION
    case EXDEV: return 17; // ERROR_NOT_SAME_DEVICE
    case ENOTEMPTY: return 145; // ERROR_DIR_NOT_EMPTY
    case ENOMEM: return 8; // ERROR_NOT_ENOUGH_MEMORY
    case EINVAL: return 87; // ERROR_INVALID_PARAMETER
    case EIO: return 1117; // ERROR_IO_DEVICE
    default: return 31; // ERROR_GEN_FAILURE
    }
}

namespace {

// Whether the errno value is told by its Windows code's own text.
bool toldByCode(int err)
{
    // An errno belongs here only if inOutMessage() has a text for its code: EBUSY maps to 32 and
    // would read "I/O error 32". EROFS is left out although its code 5 has one, since "File access
    // denied" would hide that the file system is read-only.
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EMFILE:
    case ENFILE:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return true;
    default: return false;
    }
}

} // namespace

std::string errnoMessage(int err)
{
    if (toldByCode(err))
        return inOutMessage(inOutCodeFromErrno(err));
    char buffer[256];
    return ::strerror_r(err, buffer, sizeof buffer); // GNU: returns the text, in the buffer or not
}

InOutError::InOutError(int code)
    : std::runtime_error(inOutMessage(code))
    , m_code(code)
{
}

InOutError::InOutError(int code, const std::string &message)
    : std::runtime_error(message)
    , m_code(code)
{
}

void raiseInOutFromErrno(int err)
{
    throw InOutError(inOutCodeFromErrno(err), errnoMessage(err));
}

std::string failureMessage(const std::exception &error)
{
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return errnoMessage(ENOMEM);
    const std::string message = error.what();
    return message.empty() ? "failed" : message;
}

// The pointer is good only while the error object lives, and strerror's text may be overwritten by
// a later call to it.
const char *failureText(const std::exception &error) noexcept
{
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return std::strerror(ENOMEM);
    return *error.what() ? error.what() : "failed";
}

bool isInvalidFileName(const std::string &path)
{
    // A NUL would silently cut the name short on its way to the system.
    if (path.empty() || path.find('\0') != std::string::npos)
        return true;
    // The disk is asked only when the name holds one of these characters. lstat() looks at a link
    // itself, so a dangling link with such a name still counts as existing.
    struct stat st;
    return path.find_first_of("*?\"<>|") != std::string::npos && ::lstat(path.c_str(), &st) != 0;
}

void checkFileName(const std::string &path)
{
    if (isInvalidFileName(path))
        throw InOutError(kInvalidFilename);
}

void raiseNaming(const std::string &doing, const std::string &subject, const std::exception &error)
{
    const std::string message = error.what();
    // Rethrows the exception being handled with its type and code intact, so this must be called
    // from inside a catch block. It also keeps nested naming() calls on one subject from adding it
    // twice.
    if (message.find(subject) != std::string::npos)
        throw;
    throw KorvelError(doing + ' ' + subject + ": " + message);
}

} // namespace korvel
