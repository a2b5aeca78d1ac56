/*
 * Splits a byte stream into lines, checks them and keeps them in a nameless file, from which they
 * can be read back repeatedly. The constructor does all the writing: take() cuts each piece at its
 * LFs, addToLine() and endLine() check the parts and pass them to store(), and flushBuffer()
 * writes the gathered bytes out. What is stored has one form, with every line ended by a single
 * LF, and both copyTo() and lines() rely on it. They read through forEachPiece(), whose pieces may
 * break anywhere within a line.
 */
#include "core/patch/SectionSpool.h"

#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace korvel {

namespace {

constexpr std::size_t kPieceSize = std::size_t{64} << 10;

// A file of this process's own in the folder that nobody else can open: without a name where the
// file system allows it, else under a temporary name that goes at once.
FileDescriptor openUnnamedFile(const PendingSave &save)
{
    const int dir = save.dir.get();
    FileDescriptor fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.isOpen())
        return fd;
    // These errors mean that the kernel or the file system has no O_TMPFILE; only then is the
    // named way tried, and any other error is raised.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        raiseInOutFromErrno(errno);
    TextWriter writer;
    const std::string name = createTempFile(writer, save);
    FileDescriptor named(::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // Saved at once, because unlinkat and close may overwrite errno. The name is removed before
    // the result is tested, so a failed open leaves no file behind either.
    const int err = errno;
    ::unlinkat(dir, name.c_str(), 0);
    writer.close();
    if (!named.isOpen())
        raiseInOutFromErrno(err);
    return named;
}

} // namespace

SectionSpool::SectionSpool(const Markers &markers, const PendingSave &save, const ByteSource &source)
    : m_markers(markers)
    , m_fd(openUnnamedFile(save))
{
    m_buffer.reserve(kPieceSize);
    const auto piece = std::make_unique<char[]>(kPieceSize);
    while (const std::size_t n = source(piece.get(), kPieceSize))
        take(std::string_view(piece.get(), n));
    // Must come before the last flush, since it may still store the LF of an unfinished last line.
    finish();
    flushBuffer();
}

SectionSpool::~SectionSpool() = default;

void SectionSpool::take(std::string_view bytes)
{
    if (m_crPending) {
        m_crPending = false;
        if (bytes.front() != '\n')
            checkLine(m_markers, "\r"); // a CR inside a line: refused
    }
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        std::string_view part = bytes.substr(0, lf);
        // For "ab\r" at the end of a piece, "ab" is stored and the CR held back; a LF opening the
        // next piece then ends the line, anything else is refused.
        if (lf == std::string_view::npos && part.ends_with('\r')) {
            m_crPending = true; // the LF may come in the next piece
            part.remove_suffix(1);
        } else if (part.ends_with('\r')) {
            part.remove_suffix(1);
        }
        addToLine(part);
        if (lf == std::string_view::npos)
            return;
        endLine();
        bytes.remove_prefix(lf + 1);
    }
}

void SectionSpool::addToLine(std::string_view part)
{
    // The CR of a CR LF is already cut off here, so one that is left lies inside the line:
    // "a\r\r\n" arrives as "a\r" and is refused.
    if (const auto bad = part.find_first_of("\r\x1a"); bad != std::string_view::npos)
        checkLine(m_markers, part.substr(bad, 1));
    m_lineLength += part.size();
    const std::size_t headSize = m_markers.maxLength() + 1;
    if (m_lineHead.size() < headSize)
        m_lineHead.append(part.substr(0, headSize - m_lineHead.size()));
    store(part);
}

void SectionSpool::endLine()
{
    // Up to maxLength() bytes, m_lineHead holds the whole line, so it can be compared with the
    // markers. A longer line cannot be one, and its head alone must not be taken for one.
    if (m_lineLength <= m_markers.maxLength())
        checkLine(m_markers, m_lineHead);
    if (m_lineLength == 0)
        ++m_emptyLines;
    ++m_lines;
    store("\n");
    m_lineLength = 0;
    m_lineHead.clear();
}

void SectionSpool::finish()
{
    if (m_crPending)
        checkLine(m_markers, "\r");
    // Input "a\nb" thus gives the same two lines as "a\nb\n", while empty input gives none.
    if (m_lineLength > 0)
        endLine();
}

void SectionSpool::store(std::string_view bytes)
{
    // The pieces are never larger than the buffer: they come from the source's pieces.
    if (m_buffer.size() + bytes.size() > kPieceSize)
        flushBuffer();
    m_buffer.append(bytes);
}

void SectionSpool::flushBuffer()
{
    std::string_view rest = m_buffer;
    while (!rest.empty()) {
        const ssize_t written = ::write(m_fd.get(), rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            raiseInOutFromErrno(errno);
        }
        // write may take fewer bytes than asked, so the loop goes on with the remainder.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    m_size += m_buffer.size();
    m_buffer.clear();
}

void SectionSpool::forEachPiece(const std::function<void(std::string_view bytes)> &take) const
{
    const auto piece = std::make_unique<char[]>(kPieceSize);
    for (std::uint64_t offset = 0; offset < m_size;) {
        // pread leaves the descriptor's own position alone, so each pass starts from offset 0
        // whatever was read before.
        const ssize_t n = ::pread(
            m_fd.get(), piece.get(), std::min<std::uint64_t>(kPieceSize, m_size - offset), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Reaching the end before m_size means that the file is shorter than what was written,
        // which is raised as EIO.
        if (n <= 0)
            raiseInOutFromErrno(n < 0 ? errno : EIO);
        offset += static_cast<std::uint64_t>(n);
        take(std::string_view(piece.get(), static_cast<std::size_t>(n)));
    }
}

void SectionSpool::copyTo(TextWriter &writer, std::string_view lineEnd) const
{
    // The stored bytes already have the wanted form in this case and can be copied as a whole.
    if (lineEnd == "\n" && m_emptyLines == 0) {
        writer.copyRange(m_fd.get(), 0, m_size);
        return;
    }
    bool lineStarts = true;
    forEachPiece([&](std::string_view bytes) {
        for (auto lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n')) {
            // An empty line is stored as ".", as every block keeps it.
            if (lf == 0 && lineStarts)
                writer.writeRaw(".");
            writer.writeRaw(bytes.substr(0, lf));
            writer.writeRaw(lineEnd);
            bytes.remove_prefix(lf + 1);
            lineStarts = true;
        }
        writer.writeRaw(bytes);
        // If one piece ends in "ab" and the next opens with LF, that LF ends "ab" and must not be
        // written as an empty line.
        lineStarts = lineStarts && bytes.empty();
    });
}

LineList SectionSpool::lines(std::size_t maxBytes) const
{
    if (m_size + m_lines > maxBytes)
        throw KorvelError(sectionTooLargeMessage(m_markers, maxBytes));
    LineList lines;
    lines.reserve(m_lines);
    std::string line;
    forEachPiece([&](std::string_view bytes) {
        for (auto lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n')) {
            line += bytes.substr(0, lf);
            lines.push_back(std::move(line));
            // A moved-from string has no specified content, so it is cleared before the next line
            // is gathered.
            line.clear();
            bytes.remove_prefix(lf + 1);
        }
        line += bytes;
    });
    return lines;
}

} // namespace korvel
