// The notes shown in the main window while another program changes their patch on disk: unedited
// notes follow it, edits over a change are told of and asked about before a save, and no Save writes
// the notes it read over a stamp it never saw.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/io/TextFile.h"
#include "gui/FormMain.h"
#include "gui/widgets/FileListBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using korvel::LineList;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// The patch as another program's stamp leaves it.
const std::string kStamped = patchWithNotes({"own notes", "(c) theirs"});

} // namespace

class TestNotesOnDisk final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpFolder();
        writeBytes(file("a.pch"), patchWithNotes({"own notes"}));
        writeBytes(file("b.pch"), patchWithNotes({"notes of b"}));
        writeBytes(file("stamp.INI"),
            crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Theirs", "Count=1",
                "L0=(c) theirs"}));
        openWindow(m_path);
        clickFile("a.pch");
        QCOMPARE(notesLines(), LineList{"own notes"});
    }

    void cleanup() { tearDown(); }

    // Notes without edits follow a stamp that korvel-stamp makes: they show it at once, unmodified,
    // and a Save then keeps it.
    void uneditedNotesFollowTheDisk()
    {
        stampFromOutside();
        QTRY_COMPARE_WITH_TIMEOUT(notesLines(), (LineList{"own notes", "(c) theirs"}), 20000);
        QVERIFY(!m_form->notes().modified());
        QVERIFY(!m_form->isWindowModified());
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QCOMPARE(readBytes(file("a.pch")), kStamped);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Edits over a stamp made meanwhile stay and the user is told; Save then asks, and each answer
    // does what it says: nothing is written over the stamp unless the user chooses Overwrite.
    void editsOverAChangeAreAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("modified");
        const QString stamped = QString::fromStdString(kStamped);
        QTest::newRow("Cancel") << "Cancel" << stamped << QStringList{"own notes", "my line"} << true;
        QTest::newRow("Reload") << "Reload" << stamped << QStringList{"own notes", "(c) theirs"} << false;
        QTest::newRow("Overwrite") << "Overwrite" << QString::fromStdString(patchWithNotes({"own notes", "my line"}))
                                   << QStringList{"own notes", "my line"} << false;
    }

    void editsOverAChangeAreAskedAbout()
    {
        QFETCH(QString, answer);
        QFETCH(QString, onDisk);
        QFETCH(QStringList, shown);
        QFETCH(bool, modified);
        typeLine("my line");
        stampFromOutside();
        QCOMPARE(takeBox("ChangedUnderEdits", "OK"),
            QStringLiteral("a.pch was changed by another program while you edited its notes. Your edits are kept; "
                           "Save asks before it writes over the change."));
        QCOMPARE(notesLines(), (LineList{"own notes", "my line"}));
        QVERIFY(m_form->notes().holdsUnsavedEdits());

        QCOMPARE(answerSave(answer),
            QStringLiteral("a.pch was changed by another program since its notes were read. Reload shows its notes "
                           "as they are now, and your edits are lost; Overwrite writes your notes over the change."));
        QCOMPARE(QString::fromStdString(readBytes(file("a.pch"))), onDisk);
        QCOMPARE(notesLines(), lines(shown));
        QCOMPARE(m_form->notes().modified(), modified);
        QCOMPARE(m_form->isWindowModified(), modified);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Leaving edited notes for another patch asks to save them; a Save there whose patch changed asks
    // the same question, and Cancel keeps both the stamp and the edits.
    void leavingEditsOverAChangeAsksToo()
    {
        typeLine("my line");
        stampFromOutside();
        takeBox("ChangedUnderEdits", "OK");
        const QStringList asked = answerBoxes([this] { clickFile("b.pch"); }, {"Save", "Cancel"});
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.first(), QStringLiteral("Save the notes of a.pch?"));
        QVERIFY2(asked.last().startsWith("a.pch was changed by another program since"), qPrintable(asked.last()));
        QCOMPARE(readBytes(file("a.pch")), kStamped);
        QCOMPARE(m_form->notes().patch(), file("a.pch").toStdString());
        QCOMPARE(notesLines(), (LineList{"own notes", "my line"}));
    }

    // A program that writes the patch in place leaves its folder as it was: the patch shown is
    // followed all the same, also once the list has scrolled it out of sight.
    void inPlaceChangeIsFollowedOffScreen()
    {
        constexpr int kPatches = 300;
        for (int i = 0; i < kPatches; ++i)
            writeBytes(file(QStringLiteral("z%1.pch").arg(i, 3, 10, QLatin1Char('0'))), patchWithNotes({"other"}));
        const QString last = file(QStringLiteral("z%1.pch").arg(kPatches - 1, 3, 10, QLatin1Char('0')));
        QTRY_COMPARE_WITH_TIMEOUT(fileList()->fileNames().size(), std::size_t{kPatches + 2}, 20000);
        fileList()->scrollToBottom();
        // The rows on screen are watched once the list has settled there; the patch shown stays so.
        const auto watching = [&] {
            for (const QFileSystemWatcher *watcher : m_form->findChildren<QFileSystemWatcher *>()) {
                if (watcher->files().contains(last))
                    return watcher->files().contains(file("a.pch"));
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(watching(), 20000);
        const std::string inPlace = patchWithNotes({"own notes", "written in place"});
        writeBytes(file("a.pch"), inPlace);
        QTRY_COMPARE_WITH_TIMEOUT(notesLines(), (LineList{"own notes", "written in place"}), 20000);
        QVERIFY(!m_form->notes().modified());
    }

private:
    // korvel-stamp stamps a.pch, as a script next to the window would.
    void stampFromOutside()
    {
        const testsupport::RunResult result = testsupport::run(testsupport::stampBinary(),
            {QStringLiteral("stamp"), QStringLiteral("--config"), file("stamp.INI"), QStringLiteral("--no-journal"),
                file("a.pch")});
        QVERIFY2(result.exitCode == 0, result.err.c_str());
        QCOMPARE(readBytes(file("a.pch")), kStamped);
    }

    // Types a line at the end of the notes box, as the user does.
    void typeLine(const QString &text)
    {
        notesBox()->setFocus();
        notesBox()->moveCursor(QTextCursor::End);
        QTest::keyClick(notesBox(), Qt::Key_Return);
        QTest::keyClicks(notesBox(), text);
        QVERIFY(m_form->notes().holdsUnsavedEdits());
    }

    // Clicks Save, answers the question about the change with the button of that text and returns
    // the question.
    QString answerSave(const QString &button)
    {
        const QStringList asked =
            answerBoxes([this] { QTest::mouseClick(saveButton(), Qt::LeftButton); }, {button}, "ChangedOnDiskQuestion");
        return asked.value(0);
    }

    // Does `trigger` and answers the modal boxes that come up one after the other, each with the next
    // button caption, once each; returns their texts. With `expected`, each box must be of that name.
    QStringList answerBoxes(
        const std::function<void()> &trigger, const QStringList &buttons, const QString &expected = {})
    {
        QStringList texts;
        QMessageBox *last = nullptr;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == last || texts.size() == buttons.size())
                return;
            last = box;
            texts << box->text();
            if (!expected.isEmpty() && box->objectName() != expected)
                texts.last() = QStringLiteral("(%1: %2)").arg(box->objectName(), box->text());
            testsupport::clickButton(box, buttons.at(texts.size() - 1));
        });
        poll.start();
        trigger();
        [&] { QTRY_COMPARE_WITH_TIMEOUT(texts.size(), buttons.size(), 20000); }();
        return texts;
    }

    // Waits for the visible message box of that name, clicks the button of that caption (without its
    // "&") and returns the box's text.
    QString takeBox(const QString &objectName, const QString &button)
    {
        QMessageBox *box = nullptr;
        const auto visibleBox = [&] {
            box = nullptr;
            for (QMessageBox *candidate : m_form->findChildren<QMessageBox *>(objectName)) {
                if (candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(visibleBox(), 20000); }();
        if (!box)
            return QStringLiteral("(no %1 shown)").arg(objectName);
        const QString text = box->text();
        testsupport::clickButton(box, button);
        return text;
    }

    static LineList lines(const QStringList &texts)
    {
        LineList result;
        for (const QString &text : texts)
            result.push_back(text.toStdString());
        return result;
    }
};

QTEST_MAIN(TestNotesOnDisk)
#include "TestNotesOnDisk.moc"
