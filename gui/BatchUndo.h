#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QMessageBox;
class QWidget;

namespace korvel {

class BackgroundJob;
class BackgroundStamp;
class Journal;
class StampProgressDialog;
class UndoJob;

// The window's side of the journal: each stamping of several patches is journaled, its summary
// offers "Undo", and the last batch can be undone later from the menu that attach() gives a
// button (it asks first, naming the run). The menu also holds the setting "Keep modification
// times", off by default and kept in the configuration file as "KeepTimes" in "Settings". An undo
// runs on a thread of its own behind a progress window, as a stamping run does.
class BatchUndo final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kKeepTimesKey = "KeepTimes";

    // `window` parents the boxes; the setting starts off until the window's settings bring it.
    explicit BatchUndo(QWidget *window);
    // An undo still going is cancelled and waited for.
    ~BatchUndo() override;

    // Gives `button` a context menu with "Undo last batch…" and "Keep modification times".
    void attach(QWidget *button);
    bool keepTimes() const { return m_keepTimes; }
    // Sets the window setting and writes it to the configuration file at once.
    void setKeepTimes(bool keepTimes);
    // Takes the setting as the configuration file holds it, without writing it.
    void takeKeepTimes(bool keepTimes) { m_keepTimes = keepTimes; }
    bool isUndoing() const { return m_job != nullptr; }
    // Whether "Undo last batch…" may run now: no undo going and no batch being journaled.
    bool mayUndo() const { return !isUndoing() && !m_journal; }

    // Before a stamping run starts: gives it a journal (unless none can be kept) and the setting.
    // `action` is the journal's name for what the run does ("stamp", "replace"), `message` what it
    // does it with (the message's name; for a replacement, "FROM -> TO").
    void prepare(BackgroundStamp &run, const std::string &message, const std::string &action = "stamp");
    // Once it has ended: ends its journal and, when it changed any patch, adds "Undo" to the summary
    // (whose OK button then answers Esc too).
    void finished(const BackgroundStamp &run, bool stopped, QMessageBox &summary);

    // Asks, naming the last run not undone yet, and undoes it; says so when there is none.
    void undoLastBatch();
    // Undoes the run of that journal without asking, behind a progress window, as the answer Undo
    // does; ends with undone(). Does nothing while an undo is going.
    void startUndo(const std::string &journalPath);

signals:
    // An undo has ended and its summary is up: the browser and notes may show other bytes now.
    void undone();

private:
    void undoFinished();

    QWidget *m_window;
    bool m_keepTimes = false;
    std::unique_ptr<Journal> m_journal; // the stamping run's, until it has ended
    std::unique_ptr<UndoJob> m_job;
    // What the undo's thread met, read once it has ended: each patch left as it is with the reason,
    // and the error that ended the undo (empty when none did).
    std::vector<std::pair<std::string, std::string>> m_failures;
    std::string m_error;
    BackgroundJob *m_thread; // runs m_job
    QPointer<StampProgressDialog> m_progress;
    QPointer<QMenu> m_menu;
};

} // namespace korvel
