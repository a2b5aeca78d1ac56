#pragma once

#include "core/stamp/StampJob.h"
#include "gui/BackgroundJob.h"
#include "gui/BackgroundStamp.h"
#include "gui/StampProgressDialog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace korvel {

class BatchPlan;
class BatchUndo;
class NotesQuestions;
class NotesSession;
class StampTree;

// "Stamp patch" with several patches selected, from the count to the summary: the patches already
// stamped are counted off the window's thread, one question asks (see BatchPlan), the run stamps
// them on a thread of its own behind a progress window that can cancel, and a summary ends it
// (RunSummary, the sentence korvel-stamp prints too) with the files that are no patches, the failures
// and the summary's Undo. A folder and its subfolders go the same way (see StampTree), walked off the
// window's thread too. The window takes no other command meanwhile: busy() says so.
class BatchStampFlow final : public QObject {
    Q_OBJECT

public:
    BatchStampFlow(QWidget *window, NotesSession &notes, NotesQuestions &questions, BatchUndo &undo);
    ~BatchStampFlow() override;

    // Stamps the session's stamp targets with its message, once the files not named as patches are
    // agreed to; does nothing while a count or a run goes on.
    void start();
    // Stamps the patches of `folder` and its subfolders as `korvel-stamp stamp FOLDER` finds them;
    // the summary names each failure by its path from `folder`. Does nothing while a count or a run
    // goes on.
    void startTree(const std::string &folder);
    // Counting, or stamping.
    bool busy() const { return counting() || stamping(); }
    bool counting() const { return m_counting != nullptr; }
    bool stamping() const { return m_run != nullptr; }
    // Brings the run's progress window to the front.
    void showProgress();

signals:
    // busy() changed.
    void busyChanged();
    // A run ended and its summary is up: the patches stamped are new files.
    void stamped();

private:
    // Runs `work` off the window's thread behind the busy cursor, then `then` on the window's.
    void countThen(const std::function<void()> &work, std::function<void()> then);
    // Tells that the plan has nothing to do, or asks; the user's choice whether years are updated,
    // or nothing when no run is to start. `leftOut` goes under the text, one thing a line.
    std::optional<bool> ask(const BatchPlan &plan, const QStringList &leftOut = {});
    void run(BackgroundStamp *run, bool updateYear, const std::string &title);
    void runEnded();

    QWidget *m_window;
    NotesSession *m_notes;
    NotesQuestions *m_questions;
    BatchUndo *m_undo;
    QPointer<BackgroundJob> m_counting;
    QPointer<BackgroundStamp> m_run;
    QPointer<StampProgressDialog> m_progress;
    // The tree that the run stamps, or null for a selection's run.
    std::shared_ptr<const StampTree> m_tree;
};

} // namespace korvel
