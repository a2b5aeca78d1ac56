#pragma once

#include <string>

namespace korvel {

// The locks on a journal file, each one byte of it, held through an open descriptor (an open file
// description's lock: threads and processes alike) and let go when it is closed, also when its
// process dies. The run that writes the journal holds Alive while it goes; an undo of the run, or the
// removal of an old journal, holds Change for its whole reading, deciding and writing.
class JournalLock final {
public:
    enum class Byte { Alive = 0, Change = 1 };

    // Takes the lock on the journal open for writing as `fd`: waits for it when `wait`, else returns
    // false when another holds it. Raises KorvelError naming `path` on any other failure.
    static bool take(int fd, Byte byte, bool wait, const std::string &path);
    // Whether another descriptor holds the lock.
    static bool heldElsewhere(int fd, Byte byte, const std::string &path);
};

} // namespace korvel
