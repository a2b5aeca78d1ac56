#include "TextFile.h"

#include "InOutError.h"
#include "ScopeExit.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The fuzz build makes the buffer small, so that short inputs cross its edges.
#ifndef KORVEL_TEXT_BUFFER_SIZE
#define KORVEL_TEXT_BUFFER_SIZE (1 << 20)
#endif

namespace korvel {

namespace {

constexpr std::size_t kBufferSize = KORVEL_TEXT_BUFFER_SIZE;
// Raw pieces from this size on go straight to the system instead of through the buffer.
constexpr std::size_t kDirectWriteSize = 64 << 10;
// Every so many bytes handed to the system, their way to the disk is started, so that the disk
// works while the rest is copied and the flush at the end has less left to wait for.
constexpr std::uint64_t kWriteBackStep = 8 << 20;
constexpr char kCtrlZ = 26;

TextWriter::WriteFunction &writeFunction()
{
    static TextWriter::WriteFunction function;
    return function;
}

TextWriter::CopyFunction &copyFunction()
{
    static TextWriter::CopyFunction function;
    return function;
}

TextWriter::SyncFunction &syncFunction()
{
    static TextWriter::SyncFunction function;
    return function;
}

ssize_t systemWrite(int fd, const void *data, std::size_t size)
{
    const auto &hook = writeFunction();
    return hook ? hook(fd, data, size) : ::write(fd, data, size);
}

ssize_t systemCopy(int in, off_t *inOffset, int out, std::size_t size)
{
    const auto &hook = copyFunction();
    return hook ? hook(in, inOffset, out, size) : ::copy_file_range(in, inOffset, out, nullptr, size, 0);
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

// Errors with which the kernel declines to copy a range itself (another file system, an old kernel,
// a file system without support); the copy then goes through the process.
bool copyDeclined(int err)
{
    return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL || err == EBADF || err == ETXTBSY
        || err == EPERM;
}

// The first CR or LF in [p, end), or end.
const char *findLineEndByte(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        if (hits != 0)
            return p + std::countr_zero(hits);
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\r' || *p == '\n')
            return p;
    }
    return end;
}

bool isLineEndByte(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

int syncToDisk(int fd, SyncKind kind)
{
    if (const auto &hook = syncFunction())
        return hook(fd, kind);
    int result;
    switch (kind) {
    case SyncKind::File: result = ::fsync(fd); break;
    case SyncKind::Data: result = ::fdatasync(fd); break;
    default: result = ::syncfs(fd); break;
    }
    return result == 0 ? 0 : errno;
}

namespace {

// Takes the file just opened without waiting (a pipe or a device would block a plain open) when it is
// a regular file, and then lets its reads wait again; anything else is closed and refused.
FileDescriptor regularFileOnly(FileDescriptor file, struct stat &st)
{
    const int fd = file.get();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        if (S_ISREG(st.st_mode))
            raiseInOutFromErrno(err);
        throw InOutError(kFileAccessDenied); // a folder, a pipe or a device, never a patch
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

// An open that a stop signal interrupts is tried again: the caller asks about stops between files.
int openRetrying(int folderFd, const char *name, int flags, unsigned mode = 0)
{
    int fd;
    do
        fd = ::openat(folderFd, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::string readFileRange(int fd, std::uint64_t from, std::uint64_t to)
{
    std::string bytes(static_cast<std::size_t>(to - from), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseInOutFromErrno(errno);
        if (n == 0)
            throw InOutError(kReadBeyondEnd);
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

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
    m_file.reset();
    m_passTo = nullptr;
}

void TextReader::open(const std::string &path)
{
    checkFileName(path);
    if (m_file.isOpen())
        close();
    const int fd = openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    m_file = regularFileOnly(FileDescriptor(fd), m_status);
    growBuffer(kBufferSize);
    startOver();
}

void TextReader::openAt(int folderFd, const std::string &name)
{
    if (m_file.isOpen())
        close();
    const int fd = openRetrying(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP)
            throw KorvelError(kLinkNotFollowed);
        raiseInOutFromErrno(errno);
    }
    m_file = regularFileOnly(FileDescriptor(fd), m_status);
    growBuffer(kBufferSize);
    startOver();
}

void TextReader::growBuffer(std::size_t size)
{
    if (m_size >= size)
        return;
    // Left uninitialised: only the bytes read are ever looked at, and a batch that reads thousands
    // of small patches would spend longer zeroing buffers than reading.
    auto larger = std::make_unique_for_overwrite<char[]>(size);
    if (m_end > 0)
        std::memcpy(larger.get(), m_buffer.get(), m_end);
    m_buffer = std::move(larger);
    m_size = size;
}

void TextReader::rewind()
{
    if (m_base == 0) {
        m_pos = 0;
        return;
    }
    if (::lseek(m_file.get(), 0, SEEK_SET) != 0)
        raiseInOutFromErrno(errno);
    startOver();
}

void TextReader::startOver()
{
    m_base = 0;
    m_pos = m_end = 0;
    m_ended = false;
    m_byteBefore = '\n';
    m_lastByte = 0;
    m_crPending = false;
    m_lineEnd.clear();
    m_passTo = nullptr;
}

void TextReader::noteNewBytes(std::size_t from)
{
    if (m_end > from)
        m_lastByte = m_buffer[m_end - 1];
    if (!m_lineEnd.empty())
        return;
    if (m_crPending) {
        if (m_end > from)
            m_lineEnd = m_buffer[from] == '\n' ? "\r\n" : "\r";
        else if (m_ended)
            m_lineEnd = "\r";
        m_crPending = m_lineEnd.empty();
        return;
    }
    const char *begin = m_buffer.get() + from;
    const char *end = m_buffer.get() + m_end;
    const char *p = findLineEndByte(begin, end);
    if (p == end)
        return;
    if (*p == '\n')
        m_lineEnd = "\n";
    else if (p + 1 < end)
        m_lineEnd = p[1] == '\n' ? "\r\n" : "\r";
    else if (m_ended)
        m_lineEnd = "\r";
    else
        m_crPending = true;
}

bool TextReader::fillFrom(std::size_t keep)
{
    if (m_ended || !m_file.isOpen())
        return false;
    if (keep > 0) {
        if (m_passTo && m_passFrom < m_base + keep) {
            const auto from = static_cast<std::size_t>(m_passFrom - m_base);
            m_passTo->writeRaw(std::string_view(m_buffer.get() + from, keep - from));
            m_passFrom = m_base + keep;
        }
        m_byteBefore = m_buffer[keep - 1];
        std::memmove(m_buffer.get(), m_buffer.get() + keep, m_end - keep);
        m_base += keep;
        m_pos -= std::min(m_pos, keep);
        m_end -= keep;
    }
    if (m_end == m_size)
        return false; // a caller asked for more than the buffer holds
    const std::size_t from = m_end;
    ssize_t n;
    do
        n = ::read(m_file.get(), m_buffer.get() + m_end, m_size - m_end);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        raiseInOutFromErrno(errno);
    if (n == 0) {
        m_ended = true;
    } else {
        m_end += static_cast<std::size_t>(n);
        // The text ends at the first Ctrl-Z: nothing from it on is ever looked at.
        if (const void *ctrlZ = std::memchr(m_buffer.get() + from, kCtrlZ, m_end - from)) {
            m_end = static_cast<std::size_t>(static_cast<const char *>(ctrlZ) - m_buffer.get());
            m_ended = true;
        }
    }
    noteNewBytes(from);
    return m_end > from;
}

void TextReader::startPassing(TextWriter &writer, std::uint64_t from)
{
    if (from < m_base)
        throw std::logic_error("TextReader: passing from a byte already dropped");
    m_passTo = &writer;
    m_passFrom = from;
}

void TextReader::endPassing(std::uint64_t to)
{
    TextWriter *writer = std::exchange(m_passTo, nullptr);
    if (!writer || to <= m_passFrom)
        return;
    const std::string_view bytes = buffered(m_passFrom, to);
    if (bytes.empty())
        throw std::logic_error("TextReader: passing up to a byte not buffered");
    writer->writeRaw(bytes);
}

std::string_view TextReader::buffered(std::uint64_t from, std::uint64_t to) const
{
    if (from >= to || from < m_base || to > m_base + m_end)
        return {};
    return {m_buffer.get() + (from - m_base), static_cast<std::size_t>(to - from)};
}

bool TextReader::atTextEnd()
{
    return m_pos == m_end && !fillFrom(m_pos);
}

bool TextReader::readLine(std::string &line)
{
    line.clear();
    bool ended = false;
    if (!readLinePart(line, std::string::npos, ended))
        return false;
    return true;
}

bool TextReader::readLinePart(std::string &part, std::size_t maxLength, bool &ended)
{
    part.clear();
    ended = false;
    if (atTextEnd())
        return false;
    for (;;) {
        const char *begin = m_buffer.get() + m_pos;
        const std::size_t room = std::min<std::size_t>(m_end - m_pos, maxLength - part.size());
        const char *stop = findLineEndByte(begin, begin + room);
        part.append(begin, stop);
        m_pos = static_cast<std::size_t>(stop - m_buffer.get());
        const bool full = part.size() == maxLength;
        if (stop == begin + room) {
            if (m_pos == m_end && !fillFrom(m_pos)) {
                ended = true;
                return true; // a last line without a line end
            }
            if (!full)
                continue;
            if (!isLineEndByte(m_buffer[m_pos]))
                return true; // the line goes on: the rest comes with the next call
        }
        passLineEnd();
        ended = true;
        return true;
    }
}

void TextReader::passLineEnd()
{
    const char c = m_buffer[m_pos++];
    if (c == '\r' && (m_pos < m_end || fillFrom(m_pos)) && m_buffer[m_pos] == '\n')
        ++m_pos;
}

bool TextReader::takeLineAt(
    std::size_t &j, std::size_t maxLength, std::size_t lookahead, const LineTest &test, Line &found)
{
    while (m_end - j < lookahead && !m_ended) {
        m_pos = j;
        fillFrom(j);
        j = m_pos;
    }
    const std::size_t limit = std::min(m_end, j + maxLength + 1);
    const auto contentEnd =
        static_cast<std::size_t>(findLineEndByte(m_buffer.get() + j, m_buffer.get() + limit) - m_buffer.get());
    if (contentEnd - j > maxLength || !test(std::string_view(m_buffer.get() + j, contentEnd - j)))
        return false;
    std::size_t after = contentEnd;
    if (contentEnd < m_end) {
        ++after;
        if (m_buffer[contentEnd] == '\r' && after < m_end && m_buffer[after] == '\n')
            ++after;
    }
    found.begin = m_base + j;
    found.contentEnd = m_base + contentEnd;
    found.end = m_base + after;
    m_pos = after;
    return true;
}

bool TextReader::findLine(char lead, std::size_t maxLength, const LineTest &test, Line &found)
{
    // A line of maxLength bytes with CR LF behind it must fit behind its first byte.
    const std::size_t lookahead = maxLength + 2;
    growBuffer(2 * lookahead);
    for (;;) {
        if (atTextEnd())
            return false;
        std::size_t j = m_pos;
        while (j < m_end) {
            const void *hit = std::memchr(m_buffer.get() + j, lead, m_end - j);
            if (!hit)
                break;
            j = static_cast<std::size_t>(static_cast<const char *>(hit) - m_buffer.get());
            if (isLineEndByte(byteBefore(j)) && takeLineAt(j, maxLength, lookahead, test, found))
                return true;
            ++j;
        }
        m_pos = m_end;
    }
}

void TextReader::close()
{
    m_passTo = nullptr;
    if (const int err = m_file.close())
        raiseInOutFromErrno(err);
}

// ---- TextWriter

TextWriter::~TextWriter()
{
    discard();
}

void TextWriter::discard() noexcept
{
    m_file.reset();
    m_buffer.clear();
}

void TextWriter::setWriteFunctionForTesting(WriteFunction function)
{
    writeFunction() = std::move(function);
}

void TextWriter::setCopyFunctionForTesting(CopyFunction function)
{
    copyFunction() = std::move(function);
}

void TextWriter::setSyncFunctionForTesting(SyncFunction function)
{
    syncFunction() = std::move(function);
}

void TextWriter::create(const std::string &path, int extraFlags, unsigned mode)
{
    checkFileName(path);
    if (m_file.isOpen())
        close();
    m_buffer.clear();
    m_buffer.reserve(kBufferSize); // before the file exists: running out of memory leaves no file
    const int fd = openRetrying(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, mode);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    adopt(FileDescriptor(fd));
}

void TextWriter::createAt(int folderFd, const std::string &name, int extraFlags, unsigned mode)
{
    if (m_file.isOpen())
        close();
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    // Written only, unless O_RDWR is asked for.
    const int access = (extraFlags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
    const int fd = openRetrying(
        folderFd, name.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | (extraFlags & ~O_ACCMODE), mode);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    adopt(FileDescriptor(fd));
}

void TextWriter::adopt(FileDescriptor file)
{
    m_file = std::move(file);
    m_handed = m_writeBackFrom = 0;
}

void TextWriter::flushBuffer()
{
    if (m_buffer.empty())
        return;
    // Whatever happens, the buffered bytes have been handed over once and are not retried. The buffer
    // itself is kept for the next lines.
    const ScopeExit empty([this] { m_buffer.clear(); });
    writeAll(m_file.get(), m_buffer.data(), m_buffer.size());
    handedOver(m_buffer.size());
}

void TextWriter::handedOver(std::uint64_t bytes)
{
    m_handed += bytes;
    if (m_handed - m_writeBackFrom < kWriteBackStep)
        return;
    // Only a start: where the system cannot, sync() at the end does it all.
    ::sync_file_range(m_file.get(), static_cast<off_t>(m_writeBackFrom), static_cast<off_t>(m_handed - m_writeBackFrom),
        SYNC_FILE_RANGE_WRITE);
    m_writeBackFrom = m_handed;
}

void TextWriter::writeLine(std::string_view line, std::string_view lineEnd)
{
    writeRaw(line);
    writeRaw(lineEnd);
}

void TextWriter::writeRaw(std::string_view bytes)
{
    if (!m_file.isOpen())
        throw InOutError(103); // "file not open"
    if (bytes.size() >= kDirectWriteSize) {
        // What is buffered goes first; the large piece then needs no copy.
        flushBuffer();
        writeAll(m_file.get(), bytes.data(), bytes.size());
        handedOver(bytes.size());
        return;
    }
    if (m_buffer.size() + bytes.size() > kBufferSize)
        flushBuffer();
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void TextWriter::copyRange(int in, std::uint64_t from, std::uint64_t to)
{
    if (!m_file.isOpen())
        throw InOutError(103); // "file not open"
    if (from >= to)
        return;
    flushBuffer();
    auto offset = static_cast<off_t>(from);
    std::uint64_t left = to - from;
    // With a test's write in place, every byte goes through it.
    bool inKernel = !writeFunction();
    while (left > 0 && inKernel) {
        const ssize_t n = systemCopy(
            in, &offset, m_file.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kWriteBackStep)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!copyDeclined(errno))
                raiseInOutFromErrno(errno);
            inKernel = false;
        } else if (n == 0) {
            throw InOutError(kReadBeyondEnd); // the file is shorter than it was
        } else {
            left -= static_cast<std::uint64_t>(n);
            handedOver(static_cast<std::uint64_t>(n));
        }
    }
    if (left == 0)
        return;
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize)));
    while (left > 0) {
        const ssize_t n =
            ::pread(in, chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size())), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseInOutFromErrno(errno);
        }
        if (n == 0)
            throw InOutError(kReadBeyondEnd);
        writeAll(m_file.get(), chunk.data(), static_cast<std::size_t>(n));
        handedOver(static_cast<std::uint64_t>(n));
        offset += n;
        left -= static_cast<std::uint64_t>(n);
    }
}

void TextWriter::flush()
{
    if (m_file.isOpen())
        flushBuffer();
}

void TextWriter::sync()
{
    if (!m_file.isOpen())
        return;
    flushBuffer();
    // A file system that cannot flush (EINVAL) keeps no promise that a flush could make.
    const int err = syncToDisk(m_file.get(), SyncKind::File);
    if (err != 0 && err != EINVAL && err != EROFS)
        raiseInOutFromErrno(err);
}

void TextWriter::close()
{
    if (!m_file.isOpen())
        return;
    {
        ScopeExit drop([this] { discard(); });
        flushBuffer();
        drop.dismiss();
    }
    if (const int err = m_file.close())
        raiseInOutFromErrno(err);
}

} // namespace korvel
