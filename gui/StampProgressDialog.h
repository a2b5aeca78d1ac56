#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvel {

// The window that a stamping run of several patches (or an undo of one) shows while it works: what
// it does, how far it has got, and Cancel. Each phase counts one total, which its headline names: first the patches
// selected are read ("Reading 40 patches", "Reading patch 5 of 40"), then those to be stamped are
// saved ("Stamping 37 patches with 'Copyright'", "Saving patch 5 of 37"). The bar never moves back
// within a phase. It stays up until the run has ended: Cancel (or Esc, or the close box) only asks
// the run to stop after the patch at hand, and says so; the bar then stays where it is or goes on
// within the phase at hand.
class StampProgressDialog final : public QDialog {
    Q_OBJECT

public:
    // What the run does: stamps patches, gives them back their old bytes, or replaces a text in
    // their notes.
    enum class Run { Stamp, Undo, Replace };

    // `what` says what the run does until the first count arrives.
    StampProgressDialog(const QString &what, QWidget *parent = nullptr);
    // An undo's window says so in its title and texts: "Undo patches", first "Checking 37 patches",
    // "Checking patch 5 of 37" (each patch against the journal), then "Restoring 37 patches",
    // "Restoring patch 5 of 37"; a replacement's "Replace in notes", "Replacing in 37 patches". Set
    // before it shows.
    void setRun(Run run);

    // The message stamped, named in the saving phase's headline.
    void setMessageName(const QString &name) { m_messageName = name; }
    // How far a phase has got: 0 reads and prepares the patches, 1 saves them. A count of an earlier
    // phase than the last, or below the last of the same phase, changes nothing.
    void setProgress(int phase, qulonglong done, qulonglong total);
    bool cancelAsked() const { return m_cancelAsked; }

    // Closes the window for good, once the run has ended.
    void finish();

    // Shows the window centred on its main window.
    void setVisible(bool visible) override;

signals:
    void cancelled();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString headline(int phase, qulonglong total) const;
    QString status(int phase, qulonglong done, qulonglong total) const;

    QLabel *m_what;
    QLabel *m_status;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QString m_messageName;
    Run m_run = Run::Stamp;
    int m_phase = -1;
    qulonglong m_done = 0;
    bool m_cancelAsked = false;
    bool m_finished = false;
};

} // namespace korvel
