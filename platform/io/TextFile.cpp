#include "TextFile.h"

#include "InOutError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr char kCtrlZ = 26;

TextWriter::WriteFunction &writeFunction()
{
    static TextWriter::WriteFunction function;
    return function;
}

ssize_t systemWrite(int fd, const void *data, std::size_t size)
{
    const auto &hook = writeFunction();
    return hook ? hook(fd, data, size) : ::write(fd, data, size);
}

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = systemWrite(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseInOutFromErrno(errno);
        }
        if (n == 0)
            throw InOutError(kDiskFull);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

// ---- TextReader

TextReader::~TextReader()
{
    discard();
}

void TextReader::discard() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void TextReader::open(const std::string &path)
{
    checkFileName(path);
    if (m_fd >= 0)
        close();
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    m_fd = fd;
    m_buffer.resize(kBufferSize);
    m_pos = m_end = 0;
    m_ended = false;
}

bool TextReader::fill()
{
    if (m_pos < m_end)
        return true;
    if (m_fd < 0)
        return false;
    ssize_t n;
    do
        n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        raiseInOutFromErrno(errno);
    m_pos = 0;
    m_end = static_cast<std::size_t>(n);
    // The text ends at the first Ctrl-Z: nothing after it is ever looked at, so the buffer ends right
    // behind it. A Ctrl-Z can then only be the last byte of the buffer, and readLine() looks for the
    // line end alone.
    if (const void *ctrlZ = std::memchr(m_buffer.data(), kCtrlZ, m_end))
        m_end = static_cast<std::size_t>(static_cast<const char *>(ctrlZ) - m_buffer.data()) + 1;
    return n > 0;
}

bool TextReader::readLine(std::string &line)
{
    line.clear();
    if (m_ended)
        return false;
    if (!fill() || m_buffer[m_pos] == kCtrlZ) {
        m_ended = true;
        return false;
    }
    for (;;) {
        const char *begin = m_buffer.data() + m_pos;
        const char *end = m_buffer.data() + m_end;
        const char *limit = end[-1] == kCtrlZ ? end - 1 : end; // see fill()
        const char *stop = static_cast<const char *>(
            std::memchr(begin, '\r', static_cast<std::size_t>(limit - begin)));
        if (!stop)
            stop = limit;
        line.append(begin, stop);
        m_pos += static_cast<std::size_t>(stop - begin);
        if (stop == end) {
            if (!fill()) {
                m_ended = true; // a last line without a line end
                return true;
            }
            continue;
        }
        if (*stop == kCtrlZ) {
            m_ended = true;
            return true;
        }
        ++m_pos; // the CR
        if (fill() && m_buffer[m_pos] == '\n')
            ++m_pos;
        return true;
    }
}

void TextReader::close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    if (::close(fd) != 0 && errno != EINTR)
        raiseInOutFromErrno(errno);
}

// ---- TextWriter

TextWriter::~TextWriter()
{
    discard();
}

void TextWriter::discard() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

void TextWriter::setWriteFunctionForTesting(WriteFunction function)
{
    writeFunction() = std::move(function);
}

void TextWriter::create(const std::string &path, int extraFlags, unsigned mode)
{
    checkFileName(path);
    if (m_fd >= 0)
        close();
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    m_fd = fd;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
}

void TextWriter::flushBuffer()
{
    if (m_buffer.empty())
        return;
    // Whatever happens, the buffered bytes have been handed over once and are not retried. The buffer
    // itself is kept for the next lines.
    try {
        writeAll(m_fd, m_buffer.data(), m_buffer.size());
    } catch (...) {
        m_buffer.clear();
        throw;
    }
    m_buffer.clear();
}

void TextWriter::writeLine(const std::string &line)
{
    if (m_fd < 0)
        throw InOutError(103); // "file not open"
    if (line.size() >= kBufferSize) {
        flushBuffer();
        writeAll(m_fd, line.data(), line.size());
        writeAll(m_fd, "\r\n", 2);
        return;
    }
    if (m_buffer.size() + line.size() + 2 > kBufferSize)
        flushBuffer();
    m_buffer.insert(m_buffer.end(), line.begin(), line.end());
    m_buffer.push_back('\r');
    m_buffer.push_back('\n');
}

void TextWriter::sync()
{
    if (m_fd < 0)
        return;
    flushBuffer();
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        raiseInOutFromErrno(errno);
}

void TextWriter::close()
{
    if (m_fd < 0)
        return;
    try {
        flushBuffer();
    } catch (...) {
        discard();
        throw;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        raiseInOutFromErrno(errno);
}

} // namespace korvel
