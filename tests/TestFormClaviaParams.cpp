// "Modular editor settings": the path it hands back after OK (browsed or typed), the ways to leave it
// that hand back nothing, and its keys.

#include "TestSupport.h"
#include "WidgetSupport.h"

#include "gui/FormClaviaParams.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using testsupport::child;

using korvel::FileDialog;
using korvel::TFormClaviaParams;

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestFormClaviaParams final : public QObject {
    Q_OBJECT

private slots:
    // Every test starts with a dialog primed as the main window primes it, and no error shown.
    void init()
    {
        m_errors.clear();
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
        // The paths of these tests name no program: keeping them is asked about, and kept.
        m_questions.clear();
        korvel::setGoOnAnswererForTesting([this](const QString &question) {
            m_questions << question;
            return true;
        });
        m_form.reset(new TFormClaviaParams);
        m_form->SetExeName(kOld);
    }

    void cleanup()
    {
        QCOMPARE(m_errors, QStringList());
        m_form.reset();
        korvel::setGoOnAnswererForTesting({});
        korvel::setErrorReporter({});
    }

    void looksAsDesigned()
    {
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Modular editor settings"));
        m_form->show();
        // As designed, or larger where the desktop's font needs it, and not to be resized.
        QVERIFY(m_form->width() >= 458 && m_form->height() >= 105);
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        QCOMPARE(child<QLabel>(m_form, "Label1")->text(), QStringLiteral("Location of Nord Modular Editor"));
        QCOMPARE(child<QToolButton>(m_form, "SpeedButtonOk")->text(), QStringLiteral("&Ok"));
        QCOMPARE(child<QToolButton>(m_form, "SpeedButtonCancel")->text(), QStringLiteral("&Cancel"));
        QCOMPARE(child<QToolButton>(m_form, "SpeedButton1")->text(), QStringLiteral("&Browse ..."));
        // The caption 8 pixels in and 16 down, the box under it across the panel.
        auto *label = child<QLabel>(m_form, "Label1");
        auto *box = child<QLineEdit>(m_form, "EditExeName");
        QCOMPARE(label->pos(), QPoint(8, 16));
        QCOMPARE(box->x(), 8);
        QCOMPARE(box->y(), label->geometry().bottom() + 4);
        QCOMPARE(box->geometry().right(), box->parentWidget()->width() - 10);
        QCOMPARE(box->text(), QString::fromStdString(kOld));
    }

    // OK with a path that finds no program asks whether to keep it, naming it; Cancel stays in the
    // dialog with the path to mend. No path, or one that finds a program, is kept without a word.
    void pathThatFindsNoProgramIsAskedAbout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("asked");
        QTest::newRow("no program, Keep") << "/opt/nm/old editor" << true << true;
        QTest::newRow("no program, Cancel") << "/opt/nm/old editor" << false << true;
        QTest::newRow("no path") << "" << true << false;
        QTest::newRow("a program") << "/bin/sh" << true << false;
    }

    void pathThatFindsNoProgramIsAskedAbout()
    {
        QFETCH(QString, path);
        QFETCH(bool, keep);
        QFETCH(bool, asked);
        korvel::setGoOnAnswererForTesting([&](const QString &question) {
            m_questions << question;
            return keep;
        });
        m_form->SetExeName(path.toStdString());
        bool stayedOpen = false;
        bool focusInBox = false;
        const int result = runDialog([&] {
            QTest::keyClick(child<QLineEdit>(m_form, "EditExeName"), Qt::Key_Return);
            stayedOpen = m_form->isVisible();
            focusInBox = m_form->focusWidget() == child<QLineEdit>(m_form, "EditExeName");
        });
        QCOMPARE(m_questions,
            asked ? QStringList{"No program is found at \"" + path
                + "\". Keep this path for the Nord Modular Editor anyway?"}
                  : QStringList());
        QCOMPARE(stayedOpen, !keep);
        QCOMPARE(result, keep ? TFormClaviaParams::kOk : -1);
        if (stayedOpen)
            QVERIFY(focusInBox);
    }

    // Tab goes from the box to the buttons in their row and back to the box.
    void tabOrder()
    {
        QStringList visited;
        runDialog([&] {
            QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(m_form, "EditExeName"));
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited << QApplication::focusWidget()->objectName();
            }
        });
        QCOMPARE(visited, (QStringList{"SpeedButtonOk", "SpeedButtonCancel", "SpeedButton1", "EditExeName"}));
    }

    void browseThenOkHandsBackTheChosenPath()
    {
        FileDialog::setNextFileName(QStringLiteral("/opt/Nord Modular/nmedit.exe"));
        const int result = runDialog([this] {
            child<QToolButton>(m_form, "SpeedButton1")->click();
            m_shownAfterBrowse = child<QLineEdit>(m_form, "EditExeName")->text();
            child<QToolButton>(m_form, "SpeedButtonOk")->click();
        });
        QCOMPARE(result, TFormClaviaParams::kOk);
        QCOMPARE(m_shownAfterBrowse, QStringLiteral("/opt/Nord Modular/nmedit.exe"));
        QCOMPARE(m_form->ExeName(), std::string("/opt/Nord Modular/nmedit.exe"));
        const FileDialog::Request request = FileDialog::lastRequest();
        QCOMPARE(request.title, QStringLiteral("Select modular editor"));
        QCOMPARE(request.fileName, QString::fromStdString(kOld));
        QCOMPARE(request.filters, (QStringList{QStringLiteral("exe files (*.exe)"), QStringLiteral("All files (*)")}));
    }

    void cancelledBrowseKeepsThePath()
    {
        FileDialog::setNextCancel();
        const int result = runDialog([this] {
            child<QToolButton>(m_form, "SpeedButton1")->click();
            child<QToolButton>(m_form, "SpeedButtonOk")->click();
        });
        QCOMPARE(result, TFormClaviaParams::kOk);
        QCOMPARE(m_form->ExeName(), kOld);
        QCOMPARE(child<QLineEdit>(m_form, "EditExeName")->text(), QString::fromStdString(kOld));
    }

    void browseStartsEmptyWithoutAPath()
    {
        m_form->SetExeName({});
        FileDialog::setNextCancel();
        child<QToolButton>(m_form, "SpeedButton1")->click();
        QCOMPARE(FileDialog::lastRequest().fileName, QString());
    }

    void typedPathIsHandedBack()
    {
        const int result = runDialog([this] {
            child<QLineEdit>(m_form, "EditExeName")->selectAll();
            QTest::keyClicks(child<QLineEdit>(m_form, "EditExeName"), QStringLiteral("/usr/local/bin/nm editor"));
            QTest::keyClick(child<QLineEdit>(m_form, "EditExeName"), Qt::Key_Return);
        });
        QCOMPARE(result, TFormClaviaParams::kOk);
        QCOMPARE(m_form->ExeName(), std::string("/usr/local/bin/nm editor"));
    }

    // A path whose bytes are no valid text shows with stand-in characters, and comes back unchanged.
    void pathBytesSurviveTheBox()
    {
        const std::string latin1Path =
            "/home/me/\xE9"
            "diteur/nm\xFF";
        m_form->SetExeName(latin1Path);
        QVERIFY(child<QLineEdit>(m_form, "EditExeName")->text().startsWith(QStringLiteral("/home/me/")));
        QCOMPARE(runDialog([this] { child<QToolButton>(m_form, "SpeedButtonOk")->click(); }), TFormClaviaParams::kOk);
        QCOMPARE(m_form->ExeName(), latin1Path);
    }

    // Each way out but OK ends with Cancel, also after a Browse that chose a file; the next showing,
    // primed again, shows the path it is given.
    void leavingWithoutOk_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel button") << QStringLiteral("cancel");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close box") << QStringLiteral("close");
    }

    void leavingWithoutOk()
    {
        QFETCH(QString, way);
        FileDialog::setNextFileName(QStringLiteral("/tmp/other.exe"));
        const int result = runDialog([this, way] {
            child<QToolButton>(m_form, "SpeedButton1")->click();
            if (way == QLatin1String("cancel"))
                child<QToolButton>(m_form, "SpeedButtonCancel")->click();
            else if (way == QLatin1String("esc"))
                QTest::keyClick(child<QLineEdit>(m_form, "EditExeName"), Qt::Key_Escape);
            else
                m_form->close();
        });
        QCOMPARE(result, TFormClaviaParams::kCancel);
        QCOMPARE(m_form->result(), TFormClaviaParams::kCancel);

        m_form->SetExeName(kOld);
        QCOMPARE(child<QLineEdit>(m_form, "EditExeName")->text(), QString::fromStdString(kOld));
        QCOMPARE(runDialog([this] { child<QToolButton>(m_form, "SpeedButtonOk")->click(); }), TFormClaviaParams::kOk);
        QCOMPARE(m_form->ExeName(), kOld);
    }

    // Enter and Esc act only on their own; with a modifier the dialog stays open and the key still
    // reaches the box.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("result"); // 0: stays open
        const Qt::KeyboardModifiers none;
        QTest::newRow("Enter") << int(Qt::Key_Return) << none << TFormClaviaParams::kOk;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                      << TFormClaviaParams::kOk;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << none << TFormClaviaParams::kCancel;
        for (const auto &[name, modifier] : {std::pair{"Ctrl", Qt::ControlModifier},
                 std::pair{"Shift", Qt::ShiftModifier}, std::pair{"Alt", Qt::AltModifier}}) {
            QTest::addRow("%s+Enter", name) << int(Qt::Key_Return) << Qt::KeyboardModifiers(modifier) << 0;
            QTest::addRow("%s+Esc", name) << int(Qt::Key_Escape) << Qt::KeyboardModifiers(modifier) << 0;
        }
        QTest::newRow("another key") << int(Qt::Key_Space) << none << 0;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, result);
        bool stayedOpen = false;
        const int ended = runDialog([&] {
            QTest::keyClick(child<QLineEdit>(m_form, "EditExeName"), Qt::Key(key), modifiers);
            stayedOpen = m_form->isVisible();
            if (stayedOpen)
                child<QToolButton>(m_form, "SpeedButtonCancel")->click();
        });
        QCOMPARE(stayedOpen, result == 0);
        QCOMPARE(ended, result == 0 ? TFormClaviaParams::kCancel : result);
    }

    // The setter changes nothing when given what the dialog holds: a typed path stays in the box.
    void setterKeepsAnEqualValue()
    {
        child<QLineEdit>(m_form, "EditExeName")->setText(QStringLiteral("/typed"));
        QCOMPARE(m_form->ExeName(), std::string("/typed"));
        m_form->SetExeName("/typed");
        QCOMPARE(child<QLineEdit>(m_form, "EditExeName")->text(), QStringLiteral("/typed"));
        m_form->SetExeName(kOld);
        QCOMPARE(child<QLineEdit>(m_form, "EditExeName")->text(), QString::fromStdString(kOld));
    }

private:
    // Shows the dialog modally, as the main window does, runs `whileOpen` inside it, and returns how
    // it ended; a dialog still open after that ends with -1.
    int runDialog(const std::function<void()> &whileOpen)
    {
        QTimer::singleShot(0, m_form.get(), [this, whileOpen] {
            whileOpen();
            if (m_form->isVisible())
                m_form->done(-1);
        });
        return m_form->exec();
    }

    const std::string kOld = "/opt/nm/old editor";
    std::unique_ptr<TFormClaviaParams> m_form;
    QStringList m_errors;
    QStringList m_questions;
    QString m_shownAfterBrowse;
};

QTEST_MAIN(TestFormClaviaParams)
#include "TestFormClaviaParams.moc"
