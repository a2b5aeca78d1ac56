// The file list's stamp marks in the main window: what each patch shows, how the marks follow saves,
// stamps, batches, the disk and the current message, "Only patches without the stamp", and the
// question before a patch is stamped a second time.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/files/WriteAccess.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/PatchMark.h"
#include "gui/FormMain.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileListModel.h"
#include "gui/widgets/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unistd.h>

using korvel::LineList;
using korvel::PatchMark;
using testsupport::child;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const LineList kStamp{"\xA9 2026 me", "", "all rights"};

std::string stampedPatch(const std::string &own)
{
    return patchWithNotes({own, "\xA9 2026 me", ".", "all rights"});
}

using State = PatchMark::State;
using korvel::WriteAccess;

} // namespace

class TestStampMarks final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpFolder();
        QVERIFY(QDir(m_path).mkdir("bank"));
        writeBytes(bank("held.pch"), stampedPatch("own held"));
        writeBytes(bank("plain.pch"), patchWithNotes({"own plain"}));
        writeBytes(bank("none.pch"), crlf({"[Header]", "[/Header]"}));
        // A regular file whose every read fails, for root too.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), bank("unreadable.pch")));
        openWindow();
        m_form->setCurrentMessage("Mine", kStamp);
        m_form->SetPatchRoot(bank().toStdString());
    }

    void cleanup() { tearDown(); }

    // Each patch shows whether its Notes hold the current message, with a tooltip that says so.
    void marksSayWhatEachPatchHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("tip");
        QTest::newRow("held") << "held.pch" << int(State::Held) << "Holds the stamp 'Mine'";
        QTest::newRow("not held") << "plain.pch" << int(State::NotHeld) << "Lacks the stamp 'Mine'";
        QTest::newRow("no notes") << "none.pch" << int(State::NotHeld) << "Lacks the stamp 'Mine'";
        QTest::newRow("unreadable") << "unreadable.pch" << int(State::Unreadable) << "Cannot be read: ";
    }

    void marksSayWhatEachPatchHolds()
    {
        QFETCH(QString, name);
        QFETCH(int, state);
        QFETCH(QString, tip);
        QTRY_COMPARE(mark(name), state);
        QVERIFY2(rowData(name, Qt::ToolTipRole).toString().startsWith(tip),
            qPrintable(rowData(name, Qt::ToolTipRole).toString()));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A patch that cannot be saved shows a padlock at its row's right end, with a tooltip (and an
    // accessible description) that says why, its name ending short of it; the sign stands out from a
    // light and a dark palette's background at 8 and at 14 points. It follows the patch's
    // permissions, which leave its identity as it was.
    void readOnlyPatchIsMarked_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("points");
        for (const bool dark : {false, true}) {
            for (const int points : {8, 14})
                QTest::addRow("%s, %d points", dark ? "dark" : "light", points) << dark << points;
        }
    }

    void readOnlyPatchIsMarked()
    {
        QFETCH(bool, dark);
        QFETCH(int, points);
        korvel::FileListBox *list = fileList();
        if (dark)
            list->setPalette(testsupport::darkPalette());
        QFont font = list->font();
        font.setPointSize(points);
        list->setFont(font);
        QTRY_COMPARE(mark("plain.pch"), int(State::NotHeld));
        QCOMPARE(access("plain.pch"), int(WriteAccess::Allowed));
        QVERIFY(list->readOnlyRectOf("plain.pch").isEmpty());
        const int writableName = list->nameRectOf("plain.pch").right();

        QVERIFY(QFile::setPermissions(bank("plain.pch"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QTRY_COMPARE(access("plain.pch"), int(WriteAccess::FileReadOnly));
        const QString tip = rowData("plain.pch", Qt::ToolTipRole).toString();
        QCOMPARE(tip, QStringLiteral("Lacks the stamp 'Mine'\nCannot be saved: it is read-only"));
        QCOMPARE(rowData("plain.pch", Qt::AccessibleDescriptionRole).toString(), tip);
        QCOMPARE(access("held.pch"), int(WriteAccess::Allowed));
        QVERIFY(list->readOnlyRectOf("held.pch").isEmpty());
        const QRect sign = list->readOnlyRectOf("plain.pch");
        QVERIFY(list->viewport()->rect().contains(sign));
        QVERIFY(sign.height() >= list->fontMetrics().height() - 2);
        QVERIFY(list->nameRectOf("plain.pch").right() < sign.left());
        QVERIFY(list->nameRectOf("plain.pch").right() < writableName);
        const QImage image = list->viewport()->grab().toImage();
        const QColor base = list->palette().color(QPalette::Base);
        float contrast = 0;
        for (int y = sign.top(); y <= sign.bottom(); ++y) {
            for (int x = sign.left(); x <= sign.right(); ++x)
                contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightnessF() - base.lightnessF()));
        }
        QVERIFY2(contrast >= 0.5, qPrintable(QString::number(contrast)));

        QVERIFY(QFile::setPermissions(bank("plain.pch"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QTRY_COMPARE(access("plain.pch"), int(WriteAccess::Allowed));
        QVERIFY(list->readOnlyRectOf("plain.pch").isEmpty());
        QCOMPARE(rowData("plain.pch", Qt::ToolTipRole).toString(), QStringLiteral("Lacks the stamp 'Mine'"));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A folder that does not allow writing (for root, one on a read-only file system) marks its
    // patches so; a save of one says why, writes nothing and keeps the edits.
    void readOnlyFolderIsMarkedAndSaveSaysWhy()
    {
        const QString folder = m_path + "/locked";
        QVERIFY(QDir(m_path).mkdir("locked"));
        const QString patch = folder + "/a.pch";
        writeBytes(patch, patchWithNotes({"own a"}));
        if (!testsupport::makeReadOnly(folder))
            QSKIP("this machine cannot make a folder read-only for this process");
        const auto undo = qScopeGuard([&] { testsupport::undoReadOnly(folder); });
        const bool root = ::geteuid() == 0;
        m_form->SetPatchRoot(folder.toStdString());
        QTRY_COMPARE(access("a.pch"), int(root ? WriteAccess::ReadOnlyFileSystem : WriteAccess::FolderReadOnly));
        const QString reason = root ? QStringLiteral("it is on a read-only file system")
                                    : QStringLiteral("its folder does not allow writing");
        QVERIFY2(rowData("a.pch", Qt::ToolTipRole).toString().endsWith("Cannot be saved: " + reason),
            qPrintable(rowData("a.pch", Qt::ToolTipRole).toString()));
        QVERIFY(!fileList()->readOnlyRectOf("a.pch").isEmpty());

        clickFile("a.pch");
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(m_folder->errors(),
            QStringList{"Cannot save the notes of " + patch + ": "
                + (root ? QStringLiteral("it is on a read-only file system, where nothing can be saved")
                        : QStringLiteral("its folder does not allow writing (File access denied). Give the folder "
                                         "write permission, then save again"))});
        QCOMPARE(readBytes(patch), patchWithNotes({"own a"}));
        QCOMPARE(korvel::editorLines(*notesBox()).back(), kStamp.back());
    }

    // A patch held with an earlier year shows it, dimmed with that year.
    void earlierYearIsMarkedWithTheYear()
    {
        if (!korvel::MessageTemplate({"{year}"}).hasFields())
            QSKIP("messages do not know fields yet: their lines are matched exactly");
        writeBytes(bank("old.pch"), patchWithNotes({"\xA9 2025 me"}));
        m_form->setCurrentMessage("Years", {"\xA9 {year} me"});
        QTRY_COMPARE(mark("old.pch"), int(State::EarlierYear));
        QCOMPARE(rowData("old.pch", korvel::FileListModel::kMarkDetailRole).toString(), QStringLiteral("2025"));
        QVERIFY(rowData("old.pch", Qt::ToolTipRole).toString().contains(QStringLiteral("earlier year (2025)")));
    }

    // Stamping the notes box and saving marks the patch; so does a batch over several patches.
    void marksFollowAStampAndASave()
    {
        QTRY_COMPARE(mark("plain.pch"), int(State::NotHeld));
        clickFile("plain.pch");
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QCOMPARE(mark("plain.pch"), int(State::NotHeld)); // stamped in the box, not yet saved
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(readBytes(bank("plain.pch")), stampedPatch("own plain"));
        QTRY_COMPARE(mark("plain.pch"), int(State::Held));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    void marksFollowABatch()
    {
        writeBytes(bank("second.pch"), patchWithNotes({"own second"}));
        QTRY_COMPARE(mark("second.pch"), int(State::NotHeld));
        clickFile("plain.pch");
        clickFile("second.pch", Qt::ControlModifier);
        QCOMPARE(answerBox("Stamp"), QStringLiteral("Stamp 2 patches with 'Mine'?"));
        QTRY_VERIFY(m_form->findChild<QMessageBox *>("StampSummary"));
        m_form->findChild<QMessageBox *>("StampSummary")->accept();
        QTRY_COMPARE(mark("plain.pch"), int(State::Held));
        QTRY_COMPARE(mark("second.pch"), int(State::Held));
    }

    // Another program stamps a patch (through a new file, or in place) or takes the stamp away.
    void marksFollowTheDisk()
    {
        QTRY_COMPARE(mark("plain.pch"), int(State::NotHeld));
        const QString temporary = bank(".new");
        writeBytes(temporary, stampedPatch("own plain"));
        QVERIFY(
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(bank("plain.pch")).constData()) == 0);
        QTRY_COMPARE(mark("plain.pch"), int(State::Held));
        // In place: the folder stays as it was, the patch on screen is watched.
        writeBytes(bank("held.pch"), patchWithNotes({"taken away"}));
        QTRY_COMPARE(mark("held.pch"), int(State::NotHeld));
        // A new patch gets its mark.
        writeBytes(bank("added.pch"), stampedPatch("own added"));
        QTRY_COMPARE(mark("added.pch"), int(State::Held));
    }

    // Another current message marks every patch for that message.
    void marksFollowTheCurrentMessage()
    {
        QTRY_COMPARE(mark("held.pch"), int(State::Held));
        m_form->setCurrentMessage("Plain", {"own plain"});
        QTRY_COMPARE(mark("plain.pch"), int(State::Held));
        QTRY_COMPARE(mark("held.pch"), int(State::NotHeld));
        QVERIFY(rowData("plain.pch", Qt::ToolTipRole).toString().contains(QStringLiteral("'Plain'")));
    }

    // "Only patches without the stamp" lists the patches that lack it (and those that cannot be read);
    // a patch selected stays until the selection moves on; off, every patch is back.
    void toggleShowsOnlyPatchesWithoutTheStamp()
    {
        QTRY_COMPARE(mark("held.pch"), int(State::Held));
        QTRY_COMPARE(mark("unreadable.pch"), int(State::Unreadable));
        auto *toggle = child<QToolButton>(m_form, "ButtonOnlyUnstamped");
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Only patches without the stamp"));
        toggle->click();
        QCOMPARE(listed(), (QStringList{"none.pch", "plain.pch", "unreadable.pch"}));
        toggle->click();
        QCOMPARE(listed(), (QStringList{"held.pch", "none.pch", "plain.pch", "unreadable.pch"}));

        // Stamped and saved while listed: it stays while chosen, and goes once another is chosen.
        toggle->click();
        clickFile("plain.pch");
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QTRY_COMPARE(mark("plain.pch"), int(State::Held));
        QTest::qWait(300);
        QCOMPARE(listed(), (QStringList{"none.pch", "plain.pch", "unreadable.pch"}));
        clickFile("none.pch");
        writeBytes(bank("later.pch"), patchWithNotes({"own later"}));
        QTRY_COMPARE(listed(), (QStringList{"later.pch", "none.pch", "unreadable.pch"}));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Stamping the notes box of a patch that holds the message asks first; Cancel leaves the notes as
    // they are, "Stamp again" stamps. A patch that lacks it is stamped at once.
    void secondStampAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Stamp again") << "Stamp again";
    }

    void secondStampAsksFirst()
    {
        QFETCH(QString, answer);
        clickFile("held.pch");
        const QString question = answerBox(answer);
        QCOMPARE(question, QStringLiteral("held.pch already holds 'Mine'. Stamp it again?"));
        LineList expected{"own held", "\xA9 2026 me", ".", "all rights"};
        if (answer == "Stamp again")
            expected.insert(expected.end(), kStamp.begin(), kStamp.end());
        QCOMPARE(notesLines(), expected);
        QCOMPARE(m_form->notes().modified(), answer == "Stamp again");

        // Typed into the box, the message counts as held too, before any save.
        clickFile("plain.pch", Qt::NoModifier, answer == "Stamp again");
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QCOMPARE(notesLines(), (LineList{"own plain", "\xA9 2026 me", "", "all rights"}));
        QCOMPARE(answerBox("Cancel"), QStringLiteral("plain.pch already holds 'Mine'. Stamp it again?"));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A patch that holds the message with an earlier year is offered the year's update as well.
    void secondStampOffersTheYearUpdate()
    {
        if (!korvel::MessageTemplate({"{year}"}).hasFields())
            QSKIP("messages do not know fields yet: their lines are matched exactly");
        writeBytes(bank("old.pch"), patchWithNotes({"own", "\xA9 2025 me"}));
        m_form->setCurrentMessage("Years", {"\xA9 {year} me"});
        // The list takes in the new patch when it sees the folder change.
        QTRY_VERIFY(listed().contains("old.pch"));
        clickFile("old.pch");
        QCOMPARE(answerBox("Update the year"), QStringLiteral("old.pch already holds 'Years' (2025). Stamp it again?"));
        const std::string thisYear = std::to_string(QDate::currentDate().year());
        QCOMPARE(notesLines(), (LineList{"own", "\xA9 2025-" + thisYear + " me"}));
        QVERIFY(m_form->notes().modified());
    }

private:
    QString bank(const QString &file = {}) const { return m_path + "/bank" + (file.isEmpty() ? "" : "/" + file); }

    // A patch's mark; -1 when it is not listed or has none yet.
    int mark(const QString &name) const
    {
        const QVariant value = rowData(name, korvel::FileListModel::kMarkRole);
        return value.isValid() ? value.toInt() : -1;
    }

    // Whether a patch's mark says it can be saved (WriteAccess); -1 when it is not listed or has
    // none yet.
    int access(const QString &name) const
    {
        const QVariant value = rowData(name, korvel::FileListModel::kAccessRole);
        return value.isValid() ? value.toInt() : -1;
    }

    // Clicks a patch; a question about unsaved notes is answered with Discard when asked for.
    void clickFile(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool discard = false)
    {
        if (discard)
            korvel::setSaveAnswererForTesting([](const QString &) { return korvel::SaveAnswer::Discard; });
        QVERIFY2(testsupport::clickFileItem(fileList(), name.toStdString(), modifiers), qPrintable(name));
        korvel::setSaveAnswererForTesting({});
    }

    // Clicks "Stamp patch" and answers the message box that comes with the button of that text;
    // returns the box's text.
    QString answerBox(const QString &button)
    {
        return testsupport::answerMessageBox(
            [this] { QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton); },
            [&](QMessageBox *box) { testsupport::clickButton(box, button); });
    }
};

QTEST_MAIN(TestStampMarks)
#include "TestStampMarks.moc"
