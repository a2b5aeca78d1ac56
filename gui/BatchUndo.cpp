/*
 * Keeps a journal of a stamping run and takes a journaled run back. A run is framed by prepare(),
 * which opens the journal and hands it over, and finished(), which closes it and ties the
 * summary's Undo button to startUndo(). The menu leads to startUndo() too, through
 * undoLastBatch(), which looks the run up in the journal folder and asks first. The job then works
 * on m_thread, and undoFinished() tells the outcome on the window's thread. A set m_journal marks
 * a stamping run and a set m_job an undo; either one holds the menu's undo back.
 */
#include "BatchUndo.h"

#include "core/config/ConfigFile.h"
#include "core/config/IniFile.h"
#include "core/config/Settings.h"
#include "core/io/InOutError.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFolder.h"
#include "core/journal/UndoJob.h"
#include "core/session/NotesSession.h"
#include "gui/BackgroundJob.h"
#include "gui/BackgroundStamp.h"
#include "gui/StampProgressDialog.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/TextConversion.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace korvel {

namespace {

QString countOf(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(count);
}

// Both prepare() and undoLastBatch() take the folder from here, so journals are looked for where
// they were written.
std::string journalFolder()
{
    return JournalFolder::forConfigurationFile(IniFileName());
}

// "the batch of 2026-03-14 10:15:02 that stamped 37 patches with 'Copyright'"
QString describe(const JournalRun &run)
{
    if (run.start().action == NotesSession::kJournalAction)
        return QStringLiteral("the save of %1 that changed %2")
            .arg(QString::fromStdString(run.startedAt()), countOf(run.patchCount()));
    // For a replacement the journal's message holds both texts, so it is quoted whole.
    if (run.start().action == "replace")
        return QStringLiteral("the batch of %1 that replaced '%2' in %3")
            .arg(QString::fromStdString(run.startedAt()), fromAnsi(run.start().message), countOf(run.patchCount()));
    // An action other than the save's, "replace" and "unstamp" is told as a stamping.
    const QString verb = run.start().action == "unstamp" ? QStringLiteral("unstamped") : QStringLiteral("stamped");
    // The texts go in with a single arg() call: a message name that itself holds "%1" is shown
    // unchanged, where chained calls would fill it in.
    return QStringLiteral("the batch of %1 that %2 %3 with '%4'")
        .arg(QString::fromStdString(run.startedAt()), verb, countOf(run.patchCount()), fromAnsi(run.start().message));
}

} // namespace

BatchUndo::BatchUndo(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_thread(new BackgroundJob(this))
{
    // m_progress empties itself when its dialog is deleted, so progress that arrives late is
    // dropped.
    connect(m_thread, &BackgroundJob::progress, this, [this](int phase, qulonglong done, qulonglong total) {
        if (m_progress)
            m_progress->setProgress(phase, done, total);
    });
    // Connected once, as the same BackgroundJob serves one undo after another; connecting in
    // startUndo() would run undoFinished() several times from the second undo on.
    connect(m_thread, &BackgroundJob::finished, this, [this] { guarded([this] { undoFinished(); }); });
}

// The undo's thread ends before the job it runs: m_thread is waited for first.
BatchUndo::~BatchUndo()
{
    // Left to ~QObject, this child would be deleted only after the members, and m_job, m_failures
    // and m_error would be gone while the thread's work still uses them.
    delete m_thread;
}

void BatchUndo::attach(QWidget *button)
{
    m_menu = new QMenu(button);
    m_menu->setObjectName(QStringLiteral("BatchMenu"));
    QAction *undo = m_menu->addAction(QStringLiteral("&Undo last batch…"));
    undo->setObjectName(QStringLiteral("ActionUndoLastBatch"));
    connect(undo, &QAction::triggered, this, [this] { guarded([this] { undoLastBatch(); }); });
    QAction *keep = m_menu->addAction(QStringLiteral("&Keep modification times"));
    keep->setObjectName(QStringLiteral("ActionKeepTimes"));
    keep->setCheckable(true);
    // The menu's state is brought up to date each time it opens, because takeKeepTimes(),
    // prepare() and finished() change what it shows without telling it.
    connect(m_menu, &QMenu::aboutToShow, keep, [this, keep, undo] {
        // When this changes the tick, toggled() calls setKeepTimes() with the value already held,
        // which returns before it writes the file.
        keep->setChecked(m_keepTimes);
        undo->setEnabled(mayUndo());
    });
    connect(keep, &QAction::toggled, this, [this](bool on) { guarded([this, on] { setKeepTimes(on); }); });
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this,
        [this, button](const QPoint &at) { m_menu->popup(button->mapToGlobal(at)); });
}

void BatchUndo::setKeepTimes(bool keepTimes)
{
    if (keepTimes == m_keepTimes)
        return;
    // Set before the file is written, so the next run follows the new setting even if the writing
    // throws.
    m_keepTimes = keepTimes;
    makeConfigurationFolder();
    TIniFile ini(IniFileName());
    ini.WriteInteger(Settings::kSection, kKeepTimesKey, keepTimes ? 1 : 0);
    ini.UpdateFile();
}

void BatchUndo::prepare(BackgroundStamp &run, const std::string &message, const std::string &action)
{
    // The journal records the same m_keepTimes that the run is given below. While m_journal is
    // set, mayUndo() is false.
    m_journal =
        std::make_unique<Journal>(journalFolder(), JournalRecord::RunStart{{}, "korvel", action, message, m_keepTimes});
    // The run gets a plain pointer and m_journal stays the owner, so the journal has to live until
    // finished().
    run.setJournal(m_journal.get());
    run.setKeepTimes(m_keepTimes);
}

void BatchUndo::finished(const BackgroundStamp &run, bool stopped, QMessageBox &summary)
{
    // Moved out first, so that mayUndo() holds again whichever way this method returns; the
    // journal itself is closed when the local goes.
    const std::unique_ptr<Journal> journal = std::move(m_journal);
    if (!journal)
        return;
    try {
        journal->finish(run.stamped(), stopped);
    } catch (const std::exception &error) {
        reportError(error.what()); // every patch's record is on disk: the end only says how it went
    }
    // Copied for the button: the click comes when the journal object is long gone.
    const std::string path = journal->path();
    if (run.stamped() == 0 || path.empty())
        return;
    QPushButton *undo = summary.addButton(QStringLiteral("&Undo"), QMessageBox::ActionRole);
    undo->setObjectName(QStringLiteral("UndoButton"));
    // With a second button the box finds no Esc of its own: Esc closes it as OK does, undoing nothing.
    summary.setEscapeButton(QMessageBox::Ok);
    connect(undo, &QPushButton::clicked, this, [this, path] { guarded([this, path] { startUndo(path); }); });
}

void BatchUndo::undoLastBatch()
{
    // A stamping run still going is not undone under its feet: its summary offers Undo.
    if (isUndoing() || m_journal)
        return;
    // Journals that are not the user's are left alone, and the user is told which.
    QStringList refused;
    // The callback gathers a line for each journal refused; they are shown below, whether or not a
    // run is found.
    const std::optional<JournalRun> last = JournalFolder::lastToUndo(
        JournalFolder(journalFolder()).runs([&refused](const std::string &, const std::string &message) {
            refused << shownMessage(message);
        }));
    if (!last) {
        const auto box = messageBox(refused.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
            QStringLiteral("There is no batch to undo."), QMessageBox::Ok, m_window);
        box->setObjectName(QStringLiteral("NothingToUndo"));
        showReasons(*box, refused);
        box->exec();
        return;
    }
    const auto box = messageBox(QMessageBox::Question,
        QStringLiteral("Undo %1? Each patch gets back the bytes and the time it had before; a patch changed "
                       "since is left as it is.")
            .arg(describe(*last)),
        QMessageBox::Cancel, m_window);
    box->setObjectName(QStringLiteral("UndoQuestion"));
    showReasons(*box, refused);
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *undo = box->addButton(QStringLiteral("&Undo"), QMessageBox::AcceptRole);
    box->setDefaultButton(undo);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    // exec() runs an event loop of its own, in which another undo may have begun; startUndo()
    // checks for that again.
    if (box->clickedButton() == undo)
        startUndo(last->path());
}

void BatchUndo::startUndo(const std::string &journalPath)
{
    if (isUndoing())
        return;
    // The journal is read before m_job is set: should the reading throw, m_job stays null and
    // isUndoing() stays false.
    m_job = std::make_unique<UndoJob>(JournalRun::read(journalPath));
    // Cancel reaches the job by a detour: the dialog's signal sets the flag on m_thread, and the
    // job asks for it through this test.
    m_job->setStopTest([this] { return m_thread->cancelled(); });
    m_progress = new StampProgressDialog(QStringLiteral("Undoing %1").arg(describe(m_job->journalRun())), m_window);
    m_progress->setRun(StampProgressDialog::Run::Undo);
    connect(m_progress, &StampProgressDialog::cancelled, m_thread, &BackgroundJob::cancel);
    // Told on the job's thread: the progress crosses to the window's as an event.
    m_job->setProgress([this](UndoJob::Phase phase, std::size_t done, std::size_t total) {
        // The dialog takes a phase number: 0 while the job prepares, 1 for any other phase.
        m_thread->reportProgress(phase == UndoJob::Phase::Preparing ? 0 : 1, done, total);
    });
    // What the previous undo left is cleared before the thread starts. No lock guards these two
    // members: the job's thread writes them, and the window reads them only in undoFinished().
    m_failures.clear();
    m_error.clear();
    m_job->setFailureReport(
        [this](const std::string &path, const std::string &message) { m_failures.emplace_back(path, message); });
    m_progress->show();
    m_thread->start([this] {
        try {
            m_job->run();
        } catch (const std::exception &error) {
            // Kept as text for undoFinished(), which shows it first among the reasons.
            m_error = failureMessage(error);
        }
    });
}

void BatchUndo::undoFinished()
{
    // Taking the job out ends isUndoing() at once, while the local keeps its counts and its
    // journal run alive for the summary below.
    const std::unique_ptr<UndoJob> job = std::move(m_job);
    if (m_progress) {
        m_progress->finish();
        m_progress->deleteLater();
    }
    // An undo that could not start (the journal refused, the run still going) looked at no patch.
    const bool started = job->restored() + job->unchanged() + job->failed() > 0 || m_error.empty();
    QString summary;
    // With 12 restored, 3 unchanged and 1 failure this reads "Restored 12 patches, 3 already as
    // before the batch, 1 left as they are." An undo that met no error and no patch still counts
    // as started and reads "Restored 0 patches."
    if (started) {
        summary = QStringLiteral("Restored %1").arg(countOf(job->restored()));
        if (job->unchanged() > 0)
            summary += QStringLiteral(", %1 already as before the batch").arg(job->unchanged());
        if (!m_failures.empty())
            summary += QStringLiteral(", %1 left as they are").arg(m_failures.size());
        summary += QStringLiteral(".");
    } else {
        summary = QStringLiteral("The batch could not be undone; no patch was changed.");
    }
    // What went wrong, one thing a line: the error that ended the undo, a damaged journal, and each
    // patch left as it is with its reason.
    QStringList reasons;
    // An error can come after some patches were restored: the summary then gives the counts and
    // this line tells why the undo ended.
    if (!m_error.empty())
        reasons << shownMessage(m_error);
    // A reference into the job, valid because `job` lives to the end of this method.
    const JournalRun &run = job->journalRun();
    if (run.damagedBytes() > 0)
        reasons << QStringLiteral(
            "The journal is damaged: %1 bytes from byte %2 could not be read, and the patches they named were not "
            "restored.")
                       .arg(run.damagedBytes())
                       .arg(run.damagedAt());
    for (const auto &[patch, message] : m_failures)
        reasons << shownPath(patch) + QStringLiteral(": ") + shownMessage(message);
    // Released from its owner because open() returns at once and the box must outlive this method;
    // it deletes itself when closed.
    QMessageBox *box = messageBox(
        reasons.empty() ? QMessageBox::Information : QMessageBox::Warning, summary, QMessageBox::Ok, m_window)
                           .release();
    box->setObjectName(QStringLiteral("UndoSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    showReasons(*box, reasons);
    box->open();
    // Sent while the summary is still up, without waiting for its OK.
    emit undone();
}

} // namespace korvel
