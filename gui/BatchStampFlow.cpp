#include "BatchStampFlow.h"

#include "core/io/PathName.h"
#include "core/session/BatchPlan.h"
#include "core/session/NotesSession.h"
#include "core/session/RunSummary.h"
#include "core/session/StampTree.h"
#include "gui/BackgroundJob.h"
#include "gui/BackgroundStamp.h"
#include "gui/BatchUndo.h"
#include "gui/NotesQuestions.h"
#include "gui/StampProgressDialog.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/TextConversion.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace korvel {

namespace {

// The summary of a run the window made: what became of the patches, told as korvel-stamp tells it.
RunSummary summaryOf(const BackgroundStamp &run, bool cancelled)
{
    RunSummary summary;
    summary.changed = run.stamped() - run.yearUpdated();
    summary.yearUpdated = run.yearUpdated();
    summary.skipped = run.alreadyStamped();
    summary.withEarlierYear = run.withEarlierYear();
    summary.withForeignNotice = run.withForeignNotice();
    summary.notPatch = run.notPatches().size();
    summary.failed = run.failures().size();
    summary.stopped = cancelled;
    if (cancelled)
        summary.notReached = run.total() - run.stamped() - run.alreadyStamped() - summary.notPatch - summary.failed;
    return summary;
}

} // namespace

BatchStampFlow::BatchStampFlow(QWidget *window, NotesSession &notes, NotesQuestions &questions, BatchUndo &undo)
    : QObject(window)
    , m_window(window)
    , m_notes(&notes)
    , m_questions(&questions)
    , m_undo(&undo)
{
}

// A count still going only reads the patches: it is waited for.
BatchStampFlow::~BatchStampFlow()
{
    if (m_counting)
        m_counting->wait();
}

void BatchStampFlow::showProgress()
{
    if (m_progress)
        m_progress->activateWindow();
}

void BatchStampFlow::countThen(const std::function<void()> &work, std::function<void()> then)
{
    m_counting = new BackgroundJob(this);
    connect(m_counting, &BackgroundJob::finished, this, [this, then = std::move(then)] {
        m_counting->deleteLater();
        m_counting = nullptr;
        m_window->unsetCursor();
        emit busyChanged();
        guarded(then);
    });
    m_window->setCursor(Qt::BusyCursor);
    emit busyChanged();
    m_counting->start(work);
}

void BatchStampFlow::start()
{
    if (busy())
        return;
    const std::vector<std::string> patches = m_notes->stampTargets();
    if (patches.empty() || !m_questions->mayWriteNonPatches(patches))
        return;
    // Reading the selected patches' notes takes a moment when there are thousands: they are counted
    // on a thread of their own, and the question comes once the count is known.
    auto count = std::make_shared<StampCount>();
    countThen([count, message = m_notes->message(), date = m_notes->stampDate(),
                  patches] { *count = countStampedPatches(message, date, patches); },
        [this, count, patches] {
            const BatchPlan plan(patches.size(), *count, m_notes->messageName());
            if (const std::optional<bool> updateYear = ask(plan))
                run(new BackgroundStamp(m_notes->message(), m_notes->stampDate(), patches, this), *updateYear,
                    plan.progressTitle(*updateYear));
        });
}

void BatchStampFlow::startTree(const std::string &folder)
{
    if (busy())
        return;
    // A tree of thousands of patches in hundreds of folders is walked, and its patches read, on a
    // thread of its own.
    auto tree = std::make_shared<StampTree>();
    auto count = std::make_shared<StampCount>();
    countThen(
        [tree, count, folder, message = m_notes->message(), date = m_notes->stampDate()] {
            *tree = StampTree(folder);
            *count = countStampedPatches(message, date, tree->patches());
        },
        [this, tree, count] {
            const BatchPlan plan(*tree, *count, m_notes->messageName());
            QStringList leftOut;
            for (const std::string &line : tree->leftOut())
                leftOut << shownMessage(line);
            if (const std::optional<bool> updateYear = ask(plan, leftOut)) {
                m_tree = tree;
                run(new BackgroundStamp(m_notes->message(), m_notes->stampDate(), tree->patches(), this), *updateYear,
                    plan.progressTitle(*updateYear));
            }
        });
}

std::optional<bool> BatchStampFlow::ask(const BatchPlan &plan, const QStringList &leftOut)
{
    if (plan.nothingToDo()) {
        const auto box = messageBox(
            QMessageBox::Information, QString::fromStdString(plan.nothingToDoSentence()), QMessageBox::Ok, m_window);
        box->setObjectName(QStringLiteral("NothingLeftToStamp"));
        showReasons(*box, leftOut);
        box->exec();
        return std::nullopt;
    }
    const auto box =
        messageBox(QMessageBox::Question, QString::fromStdString(plan.question()), QMessageBox::Cancel, m_window);
    box->setObjectName(QStringLiteral("StampQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    showReasons(*box, leftOut);
    // Patches stamped with an earlier year: their year is brought up to date, or they stay as they are.
    QPushButton *update = plan.offersYearUpdate()
        ? box->addButton(QString::fromLatin1(BatchPlan::kUpdateChoice), QMessageBox::AcceptRole)
        : nullptr;
    QPushButton *stamp = box->addButton(
        QString::fromLatin1(update ? BatchPlan::kLeaveChoice : BatchPlan::kStampChoice), QMessageBox::AcceptRole);
    box->setDefaultButton(stamp);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    const bool updateYear = update && box->clickedButton() == update;
    if ((updateYear || box->clickedButton() == stamp) && plan.toChange(updateYear) > 0)
        return updateYear;
    return std::nullopt;
}

void BatchStampFlow::run(BackgroundStamp *run, bool updateYear, const std::string &title)
{
    m_run = run;
    m_run->setUpdateYear(updateYear);
    m_undo->prepare(*m_run, m_notes->messageName());
    m_progress = new StampProgressDialog(QString::fromStdString(title), m_window);
    m_progress->setMessageName(fromAnsi(m_notes->messageName()));
    connect(m_run, &BackgroundStamp::progress, m_progress, &StampProgressDialog::setProgress);
    connect(m_progress, &StampProgressDialog::cancelled, m_run, &BackgroundStamp::cancel);
    connect(m_run, &BackgroundStamp::finished, this, [this] { guarded([this] { runEnded(); }); });
    emit busyChanged();
    m_progress->show();
    m_run->start();
}

void BatchStampFlow::runEnded()
{
    BackgroundStamp *run = m_run;
    m_run = nullptr;
    run->deleteLater();
    const bool cancelled = m_progress && m_progress->cancelAsked();
    if (m_progress) {
        m_progress->finish();
        m_progress->deleteLater();
    }

    const std::shared_ptr<const StampTree> tree = std::move(m_tree);
    RunSummary counts = summaryOf(*run, cancelled);
    // A selection's patches are all in the browsed folder: their names say which. A tree's are named
    // by their paths from its folder, after what its walk left out, as korvel-stamp names them.
    QStringList reasons;
    if (tree) {
        counts.failed += tree->failures().size();
        counts.linksNotFollowed = tree->linksNotFollowed().size();
        for (const std::string &line : tree->leftOut())
            reasons << shownMessage(line);
    }
    // The files left as no patches are named before the failures; only a failure makes the box a
    // warning: the question said those files would be left as they are.
    std::vector<BackgroundStamp::Failure> named = run->notPatches();
    named.insert(named.end(), run->failures().begin(), run->failures().end());
    for (const auto &entry : named)
        reasons << shownPath(tree ? tree->relative(entry.patch) : nameOf(entry.patch)) + QStringLiteral(": ")
                + shownMessage(entry.message);
    const QString summary =
        QString::fromStdString(counts.headline()) + (reasons.empty() ? QStringLiteral(".") : QStringLiteral(":"));
    QMessageBox *box = messageBox(
        counts.failed > 0 ? QMessageBox::Warning : QMessageBox::Information, summary, QMessageBox::Ok, m_window)
                           .release();
    box->setObjectName(QStringLiteral("StampSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    showReasons(*box, reasons);
    m_undo->finished(*run, cancelled, *box);
    emit busyChanged();
    emit stamped();
    box->open();
}

} // namespace korvel
