#pragma once

#include "core/stamp/MessageTemplate.h"
#include "core/stamp/NotesSearch.h"
#include "core/stamp/PatchMark.h"
#include "gui/BackgroundJob.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

// Works out the stamp marks of one folder's patches on threads of its own (a few, reading patches side
// by side), so that the list that shows them never waits: the rows on screen first, then outwards
// from them. Each mark also tells the other authors' notices in the patch and whether its notes hold
// the text searched for. Marks arrive in batches, a few times a second, through marked() on the
// thread that made the marker; a new folder or message stops the work for the old one, and nothing
// of it arrives afterwards. The notes read are kept (up to a size), so that another search text
// looks through them again without reading the patches.
class StampMarker final : public QObject {
    Q_OBJECT

public:
    using Batch = std::vector<std::pair<std::string, PatchMark>>;

    explicit StampMarker(QObject *parent = nullptr);
    // Work still going is stopped and waited for.
    ~StampMarker() override;
    StampMarker(const StampMarker &) = delete;
    StampMarker &operator=(const StampMarker &) = delete;

    // Marks the files of the folder (names without the folder) for the message, stamped on `date`.
    void start(std::string folder, std::vector<std::string> names, MessageTemplate message, std::string date);
    // Marks every file anew for another message (or date).
    void setMessage(MessageTemplate message, std::string date);
    // Searches every file's notes for another text; each mark arrives again with holdsText for it,
    // and none worked out for the text before arrives afterwards.
    void setSearch(NotesSearch search);
    // Looks at every file again and reads those that changed since their mark was worked out.
    void recheck();
    // The folder's files are now these: the files still there are looked at again, the new ones read.
    void recheck(std::vector<std::string> names);
    // Reads these files again, whatever they look like.
    void redo(const std::vector<std::string> &names);
    // The files to do first, in this order (the rows on screen), looked at again when they were done;
    // the others follow outwards from them.
    void preferFirst(const std::vector<std::string> &names);
    // Stops the work; what was not delivered yet is dropped.
    void stop();
    // Whether marks are still being worked out or waiting to arrive.
    bool busy() const;

signals:
    void marked(const korvel::StampMarker::Batch &batch);
    // Every mark asked for has arrived.
    void idle();

private:
    // Match: searched again through the notes kept; Check: read again when it changed, else as Match.
    enum Todo : unsigned char { Done, Match, Check, Read };
    struct Result {
        std::uint64_t generation;
        std::uint64_t searchGeneration;
        std::size_t index;
        PatchMark mark;
    };
    // The most threads that read patches at once.
    static constexpr unsigned kMaxReaders = 4;
    // Folded notes larger than this are not kept: a search reads such a patch again.
    static constexpr std::size_t kMaxKeptNotes = std::size_t{64} * 1024;

    // What a reading thread took to do, with what it needs to do it outside the lock.
    struct Work {
        std::size_t index = 0;
        Todo todo = Done;
        std::string path;
        std::shared_ptr<const MessageTemplate> message;
        std::shared_ptr<const NotesSearch> search;
        std::string date;
        PatchMark known; // the mark worked out last (Match and Check)
        std::shared_ptr<const std::string> keptNotes;
        bool searched = false; // the mark's holdsText is for the search now asked for
        std::uint64_t generation = 0;
        std::uint64_t searchGeneration = 0;
        std::uint32_t taken = 0;
    };

    void run();
    // Takes the next file to do; false when there is none, or the work stops.
    bool take(Work &work);
    bool takeNext(std::size_t &index, Todo &todo);
    void deliver();
    void ensureRunning(std::unique_lock<std::mutex> &lock);
    // Keeps the mark of the file's reading or search `taken`, and queues it unless it came too late.
    void store(std::size_t index, std::uint32_t taken, std::uint64_t generation, std::uint64_t searchGeneration,
        PatchMark mark, std::shared_ptr<const std::string> notes, bool read);
    void resetFiles(std::size_t count);
    void join();

    mutable std::mutex m_mutex;
    // Everything below is shared with the thread and guarded by m_mutex.
    std::string m_folder;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<Todo> m_todo;
    // By file: its last mark, the notes it was worked out from (folded, see NotesSearch; null when
    // none are kept), and the search that its holdsText is for.
    std::vector<PatchMark> m_marks;
    std::vector<std::shared_ptr<const std::string>> m_notes;
    std::vector<std::uint64_t> m_searchedWith;
    // How often each file was taken to be read, and which of those takes gave its mark last: a
    // reading that a later one of the same file overtook is dropped.
    std::vector<std::uint32_t> m_taken;
    std::vector<std::uint32_t> m_stored;
    std::shared_ptr<const MessageTemplate> m_message;
    std::string m_date;
    std::shared_ptr<const NotesSearch> m_search = std::make_shared<const NotesSearch>();
    std::uint64_t m_generation = 0;
    std::uint64_t m_searchGeneration = 0;
    std::vector<std::size_t> m_first; // to do first, in reverse order
    std::size_t m_below = 0; // the next index to look at below the preferred rows
    std::size_t m_above = 0; // one past the next index to look at above them
    bool m_belowNext = true;
    bool m_walkAgain = false; // files were asked for again since the walk began
    std::vector<Result> m_results;
    bool m_deliveryPosted = false;
    unsigned m_running = 0; // the reading threads that have not yet run out of work
    bool m_stop = false;
    BackgroundJob *m_job; // the reading threads, and the deliveries of their marks
};

} // namespace korvel
