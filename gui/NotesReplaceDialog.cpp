/*
 * Replaces a text in the notes of many patches by two background runs. replaceIn() asks for the
 * texts and the patches, start() launches a dry run that only counts, counted() puts its figures
 * into a question and, on a yes, launches the run that writes, and finished() sums that one up.
 * m_patches, m_fromText and m_toText carry the choice from the first run to the second. m_run is
 * set while a run is going, which makes replaceIn() return at once, and is cleared as soon as the
 * run reports its end.
 */
#include "NotesReplaceDialog.h"

#include "core/files/PatchCollector.h"
#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/StampJob.h"
#include "gui/BackgroundStamp.h"
#include "gui/BatchUndo.h"
#include "gui/StampProgressDialog.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/TextConversion.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

#include <cstddef>
#include <vector>

namespace korvel {

namespace {

// One is worded apart: 1 gives "1 patch", 0 gives "0 patches".
QString countOf(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(count);
}

QString occurrencesOf(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 occurrence") : QStringLiteral("%1 occurrences").arg(count);
}

// A text typed into the dialog as the notes hold it; raises KorvelError for one they cannot hold.
std::string notesText(const QString &text, const char *what)
{
    std::string bytes;
    try {
        // A text that cannot be converted raises an error, which is raised again with the box's
        // description in front, so that the user knows which of the two texts is meant.
        bytes = utf8ToWindows1252(text.toStdString());
    } catch (const KorvelError &error) {
        throw KorvelError(std::string(what) + ": " + error.what());
    }
    // The converted bytes are checked, not the typed text, since the bytes are what goes into the
    // notes.
    if (!isReplacementText(bytes))
        throw KorvelError(std::string(what) + ": a notes line holds no line end and no Ctrl-Z.");
    return bytes;
}

// The files the run cannot change: those that are no patches by their content, then the failures.
std::vector<BackgroundStamp::Failure> unchangeable(const BackgroundStamp &run)
{
    // Files that are no patches come first, so they also come first among the few lines that the
    // question shows.
    std::vector<BackgroundStamp::Failure> all = run.notPatches();
    all.insert(all.end(), run.failures().begin(), run.failures().end());
    return all;
}

// "a.pch: why", a line each, for the files that are no patches and the failures.
QStringList failureLines(const BackgroundStamp &run)
{
    QStringList lines;
    for (const auto &failure : unchangeable(run))
        lines << shownPath(failure.patch) + QStringLiteral(": ") + shownMessage(failure.message);
    return lines;
}

// The question's own lines: the first few failures.
QString firstFailures(const BackgroundStamp &run)
{
    constexpr qsizetype kShown = 10;
    QStringList lines = failureLines(run);
    if (lines.size() > kShown) {
        // Counted before the list is cut: of 13 lines, 10 stay and the last line says "… and 3
        // more".
        const qsizetype more = lines.size() - kShown;
        lines.resize(kShown);
        lines << QStringLiteral("… and %1 more").arg(more);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

NotesReplaceDialog::NotesReplaceDialog(BatchUndo *undo, QWidget *parent)
    : QDialog(parent)
    , m_undo(undo)
    , m_from(new QLineEdit(this))
    , m_to(new QLineEdit(this))
    , m_selected(new QRadioButton(this))
    , m_listed(new QRadioButton(this))
    , m_tree(new QRadioButton(QStringLiteral("The folder's patches and those of its s&ubfolders"), this))
    , m_go(nullptr)
{
    setUpDialog(this, "NotesReplaceDialog", "Find and replace in notes");
    m_from->setObjectName(QStringLiteral("EditReplaceFrom"));
    m_to->setObjectName(QStringLiteral("EditReplaceTo"));
    m_selected->setObjectName(QStringLiteral("RadioReplaceSelected"));
    m_listed->setObjectName(QStringLiteral("RadioReplaceListed"));
    m_tree->setObjectName(QStringLiteral("RadioReplaceTree"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_go = buttons->addButton(QStringLiteral("&Replace…"), QDialogButtonBox::AcceptRole);
    m_go->setObjectName(QStringLiteral("ButtonReplace"));
    m_go->setDefault(true);
    // The button wakes once there is a text to find. The replacement has no say in it and may be
    // left empty.
    m_go->setEnabled(false);
    auto *form = new QFormLayout;
    auto *fromLabel = new QLabel(QStringLiteral("&Find:"), this);
    fromLabel->setBuddy(m_from);
    auto *toLabel = new QLabel(QStringLiteral("Replace &with:"), this);
    toLabel->setBuddy(m_to);
    form->addRow(fromLabel, m_from);
    form->addRow(toLabel, m_to);
    auto *note = new QLabel(QStringLiteral("Letters in the case typed, inside the notes only."), this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_selected);
    layout->addWidget(m_listed);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    m_from->setMinimumWidth(m_from->fontMetrics().averageCharWidth() * 40);
    connect(m_from, &QLineEdit::textChanged, this, [this](const QString &text) { m_go->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool NotesReplaceDialog::isReplacing() const
{
    return m_run != nullptr;
}

NotesReplaceDialog::~NotesReplaceDialog()
{
    // Deleting null does nothing, so this needs no test for whether a run is going.
    delete m_run; // a run still going is cancelled and waited for
}

void NotesReplaceDialog::replaceIn(
    const std::string &folder, std::vector<std::string> selected, std::vector<std::string> listed)
{
    if (isReplacing())
        return;
    m_selected->setText(QStringLiteral("The %1 &selected").arg(countOf(selected.size())));
    // With nothing selected the choice is greyed, and the start below falls on the listed patches.
    m_selected->setEnabled(!selected.empty());
    // The choice is set anew at each use, whatever was checked last time: 3 selected patches start
    // the dialog on the selection, 1 or none on the whole list.
    m_listed->setText(QStringLiteral("The %1 &listed").arg(countOf(listed.size())));
    (selected.size() > 1 ? m_selected : m_listed)->setChecked(true);
    // The box keeps its text from the last use; selected, it is replaced by the first key typed.
    m_from->setFocus();
    m_from->selectAll();
    if (exec() != QDialog::Accepted)
        return;
    // Both texts are converted before anything is started: an error raised here goes to the caller
    // with no run begun and no patch touched.
    m_fromText = notesText(m_from->text(), "The text to find");
    m_toText = notesText(m_to->text(), "The text to put in its place");
    std::vector<std::string> patches;
    if (m_tree->isChecked()) {
        // The folder is gone through only now, after the dialog was accepted, and only for this
        // choice.
        PatchCollector collector;
        collector.add(folder);
        for (const auto &patch : collector.patches())
            patches.push_back(patch.path);
    } else {
        patches = m_selected->isChecked() ? std::move(selected) : std::move(listed);
    }
    start(std::move(patches));
}

void NotesReplaceDialog::start(std::vector<std::string> patches)
{
    // First a run that only reads: the question says what the patches hold.
    m_patches = std::move(patches);
    m_run = new BackgroundStamp(MessageTemplate({}), "2000-01-01", m_patches, this);
    // The texts and the dry run are set before start(), since the run works in the background from
    // then on.
    m_run->setReplacement(m_fromText, m_toText);
    m_run->setDryRun(true);
    // counted() is called from a signal, and an exception must not pass through Qt's event loop,
    // so it runs inside guarded().
    connect(m_run, &BackgroundStamp::finished, this, [this] { guarded([this] { counted(); }); });
    // The dialog itself has closed by now, so the waiting shows on its parent, which therefore
    // must not be null. counted() takes the cursor back.
    parentWidget()->setCursor(Qt::BusyCursor);
    m_run->start();
}

void NotesReplaceDialog::counted()
{
    parentWidget()->unsetCursor();
    BackgroundStamp *dry = m_run;
    // Cleared before any box opens, so that each way out of this method leaves the dialog ready
    // for another use.
    m_run = nullptr;
    // Not deleted at once, as this method is called from the run's own signal. The run's figures
    // stay readable for the rest of the method.
    dry->deleteLater();
    const QString from = fromAnsi(m_fromText);
    const QString to = fromAnsi(m_toText);
    // No occurrence has two wordings: either all the patches could be read and none holds the
    // text, or some cannot be changed, and then the box gives the reasons.
    if (dry->occurrences() == 0) {
        const std::size_t unchanged = unchangeable(*dry).size();
        const QString text = unchanged == 0
            ? QStringLiteral("No notes of the %1 hold '%2': nothing to replace.").arg(countOf(m_patches.size()), from)
            : QStringLiteral("Nothing to replace: %1 cannot be changed.").arg(countOf(unchanged));
        const auto box = messageBox(QMessageBox::Information, text, QMessageBox::Ok, parentWidget());
        box->setObjectName(QStringLiteral("ReplaceNothing"));
        showReasons(*box, failureLines(*dry));
        box->exec();
        return;
    }
    // For example "Replace 5 occurrences of 'old' with 'new' in 3 of 12 patches?": 3 is what the
    // dry run would have changed, 12 all that it was given.
    QString question = QStringLiteral("Replace %1 of '%2' with '%3' in %4 of %5?")
                           .arg(occurrencesOf(dry->occurrences()), from, to)
                           .arg(dry->stamped())
                           .arg(countOf(m_patches.size()));
    if (const std::size_t unchanged = unchangeable(*dry).size(); unchanged > 0)
        question += QStringLiteral(" %1 cannot be changed:\n").arg(countOf(unchanged)) + firstFailures(*dry);
    if (!askToGoOn(parentWidget(), question, QStringLiteral("&Replace")))
        return;
    // Asked last, right before the writing run is made, so that the answer still holds however
    // long the question stood open.
    if (!m_undo->mayUndo()) {
        messageBox(QMessageBox::Information, QStringLiteral("Another batch is going: replace once it has ended."),
            QMessageBox::Ok, parentWidget())
            ->exec();
        return;
    }
    // The same patches and texts as in the dry run, but without setDryRun(): this run writes.
    m_run = new BackgroundStamp(MessageTemplate({}), "2000-01-01", m_patches, this);
    m_run->setReplacement(m_fromText, m_toText);
    // The undo has to know the run before it starts, and so before the first patch is written.
    m_undo->prepare(*m_run, m_fromText + " -> " + m_toText, "replace");
    m_progress = new StampProgressDialog(QStringLiteral("Replacing '%1' with '%2'").arg(from, to), parentWidget());
    m_progress->setRun(StampProgressDialog::Run::Replace);
    connect(m_run, &BackgroundStamp::progress, m_progress, &StampProgressDialog::setProgress);
    // Cancelling only asks the run to stop. The end still comes through finished(), which learns
    // of it from cancelAsked().
    connect(m_progress, &StampProgressDialog::cancelled, m_run, &BackgroundStamp::cancel);
    connect(m_run, &BackgroundStamp::finished, this, [this] { guarded([this] { finished(); }); });
    m_progress->show();
    m_run->start();
}

void NotesReplaceDialog::finished()
{
    BackgroundStamp *run = m_run;
    m_run = nullptr;
    run->deleteLater();
    // Read before the progress dialog is let go below.
    const bool cancelled = m_progress && m_progress->cancelAsked();
    if (m_progress) {
        m_progress->finish();
        m_progress->deleteLater();
    }
    QString summary = QStringLiteral("%1 %2 in %3")
                          .arg(cancelled ? QStringLiteral("Stopped: replaced") : QStringLiteral("Replaced"),
                              occurrencesOf(run->occurrences()), countOf(run->stamped()));
    // A file that is no patch was told of in the question and left as it is: no failure.
    if (const std::size_t notPatches = run->notPatches().size(); notPatches > 0)
        summary += notPatches == 1 ? QStringLiteral(", 1 file is not a patch")
                                   : QStringLiteral(", %1 files are not patches").arg(notPatches);
    if (!run->failures().empty())
        summary += QStringLiteral(", %1 failed").arg(run->failures().size());
    // A colon when reasons follow, a full stop when there are none: "Stopped: replaced 5
    // occurrences in 3 patches, 1 file is not a patch, 2 failed:" against "Replaced 5 occurrences
    // in 3 patches."
    summary += run->failures().empty() && run->notPatches().empty() ? QLatin1Char('.') : QLatin1Char(':');
    // Only failures make it a warning; files that are no patches leave it plain information. The
    // box is released because it outlives this method, and it deletes itself when closed.
    QMessageBox *box = messageBox(run->failures().empty() ? QMessageBox::Information : QMessageBox::Warning, summary,
        QMessageBox::Ok, parentWidget())
                           .release();
    box->setObjectName(QStringLiteral("ReplaceSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    showReasons(*box, failureLines(*run));
    // The run is still there to be read, since its deletion waits for the event loop, and the box
    // is handed over before it opens.
    m_undo->finished(*run, cancelled, *box);
    // Sent before the box opens, so those who listen need not wait until the user has closed the
    // summary.
    emit replaced();
    box->open();
}

} // namespace korvel
