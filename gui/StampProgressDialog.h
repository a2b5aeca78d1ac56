#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvel {

// The window that a stamping run of several patches shows while it works: what it does, how far it
// has got, and Cancel. It stays up until the run has ended: Cancel (or Esc, or the close box) only
// asks the run to stop after the patch at hand, and says so.
class StampProgressDialog final : public QDialog {
    Q_OBJECT

public:
    // `what` says what the run does ("Stamping 37 patches with 'Copyright 2026'").
    StampProgressDialog(const QString &what, QWidget *parent = nullptr);

    // How far a phase has got: 0 reads and prepares the patches, 1 saves them.
    void setProgress(int phase, qulonglong done, qulonglong total);
    bool cancelAsked() const { return m_cancelAsked; }

    // Closes the window for good, once the run has ended.
    void finish();

signals:
    void cancelled();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_what;
    QLabel *m_status;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    bool m_cancelAsked = false;
    bool m_finished = false;
};

} // namespace korvel
