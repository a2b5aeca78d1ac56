#include "StampMarker.h"

#include "core/io/PathName.h"
#include "core/io/TextFile.h"

#include <algorithm>

namespace korvel {

StampMarker::StampMarker(QObject *parent)
    : QObject(parent)
    , m_job(new BackgroundJob(this))
{
    qRegisterMetaType<korvel::StampMarker::Batch>("korvel::StampMarker::Batch");
    // The marks arrive a few times a second at most: each batch makes the list repaint.
    connect(m_job, &BackgroundJob::delivered, this, &StampMarker::deliver);
}

StampMarker::~StampMarker()
{
    stop();
}

void StampMarker::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        ++m_generation;
        m_results.clear();
    }
    // Joined after the lock is released: the worker needs that lock to see m_stop, so holding it
    // here would deadlock. The wait lasts no longer than the file in hand, as run() looks at
    // m_stop before each one.
    join();
}

void StampMarker::join()
{
    m_job->wait();
}

void StampMarker::start(std::string folder, std::vector<std::string> names, MessageTemplate message, std::string date)
{
    stop();
    std::unique_lock lock(m_mutex);
    m_folder = std::move(folder);
    m_names = std::move(names);
    m_index.clear();
    m_index.reserve(m_names.size());
    for (std::size_t i = 0; i < m_names.size(); ++i)
        m_index.emplace(m_names[i], i);
    m_todo.assign(m_names.size(), Read);
    resetFiles(m_names.size());
    m_message = std::make_shared<const MessageTemplate>(std::move(message));
    m_date = std::move(date);
    m_first.clear();
    m_below = 0;
    m_above = 0;
    m_stop = false;
    ensureRunning(lock);
}

void StampMarker::resetFiles(std::size_t count)
{
    m_marks.assign(count, {});
    m_notes.assign(count, nullptr);
    m_searchedWith.assign(count, 0);
    m_taken.assign(count, 0);
    m_stored.assign(count, 0);
}

void StampMarker::setMessage(MessageTemplate message, std::string date)
{
    std::unique_lock lock(m_mutex);
    ++m_generation;
    m_results.clear();
    // A new object rather than a change in place: the worker may be reading the old template
    // without the lock, and its shared_ptr keeps that one alive until it is finished.
    m_message = std::make_shared<const MessageTemplate>(std::move(message));
    m_date = std::move(date);
    std::fill(m_todo.begin(), m_todo.end(), Read);
    m_walkAgain = true;
    ensureRunning(lock);
}

void StampMarker::setSearch(NotesSearch search)
{
    std::unique_lock lock(m_mutex);
    ++m_searchGeneration;
    m_search = std::make_shared<const NotesSearch>(std::move(search));
    // What waits to arrive was searched for the old text: those files are searched again.
    m_results.clear();
    for (Todo &todo : m_todo) {
        if (todo == Done)
            todo = Match;
    }
    m_walkAgain = true;
    ensureRunning(lock);
}

void StampMarker::recheck()
{
    std::unique_lock lock(m_mutex);
    for (Todo &todo : m_todo) {
        // An entry still at Read stays so; Check could pass over a file whose mark for the current
        // message was not worked out yet.
        if (todo == Done)
            todo = Check;
    }
    m_walkAgain = true;
    ensureRunning(lock);
}

void StampMarker::recheck(std::vector<std::string> names)
{
    if (names == m_names) {
        recheck();
        return;
    }
    // The rows move: the work on the old ones stops, and what it left undelivered is dropped.
    stop();
    std::unique_lock lock(m_mutex);
    std::vector<PatchMark> marks(names.size());
    std::vector<std::shared_ptr<const std::string>> notes(names.size());
    std::vector<std::uint64_t> searchedWith(names.size(), 0);
    std::vector<Todo> todo(names.size(), Read);
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        index.emplace(names[i], i);
        const auto known = m_index.find(names[i]);
        if (known != m_index.end() && m_todo[known->second] == Done) {
            marks[i] = std::move(m_marks[known->second]);
            notes[i] = std::move(m_notes[known->second]);
            searchedWith[i] = m_searchedWith[known->second];
            todo[i] = Check;
        }
    }
    m_names = std::move(names);
    m_index = std::move(index);
    m_marks = std::move(marks);
    m_notes = std::move(notes);
    m_searchedWith = std::move(searchedWith);
    m_taken.assign(m_names.size(), 0);
    m_stored.assign(m_names.size(), 0);
    m_todo = std::move(todo);
    m_first.clear();
    m_below = 0;
    m_above = 0;
    m_walkAgain = false;
    m_stop = false;
    ensureRunning(lock);
}

void StampMarker::redo(const std::vector<std::string> &names)
{
    std::unique_lock lock(m_mutex);
    for (const std::string &name : names) {
        const auto found = m_index.find(name);
        if (found != m_index.end()) {
            m_todo[found->second] = Read;
            // takeNext() takes from the back, so these go ahead of the rows on screen, the last
            // name first. A name given twice is done once: its second entry finds the row Done,
            // unless it was asked for again meanwhile.
            m_first.push_back(found->second);
        }
    }
    ensureRunning(lock);
}

void StampMarker::preferFirst(const std::vector<std::string> &names)
{
    std::unique_lock lock(m_mutex);
    std::vector<std::size_t> rows;
    for (const std::string &name : names) {
        const auto found = m_index.find(name);
        if (found != m_index.end())
            rows.push_back(found->second);
    }
    if (rows.empty())
        return;
    // Files on screen are looked at again: one changed in place leaves its folder as it was.
    for (const std::size_t row : rows) {
        if (m_todo[row] == Done)
            m_todo[row] = Check;
    }
    // With rows 10, 11 and 12 on screen, m_first becomes 12, 11, 10 and is emptied from the back
    // as 10, 11, 12. m_above is then 10 and m_below 13, so the walk goes on with 13, 9, 14, 8 when
    // its turn is below. Replacing m_first may drop rows that redo() put there; the further walk
    // asked for here still finds them.
    m_first.assign(rows.rbegin(), rows.rend());
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    m_above = *low;
    m_below = *high + 1;
    m_walkAgain = true;
    ensureRunning(lock);
}

bool StampMarker::busy() const
{
    const std::lock_guard lock(m_mutex);
    return m_running > 0 || !m_results.empty();
}

// Called with the lock held: a thread that has run out of work has said so under the same lock.
void StampMarker::ensureRunning(std::unique_lock<std::mutex> &lock)
{
    if (m_running > 0)
        return;
    if (m_names.empty()) {
        // Nothing to mark: the marks are complete at once, and say so after the caller returns.
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            m_job->post();
        }
        return;
    }
    lock.unlock();
    join();
    lock.lock();
    if (m_running > 0)
        return;
    m_stop = false;
    // Reading a patch mostly waits for the system: a few threads side by side, never more than the
    // files, and one core left to the window.
    const unsigned cores = std::max(2U, std::thread::hardware_concurrency()) - 1;
    const auto readers = static_cast<unsigned>(std::min<std::size_t>({kMaxReaders, cores, m_names.size()}));
    m_running = readers;
    m_job->start([this] { run(); }, readers);
}

// The next file to do: those asked for first, then alternately below and above them. Files asked for
// again behind the walk are found by one more walk over the whole folder.
bool StampMarker::takeNext(std::size_t &index, Todo &todo)
{
    while (!m_first.empty()) {
        index = m_first.back();
        m_first.pop_back();
        if (m_todo[index] != Done) {
            todo = m_todo[index];
            return true;
        }
    }
    for (;;) {
        while (m_below < m_names.size() || m_above > 0) {
            // Once one side is used up, the other is taken whatever m_belowNext says. When both
            // are, m_above is 0, so a further walk runs straight down from row 0.
            const bool below = m_above == 0 || (m_below < m_names.size() && m_belowNext);
            m_belowNext = !m_belowNext;
            index = below ? m_below++ : --m_above;
            if (m_todo[index] != Done) {
                todo = m_todo[index];
                return true;
            }
        }
        if (!m_walkAgain)
            return false;
        m_walkAgain = false;
        m_below = 0;
    }
}

void StampMarker::run()
{
    TextReader reader; // its buffer serves every patch of the run
    for (Work work; take(work);) {
        // A file whose identity stayed the same keeps its mark; reading is the slow part. Its
        // permissions may have changed all the same: a new access arrives as a mark of its own.
        if (work.todo == Check) {
            WriteAccess access = work.known.access;
            if (PatchMark::identityOf(work.path, &access) == work.known.identity) {
                work.todo = Match;
                if (access != work.known.access) {
                    work.known.access = access;
                    work.searched = false;
                }
            }
        }
        if (work.todo == Match && work.searched)
            continue;
        const NotesSearch &search = *work.search;
        if (work.todo == Match && work.keptNotes) {
            PatchMark &mark = work.known;
            mark.holdsText =
                search.isEmpty() || (mark.state != PatchMark::State::Unreadable && search.isIn(*work.keptNotes));
            const std::lock_guard lock(m_mutex);
            store(work.index, work.taken, work.generation, work.searchGeneration, std::move(mark), nullptr, false);
            continue;
        }
        LineList notes;
        PatchMark mark = PatchMark::of(work.path, *work.message, work.date, reader, &notes);
        std::string folded = NotesSearch::folded(notes);
        mark.holdsText = search.isEmpty() || (mark.state != PatchMark::State::Unreadable && search.isIn(folded));
        auto kept = folded.size() <= kMaxKeptNotes ? std::make_shared<const std::string>(std::move(folded)) : nullptr;
        const std::lock_guard lock(m_mutex);
        store(work.index, work.taken, work.generation, work.searchGeneration, std::move(mark), std::move(kept), true);
    }
}

bool StampMarker::take(Work &work)
{
    work = Work{};
    const std::lock_guard lock(m_mutex);
    if (m_stop || !takeNext(work.index, work.todo)) {
        if (--m_running > 0)
            return false; // the last reader to finish tells that the marks are complete
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            m_job->post();
        }
        return false;
    }
    const std::size_t index = work.index;
    m_todo[index] = Done;
    work.path = joinPath(m_folder, m_names[index]);
    work.message = m_message;
    work.search = m_search;
    work.date = m_date;
    work.generation = m_generation;
    work.searchGeneration = m_searchGeneration;
    // A reading of the file still going may bring newer notes than those kept: it is read.
    if (work.todo != Read && m_taken[index] == m_stored[index]) {
        work.known = m_marks[index];
        work.keptNotes = m_notes[index];
        work.searched = m_searchedWith[index] == work.searchGeneration;
    } else {
        work.todo = Read;
    }
    work.taken = ++m_taken[index];
    return true;
}

// Called with the lock held.
void StampMarker::store(std::size_t index, std::uint32_t taken, std::uint64_t generation,
    std::uint64_t searchGeneration, PatchMark mark, std::shared_ptr<const std::string> notes, bool read)
{
    if (generation != m_generation || taken < m_stored[index])
        return;
    m_stored[index] = taken;
    if (read)
        m_notes[index] = std::move(notes);
    m_marks[index] = mark;
    m_searchedWith[index] = searchGeneration;
    if (searchGeneration != m_searchGeneration) {
        // Another text was asked for meanwhile: the file is searched for it before its mark arrives.
        if (m_todo[index] == Done)
            m_todo[index] = Match;
        m_first.push_back(index);
        return;
    }
    m_results.push_back({generation, searchGeneration, index, std::move(mark)});
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        m_job->post();
    }
}

void StampMarker::deliver()
{
    Batch batch;
    bool done = false;
    {
        const std::lock_guard lock(m_mutex);
        m_deliveryPosted = false;
        for (Result &result : m_results) {
            if (result.generation == m_generation && result.searchGeneration == m_searchGeneration)
                batch.emplace_back(m_names[result.index], std::move(result.mark));
        }
        m_results.clear();
        done = m_running == 0;
    }
    if (!batch.empty())
        emit marked(batch);
    if (done)
        emit idle();
}

} // namespace korvel
