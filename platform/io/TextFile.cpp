#include "TextFile.h"

#include "InOutError.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// Raw pieces from this size on go straight to the system instead of through the buffer.
constexpr std::size_t kDirectWriteSize = 64 << 10;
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

#if defined(__SSE2__)
// 64 bytes of text, compared 16 at a time.
class Block64 {
public:
    explicit Block64(const char *p)
    {
        for (int i = 0; i < 4; ++i)
            m_part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
    }

    // Bit k is set when byte k equals c.
    std::uint64_t equal(char c) const
    {
        const __m128i wanted = _mm_set1_epi8(c);
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(m_part[i], wanted)));
            mask |= std::uint64_t{bits} << (16 * i);
        }
        return mask;
    }

private:
    __m128i m_part[4];
};
#endif

// The first byte in [p, limit) that a plain run has to look at closely: a CR that is not followed by
// a LF before `limit`, or `lead` right after a LF (`lfBefore` tells whether the byte before p is
// one, or p starts a line). Returns `limit` when there is none. Every other CR is then the start of
// a CR LF, so the text up to the result holds no line end but CR LF.
const char *findSuspect(const char *p, const char *limit, char lead, bool lfBefore)
{
#if defined(__SSE2__)
    // 64 bytes at a time while the byte behind them is there to tell whether a last CR has its LF.
    while (limit - p > 64) {
        const Block64 block(p);
        const std::uint64_t cr = block.equal('\r');
        const std::uint64_t lf = block.equal('\n');
        const std::uint64_t leads = block.equal(lead);
        // Bit k of lfNext tells whether byte k + 1 is a LF, bit k of lfPrevious whether byte k - 1 is.
        const std::uint64_t lfNext = (lf >> 1) | (std::uint64_t{p[64] == '\n'} << 63);
        const std::uint64_t lfPrevious = (lf << 1) | std::uint64_t{lfBefore};
        if (const std::uint64_t hit = (cr & ~lfNext) | (leads & lfPrevious))
            return p + std::countr_zero(hit);
        lfBefore = (lf >> 63) != 0;
        p += 64;
    }
#endif
    for (; p < limit; ++p) {
        if (*p == '\r' && (limit - p == 1 || p[1] != '\n'))
            return p;
        if (*p == lead && lfBefore)
            return p;
        lfBefore = *p == '\n';
    }
    return limit;
}

} // namespace

bool fileExists(const std::string &name)
{
    struct stat st;
    return !isInvalidFileName(name) && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

std::string_view TextReader::readPlainLines(char lead, const LineTest &stopAt)
{
    if (m_ended || !fill())
        return {}; // readLine() finds the end
    const char *begin = m_buffer.data() + m_pos;
    const char *end = m_buffer.data() + m_end;
    const char *limit = end[-1] == kCtrlZ ? end - 1 : end; // see fill()
    auto take = [&](const char *runEnd) {
        const auto size = static_cast<std::size_t>(runEnd - begin);
        m_pos += size;
        return std::string_view(begin, size);
    };

    const char *p = begin;
    bool lineStart = true;
    for (;;) {
        const char *suspect = findSuspect(p, limit, lead, lineStart);
        if (suspect == limit || *suspect == '\r') {
            // The limit, a CR without its LF, or a CR whose LF is in the next buffer: the run ends
            // with the last whole line before it.
            const std::size_t lastCr =
                std::string_view(begin, static_cast<std::size_t>(suspect - begin)).rfind('\r');
            return take(lastCr == std::string_view::npos ? begin : begin + lastCr + 2);
        }
        // `lead` behind a LF. It begins a line at the start or behind a CR LF, not behind a bare LF.
        // A line without its CR in the buffer is left to the next look, which ends the run before it.
        if (suspect == begin || (suspect - begin >= 2 && suspect[-2] == '\r')) {
            const char *lineEnd = static_cast<const char *>(
                std::memchr(suspect, '\r', static_cast<std::size_t>(limit - suspect)));
            if (lineEnd && stopAt(std::string_view(suspect, static_cast<std::size_t>(lineEnd - suspect))))
                return take(suspect);
        }
        p = suspect + 1;
        lineStart = false;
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

void TextWriter::writeRaw(std::string_view bytes)
{
    if (m_fd < 0)
        throw InOutError(103); // "file not open"
    if (bytes.size() >= kDirectWriteSize) {
        // What is buffered goes first; the large piece then needs no copy.
        flushBuffer();
        writeAll(m_fd, bytes.data(), bytes.size());
        return;
    }
    if (m_buffer.size() + bytes.size() > kBufferSize)
        flushBuffer();
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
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
