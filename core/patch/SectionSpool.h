#pragma once

#include "core/io/FileDescriptor.h"
#include "core/io/TextFile.h"
#include "core/patch/SectionSave.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvel {

// Fills `buffer` with up to `size` bytes and returns how many; 0 at the end. Raises on a failure.
using ByteSource = std::function<std::size_t(char *buffer, std::size_t size)>;

// The new lines of a section, read once from a source of any size (standard input, a pipe), checked
// as every save checks its lines, and kept in a file of their own that has no name in the patch's
// folder, so that a save can copy them in as often as it has to work its content out, in bounded
// memory. The file goes with the object, whatever happens.
class SectionSpool final {
public:
    // Reads the source to its end: lines end at LF or CR LF, a final line end adds no empty line. Raises for a line
    // that a save refuses (checkLine) or when the source or the file fails; nothing then stays behind.
    SectionSpool(const Markers &markers, const PendingSave &save, const ByteSource &source);
    ~SectionSpool();
    SectionSpool(const SectionSpool &) = delete;
    SectionSpool &operator=(const SectionSpool &) = delete;

    // Writes the lines, each followed by `lineEnd`, an empty line as "." (the block form).
    void copyTo(TextWriter &writer, std::string_view lineEnd) const;
    // The lines whole, as they were read; raises when they hold more than `maxBytes`, counting one
    // for each line end.
    LineList lines(std::size_t maxBytes) const;

private:
    void take(std::string_view bytes);
    void addToLine(std::string_view part);
    void endLine();
    void finish();
    void store(std::string_view bytes);
    void flushBuffer();
    // Hands the stored bytes to `take` in pieces of bounded size.
    void forEachPiece(const std::function<void(std::string_view bytes)> &take) const;

    const Markers &m_markers;
    FileDescriptor m_fd;
    std::uint64_t m_size = 0;
    std::uint64_t m_lines = 0;
    std::uint64_t m_emptyLines = 0;
    std::string m_buffer;
    // The line being read: its length so far and its first bytes, enough to tell a closing marker.
    std::uint64_t m_lineLength = 0;
    std::string m_lineHead;
    // The last byte read was a CR, which a LF must follow.
    bool m_crPending = false;
};

} // namespace korvel
