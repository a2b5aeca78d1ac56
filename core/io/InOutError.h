#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvel {

// Windows error codes that file operations report, as the Nord Modular world knows them.
enum InOutCode : int {
    kFileNotFound = 2,
    kInvalidFilename = 3,
    kTooManyOpenFiles = 4,
    kFileAccessDenied = 5,
    kReadBeyondEnd = 100,
    kDiskFull = 101,
    kInvalidNumericInput = 106,
    kFileNameTooLong = 206,
    kLinkLoop = 1921,
};

// What a save reports for a link in a place where none is followed.
inline constexpr const char *kLinkNotFollowed = "A symbolic link, not followed";

// The text shown for an input/output failure with the given code.
std::string inOutMessage(int code);

// The text shown for a failure with a POSIX errno value: that of its Windows code where that code has
// a text of its own ("File not found", "Disk full", ...), else the system's own text for it
// ("Input/output error", "Read-only file system", ...), never a bare number.
std::string errnoMessage(int err);

// The Windows code that stands for a POSIX errno value.
int inOutCodeFromErrno(int err);

// A failed file input or output. Carries the Windows error code; what() is the user-facing message.
class InOutError final : public std::runtime_error {
public:
    explicit InOutError(int code);
    InOutError(int code, const std::string &message);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// Any other failure the core reports to the user with a message of its own.
class KorvelError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void raiseInOutFromErrno(int err);

// What a failure caught as an exception tells the user: its message, and for running out of memory
// the system's text for it, never the name of a C++ exception.
std::string failureMessage(const std::exception &error);
// The same text where no memory may be left to copy it: it points into the error or the system.
const char *failureText(const std::exception &error) noexcept;

// True for an empty name, one holding NUL, and one that holds * ? " < > | and names nothing: the
// Windows file system refuses such names, so that a mask like "*.pch" can never become a file. An
// existing Linux file whose name holds them is a file like any other.
bool isInvalidFileName(const std::string &path);

// Raises "Invalid filename" for a name that isInvalidFileName() refuses.
void checkFileName(const std::string &path);

// Runs an action whose failures are about one file or folder, so that its message names it: a
// failure whose message does not hold `subject` yet is raised again as KorvelError with the message
// "<doing> <subject>: <message>" ("Cannot save the notes of /p/a.pch: Disk full").
[[noreturn]] void raiseNaming(const std::string &doing, const std::string &subject, const std::exception &error);

template<class F> void naming(const std::string &doing, const std::string &subject, F &&action)
{
    try {
        std::forward<F>(action)();
    } catch (const std::exception &error) {
        raiseNaming(doing, subject, error);
    }
}

} // namespace korvel
