/*
 * Shows how far a run over several patches has got and passes on the wish to stop it. Counts come
 * in through setProgress, which drops stale ones and updates the bar, headline and status line.
 * Cancel, Esc and the close box all lead to reject, which emits cancelled() once and leaves the
 * window open. After finish() has set m_finished, the same ways out go to QDialog and close it.
 */
#include "StampProgressDialog.h"

#include "gui/widgets/DialogSetup.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel {

StampProgressDialog::StampProgressDialog(const QString &what, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("StampProgress"));
    setWindowTitle(QStringLiteral("Stamp patches"));
    setWindowModality(Qt::WindowModal);
    // Only Cancel ends it early, and only through the run: no help button and no resizing.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    m_what = new QLabel(what, this);
    m_what->setObjectName(QStringLiteral("LabelWhat"));
    m_status = new QLabel(QStringLiteral("Reading the patches…"), this);
    m_status->setObjectName(QStringLiteral("LabelStatus"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setRange(0, 0); // busy until the first report
    m_bar->setMinimumWidth(360);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::rejected, this, &StampProgressDialog::reject);
    layout->addWidget(m_what);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {

QString patchCount(qulonglong count)
{
    return count == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(count);
}

} // namespace

// The status text changes only while no count has come (m_phase is still -1) and Cancel has not
// been asked, so a late call cannot overwrite real progress.
void StampProgressDialog::setRun(Run run)
{
    m_run = run;
    setWindowTitle(run == Run::Undo ? QStringLiteral("Undo patches")
            : run == Run::Replace   ? QStringLiteral("Replace in notes")
                                    : QStringLiteral("Stamp patches"));
    // An undo begins by checking each patch against the journal.
    if (m_phase < 0 && !m_cancelAsked)
        m_status->setText(
            run == Run::Undo ? QStringLiteral("Checking the patches…") : QStringLiteral("Reading the patches…"));
}

void StampProgressDialog::setProgress(int phase, qulonglong done, qulonglong total)
{
    // Counts reach the window as queued events: none moves the bar back, and after Cancel the bar
    // stays in the phase at hand.
    if (phase < m_phase || (phase == m_phase && done < m_done) || (m_cancelAsked && phase != m_phase))
        return;
    m_phase = phase;
    m_done = done;
    // A bar's range is an int; a count that large is scaled to a per mille.
    const bool scaled = total > 1000000;
    // The range goes first, since a progress bar ignores a value outside its range. A total of 0
    // becomes the range 0 to 1 with the value 1, a full bar; a range of 0 to 0 would show it busy.
    // Scaled, 500000 of 2500000 becomes 200 of 1000.
    m_bar->setRange(0, scaled ? 1000 : static_cast<int>(std::max<qulonglong>(total, 1)));
    m_bar->setValue(scaled ? static_cast<int>(done * 1000 / total) : static_cast<int>(total == 0 ? 1 : done));
    m_what->setText(headline(phase, total));
    if (!m_cancelAsked)
        m_status->setText(status(phase, done, total));
}

QString StampProgressDialog::headline(int phase, qulonglong total) const
{
    if (phase == 0)
        return (m_run == Run::Undo ? QStringLiteral("Checking %1") : QStringLiteral("Reading %1"))
            .arg(patchCount(total));
    if (m_run == Run::Undo)
        return QStringLiteral("Restoring %1").arg(patchCount(total));
    if (m_run == Run::Replace)
        return QStringLiteral("Replacing in %1").arg(patchCount(total));
    QString text = QStringLiteral("Stamping %1").arg(patchCount(total));
    if (!m_messageName.isEmpty())
        text += QStringLiteral(" with '%1'").arg(m_messageName);
    return text;
}

QString StampProgressDialog::status(int phase, qulonglong done, qulonglong total) const
{
    const bool undo = m_run == Run::Undo;
    if (total == 0) {
        if (phase == 0)
            return undo ? QStringLiteral("No patch to check") : QStringLiteral("No patch to read");
        return undo ? QStringLiteral("No patch to restore") : QStringLiteral("No patch to save");
    }
    const QString format = phase == 0
        ? (undo ? QStringLiteral("Checking patch %1 of %2") : QStringLiteral("Reading patch %1 of %2"))
        : undo ? QStringLiteral("Restoring patch %1 of %2")
               : QStringLiteral("Saving patch %1 of %2");
    // `done` counts finished patches, so the one at hand is one more: 4 of 37 done reads "patch 5
    // of 37". The minimum keeps 37 of 37 from reading "patch 38".
    return format.arg(std::min(done + 1, total)).arg(total);
}

void StampProgressDialog::reject()
{
    if (m_finished) {
        QDialog::reject();
        return;
    }
    if (m_cancelAsked)
        return;
    // Set before the signal goes out, so that a slot that asks cancelAsked() gets true and a
    // second Esc emits nothing.
    m_cancelAsked = true;
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("Stopping after the patch at hand…"));
    emit cancelled();
}

void StampProgressDialog::closeEvent(QCloseEvent *event)
{
    if (m_finished) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    reject();
}

void StampProgressDialog::setVisible(bool visible)
{
    // Placed while still hidden, so the window does not jump. The move also keeps QDialog from
    // choosing a place itself, and a repeated show leaves a window the user has moved alone.
    if (visible && !isVisible())
        centreOnOwner(this);
    QDialog::setVisible(visible);
}

void StampProgressDialog::finish()
{
    // Must come before done(): where Qt's done() closes the dialog, closeEvent runs inside it and
    // would otherwise ignore the event and ask for a cancel.
    m_finished = true;
    done(QDialog::Accepted);
}

} // namespace korvel
