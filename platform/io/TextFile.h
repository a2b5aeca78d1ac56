#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvel {

// Whether a regular file exists under the name (a folder or a device does not count), following
// symbolic links.
bool fileExists(const std::string &name);

// An ordered list of byte strings: the lines of a section, of the notes box, of a message.
using LineList = std::vector<std::string>;

// Reads a text file line by line with the line-end rules of patch files: a line ends at CR, a LF
// right after that CR belongs to the line end, a bare LF stays inside the line, the text ends at the
// end of the file or at the first Ctrl-Z, and the last line needs no line end. Lines of any length
// come back whole. Every failure raises InOutError.
class TextReader final {
public:
    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    void open(const std::string &path);
    // Reads the next line into `line`; false once the text has ended.
    bool readLine(std::string &line);

    // Tells a plain run which of the lines that begin with its `lead` byte it must stop at.
    using LineTest = std::function<bool(std::string_view line)>;

    // Hands out, as one piece of the buffer, the whole lines from the read position on that a copy
    // line by line would give back byte for byte: each ends in CR LF and holds no other CR. The run
    // stops before a line that begins with `lead` and that `stopAt` accepts; `stopAt` sees only such
    // lines, without their line end. The read position moves behind the run. The run is empty when
    // the next line needs readLine(): a line to stop at, one that ends with a lone CR or crosses the
    // end of the buffer, the text's last line. The view is valid until the next read.
    std::string_view readPlainLines(char lead, const LineTest &stopAt);

    void close();
    // Closes without reporting anything, on the way out of a failure.
    void discard() noexcept;
    bool isOpen() const { return m_fd >= 0; }

private:
    bool fill();

    int m_fd = -1;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
};

// Writes text lines, each followed by CR LF, through a large buffer. Every failure raises
// InOutError; the destructor closes without raising.
class TextWriter final {
public:
    using WriteFunction = std::function<ssize_t(int fd, const void *data, std::size_t size)>;

    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    // Creates `path` anew (emptying an existing file) with the given POSIX open flags added.
    void create(const std::string &path, int extraFlags = 0, unsigned mode = 0666);
    void writeLine(const std::string &line);
    // Writes bytes as they are, line ends included: a run handed out by TextReader::readPlainLines().
    void writeRaw(std::string_view bytes);
    // Hands buffered lines to the system and makes the file's content durable on disk.
    void sync();
    void close();
    // Drops what is buffered and closes without reporting anything, on the way out of a failure.
    void discard() noexcept;
    int fd() const { return m_fd; }

    // Tests replace the system's write to make it fail (for instance with ENOSPC at the n-th call).
    // An empty function restores the real one.
    static void setWriteFunctionForTesting(WriteFunction function);

private:
    void flushBuffer();

    int m_fd = -1;
    std::vector<char> m_buffer;
};

} // namespace korvel
