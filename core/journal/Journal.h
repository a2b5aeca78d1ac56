#pragma once

#include "core/io/FileDescriptor.h"
#include "core/journal/JournalRecord.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace korvel {

// The journal of one run that changes many patches: for every patch, what its save replaces (see
// SaveRecord), so that `korvel-stamp undo` can give every patch back its old bytes. The file is made
// in the journal folder when the first patch is added, named after the run's start
// ("20260314-101502.123456789-4242.journal", UTC, then the process id), readable by its owner
// alone, and holds its Alive lock (see JournalLock) from then until finish(): an undo or a removal of
// old journals leaves a run that goes on alone. Records are kept in memory until sync() writes them
// and flushes them to disk: a batch syncs before it renames anything, so after a crash the journal
// holds every patch that changed; placed() marks each patch once its rename is done, so that an undo
// restores those alone. Its functions may be called from several threads.
class Journal final {
public:
    static constexpr const char *kSuffix = ".journal";

    // `start.time` is set here when it is zero.
    Journal(std::string folder, JournalRecord::RunStart start);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Keeps the record of a patch (named by its absolute path, or relative to the working folder)
    // for the next sync(). A record that does not hold its old bytes (SaveRecord::oldHeld) has them
    // copied a piece at a time from the old content, open as `oldFd`, straight into the file (made
    // first when needed); raises KorvelError naming the journal, which is then left as it was.
    void add(const std::string &path, const SaveRecord &record, int oldFd = -1);
    // Writes what was added and flushes it to disk, making the file (and the folder) first when
    // needed. Raises KorvelError naming the journal; what was added stays to be written.
    void sync();
    // Marks that the patch added last under `path` was renamed into place: written at once (a
    // killed process leaves it written), flushed to disk by syncPlaced(), which finish() calls before
    // it writes the run's end. Raises nothing: a mark that cannot be written leaves the run without
    // its end, so that an undo looks at every patch it names.
    void placed(const std::string &path);
    // Flushes the marks written so far to disk; a failure is kept as placed() keeps its own.
    void syncPlaced();
    // Writes the run's end, closes the file and removes the journals that the folder keeps no longer
    // (see JournalFolder::prune); nothing for a run that added no patch. Raises as sync() does, and
    // when a mark of placed() was lost (the end is then not written).
    void finish(std::size_t changed, bool stopped);

    // The journal's file, empty until it is made.
    std::string path() const;

private:
    void create();
    void writePending();
    void writeBytes(std::string_view bytes);

    std::string m_folder;
    JournalRecord::RunStart m_start;
    mutable std::mutex m_mutex;
    std::string m_path;
    FileDescriptor m_fd;
    std::string m_pending;
    bool m_unsynced = false; // written straight to the file since the last flush
    bool m_finished = false;
    bool m_markLost = false;
};

} // namespace korvel
