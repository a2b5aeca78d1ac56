#include "StampMarker.h"

#include "core/files/FolderPath.h"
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
    m_identities.assign(m_names.size(), {});
    m_taken.assign(m_names.size(), 0);
    m_stored.assign(m_names.size(), 0);
    m_message = std::make_shared<const MessageTemplate>(std::move(message));
    m_date = std::move(date);
    m_first.clear();
    m_below = 0;
    m_above = 0;
    m_stop = false;
    ensureRunning(lock);
}

void StampMarker::setMessage(MessageTemplate message, std::string date)
{
    std::unique_lock lock(m_mutex);
    ++m_generation;
    m_results.clear();
    m_message = std::make_shared<const MessageTemplate>(std::move(message));
    m_date = std::move(date);
    std::fill(m_todo.begin(), m_todo.end(), Read);
    m_walkAgain = true;
    ensureRunning(lock);
}

void StampMarker::recheck()
{
    std::unique_lock lock(m_mutex);
    for (Todo &todo : m_todo) {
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
    std::vector<PatchMark::Identity> identities(names.size());
    std::vector<Todo> todo(names.size(), Read);
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        index.emplace(names[i], i);
        const auto known = m_index.find(names[i]);
        if (known != m_index.end() && m_todo[known->second] == Done) {
            identities[i] = m_identities[known->second];
            todo[i] = Check;
        }
    }
    m_names = std::move(names);
    m_index = std::move(index);
    m_identities = std::move(identities);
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
    for (;;) {
        std::size_t index = 0;
        Todo todo = Done;
        std::string path;
        std::shared_ptr<const MessageTemplate> message;
        std::string date;
        PatchMark::Identity known;
        std::uint64_t generation = 0;
        std::uint32_t taken = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop || !takeNext(index, todo)) {
                if (--m_running > 0)
                    return; // the last reader to finish tells that the marks are complete
                if (!m_deliveryPosted) {
                    m_deliveryPosted = true;
                    m_job->post();
                }
                return;
            }
            m_todo[index] = Done;
            path = joinPath(m_folder, m_names[index]);
            message = m_message;
            date = m_date;
            known = m_identities[index];
            generation = m_generation;
            taken = ++m_taken[index];
        }
        // A file whose identity stayed the same keeps its mark; reading is the slow part.
        if (todo == Check && PatchMark::identityOf(path) == known)
            continue;
        PatchMark mark = PatchMark::of(path, *message, date, reader);
        const std::lock_guard lock(m_mutex);
        if (generation != m_generation || taken < m_stored[index])
            continue;
        m_stored[index] = taken;
        m_identities[index] = mark.identity;
        m_results.push_back({generation, index, std::move(mark)});
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            m_job->post();
        }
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
            if (result.generation == m_generation)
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
