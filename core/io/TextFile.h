#pragma once

#include "core/io/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace korvel {

// Whether a regular file exists under the name (a folder or a device does not count), following
// symbolic links.
bool fileExists(const std::string &name);

// How a descriptor's data reaches the disk: the file's content and its metadata (a folder's entries),
// its content alone, or the whole file system it lies on.
enum class SyncKind { File, Data, FileSystem };

// Makes what was written through the descriptor durable; returns 0, or the errno of the failure.
int syncToDisk(int fd, SyncKind kind);

// The bytes [from, to) of the open file, read where they stand without moving its offset. Raises
// InOutError, "Read beyond end of file" when the file is shorter.
std::string readFileRange(int fd, std::uint64_t from, std::uint64_t to);

class TextWriter;

// An ordered list of byte strings: the lines of a section, of the notes box, of a message.
using LineList = std::vector<std::string>;

// Reads a patch file's text through a buffer of fixed size, whatever the file's size or the length
// of its lines. A line ends at CR LF, at a LF, or at a CR that no LF follows; the last line needs no
// line end. The text ends at the end of the file or at its first Ctrl-Z: the bytes from there on are
// never read as lines (writers copy them as they stand). Every failure raises InOutError.
class TextReader final {
public:
    // A line found by findLine(), as offsets into the file.
    struct Line {
        std::uint64_t begin = 0; // its first byte
        std::uint64_t contentEnd = 0; // the byte after its content: its line end, or the text's end
        std::uint64_t end = 0; // the byte after its line end
        bool hasLineEnd() const { return end > contentEnd; }
    };
    // Tells findLine() which line it looks for; it sees only lines that begin with the lead byte
    // and are no longer than the given length, without their line end.
    using LineTest = std::function<bool(std::string_view line)>;

    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // Opens a regular file, following links; anything else (a folder, a pipe, a device) is refused
    // with "File access denied" without waiting on it.
    void open(const std::string &path);
    // Opens the regular file `name` of the open folder `folderFd`, never through a link.
    void openAt(int folderFd, const std::string &name);
    // Reads the next line into `line`; false once the text has ended.
    bool readLine(std::string &line);
    // Reads at most `maxLength` bytes of the line the reader stands in (its next line, or the rest of
    // one it is inside); `ended` tells whether the line's end was reached (and passed). False once
    // the text has ended. A long line is so read in pieces, in bounded memory.
    bool readLinePart(std::string &part, std::size_t maxLength, bool &ended);
    // Moves to the next line that begins with `lead`, is at most `maxLength` bytes long and that
    // `test` accepts, and behind it; false, at the text's end, when there is none. The lines passed
    // over are never held, however long.
    bool findLine(char lead, std::size_t maxLength, const LineTest &test, Line &found);

    // Goes back to the text's first byte, as if the file had just been opened; what is still
    // buffered from there is not read again.
    void rewind();
    // The offset of the next byte to read.
    std::uint64_t position() const { return m_base + m_pos; }
    bool atTextEnd();
    // Valid at the text's end: the offset of the Ctrl-Z that ends it, or the file's size.
    std::uint64_t textEnd() const { return m_base + m_end; }
    // Valid at the text's end: whether its last byte ends a line (an empty text ends none).
    bool textEndsWithLineEnd() const { return m_lastByte == '\r' || m_lastByte == '\n'; }
    // The file's own line end: that of its first line that has one; CR LF when none has. Valid as
    // soon as a line end has been read or the text has ended.
    std::string_view lineEnd() const { return m_lineEnd.empty() ? std::string_view("\r\n") : m_lineEnd; }

    // Passing: from `from` on (a position not yet passed over, buffered or ahead), every byte of the
    // text that the reader moves past is written to `writer` once, straight from the reader's
    // buffer, so that a copy of the file with a part left out reads it once. endPassing(to) writes
    // the bytes up to `to` (buffered, at or after those passed) and stops; bytes after the text's end
    // (from a Ctrl-Z on) are never passed.
    void startPassing(TextWriter &writer, std::uint64_t from);
    void endPassing(std::uint64_t to);
    // The bytes [from, to) when the buffer still holds them all; empty otherwise (and for from == to).
    std::string_view buffered(std::uint64_t from, std::uint64_t to) const;

    int fd() const { return m_file.get(); }
    // The file's status as the open found it (a regular file), so that callers need not ask again.
    const struct stat &status() const { return m_status; }
    void close();
    // Closes without reporting anything, on the way out of a failure.
    void discard() noexcept;
    bool isOpen() const { return m_file.isOpen(); }

private:
    // Drops the bytes before `keep` from the buffer and reads more behind the rest; false when the
    // text holds no more.
    bool fillFrom(std::size_t keep);
    void noteNewBytes(std::size_t from);
    // Moves past the line end the reader stands on.
    void passLineEnd();
    // For findLine: whether the line starting at m_buffer[j] is at most maxLength bytes long and
    // passes `test`; if so, fills `found` and stands after the line. It first reads ahead until the
    // candidate and its line end are buffered (`lookahead` bytes) or the text ends, which may move
    // the buffer's bytes: `j` follows them.
    bool takeLineAt(std::size_t &j, std::size_t maxLength, std::size_t lookahead, const LineTest &test, Line &found);
    // Forgets what was read, for a read from the file's first byte.
    void startOver();
    // Makes the buffer at least `size` bytes long, keeping what it holds.
    void growBuffer(std::size_t size);
    char byteBefore(std::size_t index) const { return index > 0 ? m_buffer[index - 1] : m_byteBefore; }

    FileDescriptor m_file;
    struct stat m_status { };
    // Kept from one file to the next, so that a batch of small patches makes it once.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size = 0; // the buffer's size
    std::uint64_t m_base = 0; // the file offset of m_buffer[0]
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_ended = false; // nothing more to read: end of file or Ctrl-Z
    char m_byteBefore = '\n'; // the byte before m_buffer[0]; a line starts the file
    char m_lastByte = 0; // the last byte of the text read so far
    bool m_crPending = false; // the first line end seen so far is a CR that ends the buffer
    std::string m_lineEnd; // empty until known
    TextWriter *m_passTo = nullptr; // while passing: where the bytes go ...
    std::uint64_t m_passFrom = 0; // ... and the first of them not yet written
};

// Writes a new file through a large buffer: lines with a given line end, raw bytes, and ranges of
// another file copied in the kernel where it can. Every failure raises InOutError; the destructor
// closes without raising.
class TextWriter final {
public:
    using WriteFunction = std::function<ssize_t(int fd, const void *data, std::size_t size)>;
    using CopyFunction = std::function<ssize_t(int in, off_t *inOffset, int out, std::size_t size)>;

    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    // Creates `path` anew (emptying an existing file) with the given POSIX open flags added.
    void create(const std::string &path, int extraFlags = 0, unsigned mode = 0666);
    // Creates `name` in the open folder `folderFd`, never through a link, with the flags added (O_RDWR
    // to read it back too).
    void createAt(int folderFd, const std::string &name, int extraFlags, unsigned mode);
    // Writes the line followed by `lineEnd` (CR LF unless told).
    void writeLine(std::string_view line, std::string_view lineEnd = "\r\n");
    void writeRaw(std::string_view bytes);
    // Appends the bytes [from, to) of the open file `in`, which stays where it was.
    void copyRange(int in, std::uint64_t from, std::uint64_t to);
    // Hands buffered bytes to the system.
    void flush();
    // Hands buffered bytes to the system and makes the file's content durable on disk.
    void sync();
    void close();
    // Drops what is buffered and closes without reporting anything, on the way out of a failure.
    void discard() noexcept;
    int fd() const { return m_file.get(); }

    // Tests replace the system's write to make it fail (for instance with ENOSPC at the n-th call);
    // while one is set, copied ranges go through it too. An empty function restores the real one.
    static void setWriteFunctionForTesting(WriteFunction function);
    // Tests replace the kernel's range copy (copy_file_range) to make it refuse or fail.
    static void setCopyFunctionForTesting(CopyFunction function);
    // Tests replace every flush to disk (syncToDisk) to make it fail; the function returns 0 or an
    // errno value. An empty function restores the real one.
    using SyncFunction = std::function<int(int fd, SyncKind kind)>;
    static void setSyncFunctionForTesting(SyncFunction function);

private:
    void flushBuffer();
    void adopt(FileDescriptor file);
    // Counts bytes handed to the system and starts writing them to the disk every few MiB.
    void handedOver(std::uint64_t bytes);

    FileDescriptor m_file;
    std::vector<char> m_buffer;
    std::uint64_t m_handed = 0; // bytes handed to the system: the file's size so far
    std::uint64_t m_writeBackFrom = 0; // the first of them whose way to the disk has not been started
};

} // namespace korvel
