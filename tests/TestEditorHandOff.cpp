// The main window's side of handing the current patch to the Nord Modular Editor: the send buttons
// start a real (recording) editor, and a failed start opens the editor location dialog.

#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/config/ConfigFile.h"
#include "gui/FormClaviaParams.h"
#include "gui/FormMain.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include <sys/stat.h>

using testsupport::child;

using korvel::TFormClaviaParams;
using korvel::TFormMain;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// An editor that writes its arguments, each followed by a NUL, to the file "args" beside itself.
const char kRecordingEditor[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/args\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

QStringList splitNul(const std::string &bytes)
{
    QStringList parts;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        parts << QString::fromStdString(bytes.substr(start, end - start));
    return parts;
}

} // namespace

class TestEditorHandOff final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = QDir(m_dir->path()).canonicalPath();
        QVERIFY(QDir(m_path).mkpath("nm editor"));
        m_editor = m_path + "/nm editor/edit.sh";
        writeBytes(m_editor, kRecordingEditor);
        QVERIFY(::chmod(QFile::encodeName(m_editor).constData(), 0755) == 0);
        m_patch = m_path + "/my patch.pch";
        writeBytes(m_patch, "[Notes]\r\n[/Notes]\r\n");
        korvel::setIniFileNameForTesting((m_path + "/korvel.INI").toStdString());
        m_errors.clear();
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
        m_startDir = QDir::currentPath();
        m_form = std::make_unique<TFormMain>();
        // The patch chosen in the browser, as a user chooses it.
        m_form->SetPatchRoot(m_path.toStdString());
        m_form->show();
        QVERIFY(testsupport::clickFileItem(child<korvel::FileListBox>(m_form, "FileListBox"), "my patch.pch"));
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), m_patch.toStdString());
    }

    void cleanup()
    {
        m_form.reset();
        QDir::setCurrent(m_startDir);
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
    }

    // With a patch chosen each button sends it its own way; with none, the editor starts without
    // arguments.
    void sendButtonsStartTheEditor_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QStringList>("prefix");
        const std::pair<const char *, QStringList> buttons[] = {{"SpeedButton2", {}}, {"SpeedButton4", {"/A"}},
            {"SpeedButton3", {"/SlotB"}}, {"SpeedButton5", {"/SlotC"}}, {"SpeedButton6", {"/SlotD"}}};
        for (const auto &[button, prefix] : buttons) {
            QTest::addRow("%s, a patch chosen", button) << button << true << prefix;
            QTest::addRow("%s, no patch chosen", button) << button << false << QStringList();
        }
    }

    void sendButtonsStartTheEditor()
    {
        QFETCH(QString, button);
        QFETCH(bool, chosen);
        QFETCH(QStringList, prefix);
        if (!chosen)
            QVERIFY(testsupport::clickFileItem(
                child<korvel::FileListBox>(m_form, "FileListBox"), "my patch.pch", Qt::ControlModifier));
        // Quoted, as a user with a blank in the editor's folder writes it.
        m_form->setModularExe(("\"" + m_editor + "\"").toStdString());
        m_form->findChild<QToolButton *>(button)->click();
        QTRY_VERIFY(QFile::exists(m_path + "/nm editor/args"));
        QCOMPARE(splitNul(readBytes(m_path + "/nm editor/args")), chosen ? prefix << m_patch : QStringList());
        QVERIFY(!dialog() || !dialog()->isVisible());
        QCOMPARE(m_errors, QStringList());
    }

    // A missing editor opens the dialog with the failed path; Browse and OK take the new path over,
    // Edit goes on with it, and the next press of Edit starts it too.
    void failedStartOpensTheDialog_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("missing editor") << QStringLiteral("/nonexistent-korvel-folder/editor");
        QTest::newRow("empty editor path") << QString();
    }

    void failedStartOpensTheDialog()
    {
        QFETCH(QString, stored);
        m_form->setModularExe(stored.toStdString());
        QString shownPath;
        korvel::FileDialog::setNextFileName(m_editor);
        answerDialog([&](TFormClaviaParams *dialog) {
            shownPath = child<QLineEdit>(dialog, "EditExeName")->text();
            child<QToolButton>(dialog, "SpeedButton1")->click();
            child<QToolButton>(dialog, "SpeedButtonOk")->click();
        });
        m_told.clear();
        child<QToolButton>(m_form, "SpeedButton2")->click();
        QCOMPARE(m_told.size(), 1);
        QVERIFY2(m_told.first().endsWith(" Choose the editor's program in Options."), qPrintable(m_told.first()));
        QCOMPARE(shownPath, stored);
        QCOMPARE(m_form->settings().modularExe, m_editor.toStdString());
        // Edit goes on with the editor chosen.
        QTRY_VERIFY(QFile::exists(m_path + "/nm editor/args"));
        QCOMPARE(splitNul(readBytes(m_path + "/nm editor/args")), QStringList{m_patch});
        QVERIFY(QFile::remove(m_path + "/nm editor/args"));

        // The path holds a blank: quoted, as the dialog's user would have to type it.
        m_form->setModularExe("\"" + m_form->settings().modularExe + "\"");
        child<QToolButton>(m_form, "SpeedButton2")->click();
        QTRY_VERIFY(QFile::exists(m_path + "/nm editor/args"));
        QCOMPARE(splitNul(readBytes(m_path + "/nm editor/args")), QStringList{m_patch});
        QCOMPARE(m_errors, QStringList());
    }

    // A program that is there but cannot be started says why, then opens Options.
    void startThatFailsSaysWhy()
    {
        const QString plain = m_path + "/nm editor/not a program";
        writeBytes(plain, "just text\n");
        m_form->setModularExe(("\"" + plain + "\"").toStdString());
        answerDialog([](TFormClaviaParams *dialog) { child<QToolButton>(dialog, "SpeedButtonCancel")->click(); });
        m_told.clear();
        child<QToolButton>(m_form, "SpeedButton2")->click();
        QCOMPARE(m_told,
            QStringList{"The Nord Modular Editor " + plain
                + " cannot be run: it is not executable, or its folder cannot be entered. Choose the editor's program "
                  "in Options."});
        QCOMPARE(m_form->settings().modularExe, "\"" + plain.toStdString() + "\"");
    }

    void typedPathIsTakenOver()
    {
        m_form->setModularExe("/nowhere/editor");
        // The typed path finds no program: keeping it is asked about, and kept.
        QStringList questions;
        korvel::setGoOnAnswererForTesting([&](const QString &question) {
            questions << question;
            return true;
        });
        answerDialog([&](TFormClaviaParams *dialog) {
            child<QLineEdit>(dialog, "EditExeName")->setText(QStringLiteral("/opt/typed editor"));
            QTest::keyClick(child<QLineEdit>(dialog, "EditExeName"), Qt::Key_Return);
        });
        child<QToolButton>(m_form, "SpeedButtonOptions")->click();
        korvel::setGoOnAnswererForTesting({});
        QCOMPARE(m_form->settings().modularExe, std::string("/opt/typed editor"));
        QCOMPARE(questions.size(), 1);
    }

    void leavingWithoutOkChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close box") << "close";
    }

    void leavingWithoutOkChangesNothing()
    {
        QFETCH(QString, how);
        m_form->setModularExe("/nowhere/editor");
        korvel::FileDialog::setNextFileName(m_editor);
        answerDialog([&](TFormClaviaParams *dialog) {
            child<QToolButton>(dialog, "SpeedButton1")->click();
            if (how == "cancel")
                child<QToolButton>(dialog, "SpeedButtonCancel")->click();
            else if (how == "esc")
                QTest::keyClick(child<QLineEdit>(dialog, "EditExeName"), Qt::Key_Escape);
            else
                dialog->close();
        });
        child<QToolButton>(m_form, "SpeedButton2")->click();
        QCOMPARE(m_form->settings().modularExe, std::string("/nowhere/editor"));
    }

    // A Windows editor runs through Wine: without Wine on the PATH the message says to install it and
    // Options stays shut (the program is right); with Wine the editor starts through it, and the menu
    // bar says so, whole, while Wine starts.
    void windowsEditorRunsThroughWine()
    {
        const QString exe = m_path + "/nm editor/Nord Modular.exe";
        writeBytes(exe, std::string("MZ\x90\0", 4) + "windows program");
        m_form->setModularExe(("\"" + exe + "\"").toStdString());
        const QByteArray path = qgetenv("PATH");
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        QVERIFY(QDir(m_path).mkpath("no wine"));
        qputenv("PATH", QFile::encodeName(m_path + "/no wine"));
        const QString text =
            testsupport::answerMessageBox([this] { child<QToolButton>(m_form, "SpeedButton2")->click(); },
                [](QMessageBox *box) {
                    QCOMPARE(box->objectName(), QStringLiteral("WineMissing"));
                    box->accept();
                });
        QVERIFY2(text.contains(QStringLiteral("Install Wine")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Options")));
        QVERIFY(!dialog() || !dialog()->isVisible());

        // A recording stand-in for Wine.
        QVERIFY(QDir(m_path).mkpath("wine"));
        const QString wine = m_path + "/wine/wine";
        writeBytes(wine, kRecordingEditor);
        QVERIFY(::chmod(QFile::encodeName(wine).constData(), 0755) == 0);
        qputenv("PATH", QFile::encodeName(m_path + "/wine") + ":" + path);
        const auto *notice = child<QLabel>(m_form, "LabelStampDate");
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QTRY_VERIFY(notice->isVisible());
        child<QToolButton>(m_form, "SpeedButton2")->click();
        QCOMPARE(notice->text(), QStringLiteral("Starting the Nord Modular Editor through Wine…"));
        // The notice, longer than the date it stands for, shows whole at once.
        QVERIFY2(notice->width() >= notice->sizeHint().width(), qPrintable(QString::number(notice->width())));
        QTRY_VERIFY(QFile::exists(m_path + "/wine/args"));
        QCOMPARE(splitNul(readBytes(m_path + "/wine/args")).first(), exe);
        QCOMPARE(m_errors, QStringList());
    }

private:
    // Acts on the dialog once it shows, from inside its modal loop. The box that says why the editor
    // did not start, which comes first, is closed and its text kept in m_told.
    void answerDialog(const std::function<void(TFormClaviaParams *)> &action)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [this, poll, action] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                m_told << box->text();
                box->accept();
            } else if (dialog() && dialog()->isVisible()) {
                poll->deleteLater();
                action(dialog());
            }
        });
        poll->start();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    QString m_path;
    QString m_editor;
    QString m_patch;
    std::unique_ptr<TFormMain> m_form;
    // The window's editor dialog, once it has made it.
    TFormClaviaParams *dialog() const { return m_form->findChild<TFormClaviaParams *>(); }
    QStringList m_errors;
    QStringList m_told;
};

QTEST_MAIN(TestEditorHandOff)
#include "TestEditorHandOff.moc"
