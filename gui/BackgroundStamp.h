#pragma once

#include "core/io/TextFile.h"
#include "core/patch/PatchPath.h"
#include "core/stamp/MessageTemplate.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class BackgroundJob;
class Journal;
class StampJob;

// Stamps a message into many patches on a thread of its own (see StampJob, BackgroundJob), so that the window that
// started it stays responsive. Progress and the end arrive as signals on the thread that started it.
// Cancelling stops the job from taking more patches; every patch stays complete, old or new.
class BackgroundStamp final : public QObject {
    Q_OBJECT

public:
    enum Phase { Preparing, Saving };
    struct Failure {
        std::string patch;
        std::string message;
    };

    // The message's fields are filled for each patch with its own name and `date` ("YYYY-MM-DD").
    BackgroundStamp(
        MessageTemplate message, std::string date, std::vector<std::string> patches, QObject *parent = nullptr);
    // Patches found by walking folders: none is reached through a link below the folder walked.
    BackgroundStamp(
        MessageTemplate message, std::string date, const std::vector<PatchPath> &patches, QObject *parent = nullptr);
    // A run still going is cancelled and waited for.
    ~BackgroundStamp() override;

    // Journals every patch the run changes (see StampJob::setJournal); set before start().
    void setJournal(Journal *journal);
    // Each changed patch keeps its modification time; set before start().
    void setKeepTimes(bool keepTimes);
    // The patches that hold the message with an earlier year get their year updated in place of
    // being skipped (see StampJob::setUpdateYear); set before start().
    void setUpdateYear(bool update);
    // Replaces every occurrence of `from` inside the notes lines by `to` (Windows-1252 bytes, see
    // StampJob::setReplacement) in place of stamping; set before start().
    void setReplacement(std::string from, std::string to);
    // Reads and checks every patch and writes nothing; set before start().
    void setDryRun(bool dryRun);

    void start();
    void cancel();

    // The outcome, once finished() has been sent.
    std::size_t total() const;
    // The patches changed: stamped or with their year updated.
    std::size_t stamped() const;
    std::size_t yearUpdated() const;
    std::size_t alreadyStamped() const;
    // Of those, the ones whose years fall short of the run's; and the patches whose notes hold another
    // author's notice (see StampJob).
    std::size_t withEarlierYear() const;
    std::size_t withForeignNotice() const;
    // Replacing: the occurrences replaced (in a dry run: found) in all the patches.
    std::size_t occurrences() const;
    const std::vector<Failure> &failures() const { return m_failures; }
    // The files left as they were because they are no patches by their content, each with why; no
    // failures.
    const std::vector<Failure> &notPatches() const { return m_notPatches; }

signals:
    void progress(int phase, qulonglong done, qulonglong total);
    void finished();

private:
    BackgroundStamp(std::unique_ptr<StampJob> job, QObject *parent);

    std::unique_ptr<StampJob> m_job;
    BackgroundJob *m_thread; // runs m_job
    bool m_started = false;
    std::vector<Failure> m_failures; // written by the job's thread, read once it has ended
    std::vector<Failure> m_notPatches; // the same
};

} // namespace korvel
