// "Stamp patch" with several patches selected in the main window, and "Stamp folder tree…" on the
// browsed folder and its subfolders: one question, the run on a thread of its own behind a progress
// window that can cancel, and a summary; each patch ends complete, old or new, and stamped once.

#include "InProcessStamp.h"
#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/io/TextFile.h"
#include "core/journal/JournalLock.h"
#include "gui/BatchUndo.h"
#include "gui/FormMain.h"
#include "gui/StampProgressDialog.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FilterComboBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::child;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const korvel::LineList kStamp{"\xA9 2026 me", "", "all rights"};

// A patch's notes after one stamp, as the file holds them (an empty line stored as ".").
std::string stampedPatch(const std::string &own)
{
    return patchWithNotes({own, "\xA9 2026 me", ".", "all rights"});
}

} // namespace

class TestStampSelected final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpFolder();
        QVERIFY(QDir(m_path).mkdir("bank"));
    }

    // Closing the window waits for a run still going; only then may the writer's seam go.
    void cleanup() { tearDown(); }

    // With several patches selected "Stamp patch" is offered (and "Save patch" is not); the notes
    // box stays empty and cannot be edited.
    void severalSelectedOfferStampOnly()
    {
        makePatches(3);
        openBank();
        QVERIFY(!stampButton()->isEnabled());
        selectAll();
        QVERIFY(stampButton()->isEnabled());
        QVERIFY(!child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
        QVERIFY(child<QPlainTextEdit>(m_form, "MemoNotes")->isReadOnly());
        QCOMPARE(m_form->notes().stampTargets().size(), std::size_t{3});
        // One patch again: the notes box's own stamping, as before.
        QVERIFY(testsupport::clickFileItem(fileList(), "p00.pch"));
        QVERIFY(stampButton()->isEnabled());
        QVERIFY(child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
    }

    // One question that counts the patches and those already stamped; Stamp stamps the others once,
    // lists of patches in the selection are left out, and the summary tells the outcome.
    void stampsTheSelectedPatchesOnce()
    {
        makePatches(5);
        writeBytes(bank("p02.pch"), stampedPatch("own 2"));
        writeBytes(bank("list.pchlist"), crlf({"p00.pch"}));
        openBank();
        // All files listed, the list of patches too.
        child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(1);
        emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(1);
        QCOMPARE(fileList()->fileNames().size(), std::size_t{6});
        selectAll();

        QCOMPARE(answerQuestion("Stamp"),
            QStringLiteral("Stamp 4 of 5 patches with 'Mine'? 1 is already stamped and will be skipped."));
        QCOMPARE(waitForSummary(), QStringLiteral("Stamped 4 patches, 1 already stamped."));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(readBytes(bank(name(i))), stampedPatch("own " + std::to_string(i)));
        QCOMPARE(readBytes(bank("list.pchlist")), crlf({"p00.pch"}));
        QCOMPARE(testsupport::temporaryFiles(bank()), QStringList{});
        QVERIFY(!stamping());
        QCOMPARE(m_folder->errors(), QStringList());

        // Asked again, there is nothing left to stamp.
        QCOMPARE(answerInformation(),
            QStringLiteral("All 5 patches selected are already stamped with 'Mine': nothing to stamp."));
    }

    // "Undo" in the summary gives every patch its old bytes; "Undo last batch…" asks, naming the
    // batch, and does the same later; once undone, nothing is left to undo.
    void undoesABatch()
    {
        makePatches(3);
        writeBytes(bank("p01.pch"), crlf({"[Notes]", "own", "", "[/Notes]"})); // its empty line becomes "."
        const auto before = bankFiles();
        openBank();
        selectAll();
        answerQuestion("Stamp");
        QCOMPARE(takeBox("StampSummary", "Undo"), QStringLiteral("Stamped 3 patches."));
        QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 3 patches."));
        QVERIFY(bankFiles() == before);

        // Esc closes the summary as OK does: the batch stays.
        selectAll();
        answerQuestion("Stamp");
        QMessageBox *summary = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (summary = m_form->findChild<QMessageBox *>("StampSummary")) && summary->isVisible(), 30000);
        QCOMPARE(summary->text(), QStringLiteral("Stamped 3 patches."));
        const QPointer<QMessageBox> closing(summary);
        QTest::keyClick(summary, Qt::Key_Escape);
        QTRY_VERIFY(!closing || !closing->isVisible());
        QVERIFY(bankFiles() != before);
        const auto undoLast = [this] { batchAction("ActionUndoLastBatch")->trigger(); };
        const QString question = answerQuestion("Undo", undoLast);
        QVERIFY2(
            question.contains(QRegularExpression(
                "^Undo the batch of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d that stamped 3 patches with 'Mine'\\?")),
            qPrintable(question));
        QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 3 patches."));
        QVERIFY(bankFiles() == before);
        QCOMPARE(answerInformation(undoLast), QStringLiteral("There is no batch to undo."));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A single stamp and save is journaled as a batch is: "Undo last batch…" names it, gives the
    // patch back its bytes and shows them; then nothing is left to undo.
    void undoesASingleSave()
    {
        makePatches(2);
        const auto before = bankFiles();
        openBank();
        QVERIFY(testsupport::clickFileItem(fileList(), "p00.pch"));
        QTest::mouseClick(stampButton(), Qt::LeftButton);
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QCOMPARE(readBytes(bank("p00.pch")), stampedPatch("own 0"));
        const auto undoLast = [this] { batchAction("ActionUndoLastBatch")->trigger(); };
        const QString question = answerQuestion("Undo", undoLast);
        QVERIFY2(question.contains(QRegularExpression(
                     "^Undo the save of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d that changed 1 patch\\?")),
            qPrintable(question));
        QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 1 patch."));
        QVERIFY(bankFiles() == before);
        QCOMPARE(m_form->notes().lines(), korvel::LineList{"own 0"});
        QCOMPARE(answerInformation(undoLast), QStringLiteral("There is no batch to undo."));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // An undo tells what it left as it is and why, and one that cannot start (the run still going, as
    // its journal's lock says) says so and changes nothing: neither is told as "Restored".
    void undoTellsWhatFailed()
    {
        const QString journal = stampedBankJournal(3);
        const auto stamped = bankFiles();
        QVERIFY(!journal.isEmpty());
        const auto undoLast = [this] { batchAction("ActionUndoLastBatch")->trigger(); };

        const int alive = ::open(journal.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(alive >= 0);
        QVERIFY(korvel::JournalLock::take(alive, korvel::JournalLock::Byte::Alive, false, journal.toStdString()));
        answerQuestion("Undo", undoLast);
        const QString refused = takeBox("UndoSummary", "OK");
        ::close(alive);
        QCOMPARE(refused, QStringLiteral("The batch could not be undone; no patch was changed."));
        QVERIFY(m_boxWarning);
        QVERIFY2(m_boxDetails.contains(QRegularExpression("^The run \\S+ is still going; undo it once it has ended$")),
            qPrintable(m_boxDetails));
        QVERIFY(bankFiles() == stamped);

        writeBytes(bank(name(1)), patchWithNotes({"changed since"}));
        answerQuestion("Undo", undoLast);
        QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 2 patches, 1 left as they are."));
        QVERIFY(m_boxWarning);
        QCOMPARE(m_boxDetails, bank(name(1)) + ": changed since the run; left as it is");
        QCOMPARE(readBytes(bank(name(0))), patchWithNotes({"own 0"}));
        QCOMPARE(readBytes(bank(name(1))), patchWithNotes({"changed since"}));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Journals of another user are left alone, as korvel-stamp leaves them, and "Undo last batch…"
    // names them instead of passing over them without a word.
    void otherUsersJournalsAreNamed()
    {
        if (::geteuid() != 0)
            QSKIP("giving a journal another owner takes root");
        const QString own = stampedBankJournal(2);
        QVERIFY(!own.isEmpty());
        // A later run's journal, of another user's: the last batch is still the user's own.
        const QString foreign = QFileInfo(own).absolutePath() + "/29990101-000000.000000000-1.journal";
        QVERIFY(QFile::copy(own, foreign));
        QVERIFY(::chown(foreign.toLocal8Bit().constData(), 4242, 4242) == 0);
        const auto undoLast = [this] { batchAction("ActionUndoLastBatch")->trigger(); };
        const QString notOurs = "The journal " + foreign + " belongs to 4242, not to root; it was left alone";
        QString details;
        const QString question = answerBox("Cancel", undoLast, &details);
        QVERIFY2(question.startsWith("Undo the batch of "), qPrintable(question));
        QCOMPARE(details, notOurs);

        QVERIFY(::chown(own.toLocal8Bit().constData(), 4242, 4242) == 0);
        QCOMPARE(answerBox("OK", undoLast, &details), QStringLiteral("There is no batch to undo."));
        QCOMPARE(details, "The journal " + own + " belongs to 4242, not to root; it was left alone\n" + notOurs);
        // Lines of their full length, and the box, wider than the window, still on the screen.
        QVERIFY(m_boxOnScreen);
        QCOMPARE(readBytes(bank(name(0))), stampedPatch("own 0"));
    }

    // After "Undo last batch…" the notes shown are those the undo gave back: unedited notes show them
    // at once, unmodified, and a Save writes no stamp back; over edits the user is told, and Save asks
    // before it writes.
    void undoReloadsTheShownPatch()
    {
        makePatches(3);
        openBank();
        const auto undoLast = [this] { batchAction("ActionUndoLastBatch")->trigger(); };
        const korvel::LineList stamped{"\xA9 2026 me", ".", "all rights"};
        for (const bool edited : {false, true}) {
            selectAll();
            answerQuestion("Stamp");
            QCOMPARE(takeBox("StampSummary", "OK"), QStringLiteral("Stamped 3 patches."));
            const QString shown = name(edited ? 1 : 0);
            const std::string own = "own " + std::string(edited ? "1" : "0");
            QVERIFY(testsupport::clickFileItem(fileList(), shown.toStdString()));
            korvel::LineList held{own};
            held.insert(held.end(), stamped.begin(), stamped.end());
            QCOMPARE(m_form->notes().lines(), held);
            if (edited) {
                notesBox()->moveCursor(QTextCursor::End);
                QTest::keyClicks(notesBox(), QStringLiteral(" more"));
                QVERIFY(m_form->notes().holdsUnsavedEdits());
            }
            answerQuestion("Undo", undoLast);
            QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 3 patches."));
            QCOMPARE(readBytes(bank(shown)), patchWithNotes({own}));
            if (!edited) {
                QCOMPARE(m_form->notes().lines(), korvel::LineList{own});
                QCOMPARE(notesLines(), korvel::LineList{own});
                QVERIFY(!m_form->isWindowModified());
                QTest::mouseClick(saveButton(), Qt::LeftButton);
            } else {
                QVERIFY2(takeBox("ChangedUnderEdits", "OK").startsWith(shown + " was changed by another program"),
                    "the user is told of the undo under the edits");
                QVERIFY(m_form->notes().holdsUnsavedEdits());
                const QString asked =
                    answerQuestion("Cancel", [this] { QTest::mouseClick(saveButton(), Qt::LeftButton); });
                QVERIFY2(asked.startsWith(shown + " was changed by another program since"), qPrintable(asked));
                QVERIFY(m_form->notes().holdsUnsavedEdits());
            }
            QCOMPARE(readBytes(bank(shown)), patchWithNotes({own}));
        }
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // "Keep modification times" is off by default, kept in the configuration file, and keeps each
    // stamped patch's time to the nanosecond.
    void keepsModificationTimes()
    {
        makePatches(2);
        const struct timespec times[2] = {{1'300'000'000, 0}, {1'300'000'000, 424'242'424}};
        for (int i = 0; i < 2; ++i)
            QVERIFY(::utimensat(AT_FDCWD, bank(name(i)).toLocal8Bit().constData(), times, 0) == 0);
        openBank();
        QVERIFY(!m_form->batchUndo()->keepTimes());
        batchAction("ActionKeepTimes")->trigger();
        QVERIFY(m_form->batchUndo()->keepTimes());
        QVERIFY(readBytes(m_path + "/config/korvel.INI").find("KeepTimes=1\r\n") != std::string::npos);
        selectAll();
        answerQuestion("Stamp");
        QCOMPARE(takeBox("StampSummary", "OK"), QStringLiteral("Stamped 2 patches."));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(readBytes(bank(name(i))), stampedPatch("own " + std::to_string(i)));
            struct stat st;
            QVERIFY(::stat(bank(name(i)).toLocal8Bit().constData(), &st) == 0);
            QCOMPARE(st.st_mtim.tv_sec, time_t(1'300'000'000));
            QCOMPARE(st.st_mtim.tv_nsec, 424'242'424L);
        }
        // A new window reads the setting back.
        m_form.reset();
        openBank();
        QVERIFY(m_form->batchUndo()->keepTimes());
    }

    // Cancel on the question, and a message of no lines, write nothing.
    void nothingIsWrittenWithoutAStamp_data()
    {
        QTest::addColumn<bool>("noLines");
        QTest::newRow("Cancel on the question") << false;
        QTest::newRow("a message of no lines") << true;
    }

    void nothingIsWrittenWithoutAStamp()
    {
        QFETCH(bool, noLines);
        makePatches(3);
        openBank();
        selectAll();
        const auto before = bankFiles();
        if (noLines) {
            m_form->setCurrentMessage("Mine", {});
            QCOMPARE(answerInformation(),
                QStringLiteral("The message 'Mine' has no lines: nothing to stamp. Open Messages to write them?"));
        } else {
            QCOMPARE(answerQuestion("Cancel"), QStringLiteral("Stamp 3 patches with 'Mine'?"));
        }
        QVERIFY(!stamping());
        QVERIFY(!m_form->findChild<korvel::StampProgressDialog *>());
        QCOMPARE(bankFiles(), before);
    }

    // A message with fields: each patch gets its own name and this year. Patches stamped with an
    // earlier year are counted in the question, which offers to update their year; the update
    // rewrites only the year text, and leaving them keeps them byte for byte.
    void batchFillsFieldsAndOffersTheYearUpdate_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("summary");
        QTest::newRow("update") << "Update their year"
                                << "Stamped 2 patches, updated the year of 1 patch, 1 already stamped.";
        QTest::newRow("leave") << "Leave them as they are"
                               << "Stamped 2 patches, 2 already stamped (1 with an earlier year).";
    }

    void batchFillsFieldsAndOffersTheYearUpdate()
    {
        QFETCH(QString, answer);
        QFETCH(QString, summary);
        const std::string year = std::to_string(QDate::currentDate().year());
        makePatches(4);
        const std::string old = crlf({"[Header]", "[/Header]", "[Notes]", "own 0", "\xA9 2003 me: p00", "[/Notes]",
            "[ModuleDump]", "1 2 3", "[/ModuleDump]"});
        writeBytes(bank("p00.pch"), old);
        const std::string current = patchWithNotes({"own 1", "\xA9 " + year + " me: p01"});
        writeBytes(bank("p01.pch"), current);
        openBank();
        m_form->setCurrentMessage("Years", {"\xA9 {year} me: {patch}"});
        selectAll();

        QCOMPARE(answerQuestion(answer),
            QStringLiteral("Stamp 2 of 4 patches with 'Years'? 1 is already stamped and will be skipped. 1 is stamped "
                           "with an earlier year."));
        QCOMPARE(waitForSummary(), summary);
        const std::string updated = crlf({"[Header]", "[/Header]", "[Notes]", "own 0", "\xA9 2003-" + year + " me: p00",
            "[/Notes]", "[ModuleDump]", "1 2 3", "[/ModuleDump]"});
        QCOMPARE(readBytes(bank("p00.pch")), answer == "Leave them as they are" ? old : updated);
        QCOMPARE(readBytes(bank("p01.pch")), current);
        for (int i : {2, 3}) {
            const std::string own = "own " + std::to_string(i);
            QCOMPARE(readBytes(bank(name(i))), patchWithNotes({own, "\xA9 " + year + " me: p0" + std::to_string(i)}));
        }
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // With every patch stamped and some with an earlier year, the question offers only the update.
    void allStampedOffersOnlyTheYearUpdate()
    {
        makePatches(2);
        writeBytes(bank("p00.pch"), patchWithNotes({"\xA9 2003 me"}));
        writeBytes(bank("p01.pch"), patchWithNotes({"\xA9 2010-2011 me"}));
        openBank();
        m_form->setCurrentMessage("Years", {"\xA9 {year} me"});
        selectAll();
        const QString question = answerQuestion("Update their year");
        QCOMPARE(question,
            QStringLiteral(
                "All 2 patches selected are already stamped with 'Years'. 2 are stamped with an earlier year."));
        QCOMPARE(waitForSummary(), QStringLiteral("Updated the year of 2 patches."));
        const std::string year = std::to_string(QDate::currentDate().year());
        QCOMPARE(readBytes(bank("p00.pch")), patchWithNotes({"\xA9 2003-" + year + " me"}));
        QCOMPARE(readBytes(bank("p01.pch")), patchWithNotes({"\xA9 2010-" + year + " me"}));
    }

    // Cancel in the progress window while the writer is slow: the run stops taking patches, the
    // window ignores other commands meanwhile (it cannot be closed), and every patch ends complete,
    // old or new, as many stamped as the summary says.
    void cancelMidwayLeavesEachPatchWhole()
    {
        constexpr int kPatches = 60;
        makePatches(kPatches);
        openBank();
        selectAll();
        korvel::TextWriter::setWriteFunctionForTesting([](int fd, const void *data, std::size_t size) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            return ::write(fd, data, size);
        });
        QCOMPARE(answerQuestion("Stamp"), QStringLiteral("Stamp 60 patches with 'Mine'?"));
        QVERIFY(stamping());
        auto *progress = m_form->findChild<korvel::StampProgressDialog *>();
        QVERIFY(progress);
        QTRY_VERIFY(progress->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), progress);
        QVERIFY(!m_form->close());
        QVERIFY(m_form->isVisible());

        // Some patches on the way, then Cancel.
        QTRY_VERIFY(child<QLabel>(progress, "LabelStatus")->text().startsWith("Reading patch"));
        QTest::mouseClick(child<QPushButton>(progress, "ButtonCancel"), Qt::LeftButton);
        QCOMPARE(child<QLabel>(progress, "LabelStatus")->text(), QStringLiteral("Stopping after the patch at hand…"));
        const QString summary = waitForSummary();
        QVERIFY2(summary.startsWith("Stopped: stamped "), qPrintable(summary));

        int stamped = 0;
        for (int i = 0; i < kPatches; ++i) {
            const std::string bytes = readBytes(bank(name(i)));
            const std::string own = "own " + std::to_string(i);
            QVERIFY2(bytes == patchWithNotes({own}) || bytes == stampedPatch(own), qPrintable(name(i)));
            stamped += bytes == stampedPatch(own);
        }
        QVERIFY(stamped < kPatches);
        QCOMPARE(summary,
            QStringLiteral("Stopped: stamped %1 patch%2, %3 not stamped.")
                .arg(stamped)
                .arg(stamped == 1 ? "" : "es")
                .arg(kPatches - stamped));
        QCOMPARE(testsupport::temporaryFiles(bank()), QStringList{});
        QVERIFY(!stamping());
        QVERIFY(m_form->close());
    }

    // Patches that fail are listed with their reasons; the others are stamped.
    void summaryListsFailures()
    {
        makePatches(4);
        openBank();
        selectAll();
        // After the selection: one patch made read-only, one gone.
        QVERIFY(QFile::setPermissions(bank("p01.pch"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::remove(bank("p03.pch")));
        QCOMPARE(answerQuestion("Stamp"), QStringLiteral("Stamp 4 patches with 'Mine'?"));
        QCOMPARE(waitForSummary(), QStringLiteral("Stamped 2 patches, 2 failed:"));
        QCOMPARE(
            m_summaryDetails, QStringLiteral("p01.pch: it is read-only (File access denied)\np03.pch: File not found"));
        QVERIFY(m_summaryWarning);
        QCOMPARE(readBytes(bank("p00.pch")), stampedPatch("own 0"));
        QCOMPARE(readBytes(bank("p01.pch")), patchWithNotes({"own 1"}));
        QCOMPARE(readBytes(bank("p02.pch")), stampedPatch("own 2"));
        QVERIFY(!QFile::exists(bank("p03.pch")));
    }

    // A file named as a patch that is none by its content is told apart in the question and not
    // counted among those stamped; the run names it and leaves it as it is. Asked again, only it and
    // the stamped patches are left: nothing to do.
    void questionTellsFilesThatAreNoPatches()
    {
        makePatches(4);
        writeBytes(bank("p02.pch"), stampedPatch("own 2"));
        const std::string binary("\x01\x02[Header]\r\n\x00\xff", 14);
        writeBytes(bank("binary.pch"), binary);
        openBank();
        selectAll();
        QCOMPARE(m_form->notes().stampTargets().size(), std::size_t{5});

        QCOMPARE(answerQuestion("Stamp"),
            QStringLiteral("Stamp 3 of 5 patches with 'Mine'? 1 is already stamped and will be skipped. 1 file is "
                           "not a patch and will be left as it is."));
        QCOMPARE(waitForSummary(), QStringLiteral("Stamped 3 patches, 1 already stamped, 1 file is not a patch:"));
        QCOMPARE(m_summaryDetails,
            QStringLiteral("binary.pch: Not a patch: it holds bytes that are no text (byte 0x01 at offset 0); it was "
                           "left as it is"));
        QVERIFY(!m_summaryWarning); // left as the question said: no failure
        for (int i = 0; i < 4; ++i)
            QCOMPARE(readBytes(bank(name(i))), stampedPatch("own " + std::to_string(i)));
        QCOMPARE(readBytes(bank("binary.pch")), binary);

        QCOMPARE(answerInformation(),
            QStringLiteral(
                "Of the 5 files selected, 4 are already stamped with 'Mine' and 1 is not a patch: nothing to stamp."));
        QCOMPARE(readBytes(bank("binary.pch")), binary);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Each progress window says what its run does, in its title too: a batch's that it stamps, an
    // undo's that it undoes, first checking each patch against the journal.
    void progressWindowsSayWhatTheyDo()
    {
        constexpr int kPatches = 40;
        makePatches(kPatches);
        openBank();
        selectAll();
        // A slow writer holds each run for a second or more in the phase that writes the patches' new
        // contents, the window getting a count every few patches.
        korvel::TextWriter::setWriteFunctionForTesting([](int fd, const void *data, std::size_t size) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            return ::write(fd, data, size);
        });
        const auto texts = [](const korvel::StampProgressDialog *progress) {
            return QStringList{progress->windowTitle(), child<QLabel>(progress, "LabelWhat")->text(),
                child<QLabel>(progress, "LabelStatus")->text()};
        };
        const auto statusOf = [](const korvel::StampProgressDialog *progress) {
            return child<QLabel>(progress, "LabelStatus")->text();
        };

        answerQuestion("Stamp");
        const korvel::StampProgressDialog *stamp = visibleProgress();
        QVERIFY(stamp);
        QTRY_VERIFY(statusOf(stamp).startsWith("Reading patch "));
        QCOMPARE(texts(stamp).mid(0, 2), (QStringList{"Stamp patches", "Reading 40 patches"}));
        QCOMPARE(takeBox("StampSummary", "OK"), QStringLiteral("Stamped 40 patches."));

        answerQuestion("Undo", [this] { batchAction("ActionUndoLastBatch")->trigger(); });
        const korvel::StampProgressDialog *undo = visibleProgress();
        QVERIFY(undo);
        QTRY_VERIFY(statusOf(undo).startsWith("Checking patch "));
        QCOMPARE(texts(undo).mid(0, 2), (QStringList{"Undo patches", "Checking 40 patches"}));
        QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 40 patches."));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // ---- "Stamp folder tree…"

    // Reached from the Patch menu by its keys, the tree stamp walks the browsed folder as
    // korvel-stamp walks it (hidden names, lists and other files passed over, a link neither
    // followed nor passed over in silence), asks once with the year update offered, names a file
    // that is no patch by its content and leaves it, and gives every patch the bytes that
    // `korvel-stamp stamp --update-year FOLDER` gives a copy of the tree; both summaries agree, another
    // author's notice counted.
    void treeStampStampsAsKorvelStampDoes()
    {
        const std::string year = std::to_string(QDate::currentDate().year());
        writeFile(tree("a.pch"), patchWithNotes({"own a"}));
        QVERIFY(QFile::link("a.pch", tree("link.pch")));
        writeFile(tree("notes.txt"), "not a patch\r\n");
        writeFile(tree("bank/p1.pch"), patchWithNotes({"own 1"}));
        writeFile(tree("bank/done.pch"), patchWithNotes({"\xA9 " + year + " me: done"}));
        writeFile(tree("bank/old.pch"), patchWithNotes({"own old", "\xA9 2003 me: old"}));
        writeFile(tree("bank/list.pchlist"), crlf({"p1.pch"}));
        writeFile(tree("bank/deep/p3.pch"), patchWithNotes({"own 3"}));
        writeFile(tree("bank/wizoo.pch"), patchWithNotes({"(C) 1998 Wizoo"}));
        writeFile(tree("odd/binary.pch"), std::string("\x01\x02[Header]\r\n", 12));
        writeFile(tree(".old/h.pch"), patchWithNotes({"hidden"}));
        const QString copy = m_path + "/copy";
        QVERIFY(testsupport::run("cp", {"-a", tree(), copy}).exitCode == 0);
        const auto before = filesBelow(tree());
        openWindow(tree());
        m_form->setCurrentMessage("Fields", {"\xA9 {year} me: {patch}"});

        const QString question = testsupport::answerMessageBox([this] { chooseFromPatchMenu('t'); },
            [](QMessageBox *box) { testsupport::clickButton(box, "Update their year"); });
        QCOMPARE(question,
            QStringLiteral(
                "Stamp 4 of 7 patches in 4 folders with 'Fields'? 1 is already stamped and will be skipped. 1 "
                "is stamped with an earlier year. 1 file is not a patch and will be left as it is. 1 link is not "
                "followed."));
        const QString summary = waitForSummary();
        QCOMPARE(summary,
            QStringLiteral("Stamped 4 patches, updated the year of 1 patch, 1 already stamped, 1 holds another "
                           "author's notice, 1 file is not a patch, 1 link not followed:"));
        QVERIFY(!m_summaryWarning);
        QCOMPARE(m_summaryDetails,
            QStringLiteral("link.pch: A symbolic link, not followed\nodd/binary.pch: Not a patch: it holds bytes that "
                           "are no text (byte 0x01 at offset 0); it was left as it is"));

        writeFile(m_path + "/lib.INI",
            crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Fields", "Count=1",
                "L0=\xA9 {year} me: {patch}"}));
        const auto cli = stampCommand({"stamp", "--config", m_path + "/lib.INI", "--date",
            QString::fromStdString(m_form->notes().stampDate()), "--update-year", "--no-journal", copy});
        QCOMPARE(cli.exitCode, 0);
        QCOMPARE(QString::fromStdString(cli.out), summary.chopped(1) + "\n");
        const auto stamped = filesBelow(tree());
        QVERIFY(stamped == filesBelow(copy));
        QVERIFY(stamped != before);
        QCOMPARE(stamped.at("bank/p1.pch"), patchWithNotes({"own 1", "\xA9 " + year + " me: p1"}));
        for (const char *untouched :
            {"notes.txt", "bank/done.pch", "bank/list.pchlist", "odd/binary.pch", ".old/h.pch"})
            QCOMPARE(stamped.at(untouched), before.at(untouched));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Cancel in the progress window of a tree stamp: the run stops taking patches, and every patch in
    // every folder ends complete, old or new, as many stamped as the summary says.
    void treeStampCancels()
    {
        constexpr int kFolders = 3;
        constexpr int kEach = 20;
        for (int f = 0; f < kFolders; ++f) {
            for (int i = 0; i < kEach; ++i)
                writeFile(tree(treePatch(f, i)), patchWithNotes({"own " + std::to_string(i)}));
        }
        openWindow(tree());
        m_form->setCurrentMessage("Mine", kStamp);
        // The run's saves wait until Cancel has been asked, so that the run cannot end before it
        // however fast the machine; the window's own writes go on.
        const auto asked = std::make_shared<std::atomic<bool>>(false);
        QThread *window = QThread::currentThread();
        korvel::TextWriter::setWriteFunctionForTesting([asked, window](int fd, const void *data, std::size_t size) {
            while (QThread::currentThread() != window && !*asked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ::write(fd, data, size);
        });
        QCOMPARE(answerQuestion("Stamp", [this] { stampTree(); }),
            QStringLiteral("Stamp 60 patches in 3 folders with 'Mine'?"));
        auto *progress = m_form->findChild<korvel::StampProgressDialog *>();
        QVERIFY(progress);
        QTRY_VERIFY(progress->isVisible());
        QTest::mouseClick(child<QPushButton>(progress, "ButtonCancel"), Qt::LeftButton);
        *asked = true;
        const QString summary = waitForSummary();
        int stamped = 0;
        for (int f = 0; f < kFolders; ++f) {
            for (int i = 0; i < kEach; ++i) {
                const std::string bytes = readBytes(tree(treePatch(f, i)));
                const std::string own = "own " + std::to_string(i);
                QVERIFY2(bytes == patchWithNotes({own}) || bytes == stampedPatch(own), qPrintable(treePatch(f, i)));
                stamped += bytes == stampedPatch(own);
            }
        }
        QVERIFY(stamped < kFolders * kEach);
        QCOMPARE(summary,
            QStringLiteral("Stopped: stamped %1 patch%2, %3 not stamped.")
                .arg(stamped)
                .arg(stamped == 1 ? "" : "es")
                .arg(kFolders * kEach - stamped));
        for (int f = 0; f < kFolders; ++f)
            QCOMPARE(testsupport::temporaryFiles(tree(QStringLiteral("f%1").arg(f))), QStringList{});
        QVERIFY(!stamping());
    }

    // A patch that fails deep in the tree is named by its path from the browsed folder; the others are
    // stamped.
    void treeSummaryNamesFailuresBelowTheFolder()
    {
        writeFile(tree("top.pch"), patchWithNotes({"own top"}));
        writeFile(tree("bank/deep/locked.pch"), patchWithNotes({"own locked"}));
        writeFile(tree("bank/deep/open.pch"), patchWithNotes({"own open"}));
        QVERIFY(QFile::setPermissions(
            tree("bank/deep/locked.pch"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        openWindow(tree());
        m_form->setCurrentMessage("Mine", kStamp);
        QCOMPARE(answerQuestion("Stamp", [this] { stampTree(); }),
            QStringLiteral("Stamp 3 patches in 2 folders with 'Mine'?"));
        QCOMPARE(waitForSummary(), QStringLiteral("Stamped 2 patches, 1 failed:"));
        QCOMPARE(m_summaryDetails, QStringLiteral("bank/deep/locked.pch: it is read-only (File access denied)"));
        QVERIFY(m_summaryWarning);
        QCOMPARE(readBytes(tree("top.pch")), stampedPatch("own top"));
        QCOMPARE(readBytes(tree("bank/deep/open.pch")), stampedPatch("own open"));
        QCOMPARE(readBytes(tree("bank/deep/locked.pch")), patchWithNotes({"own locked"}));
    }

    // The summary's Undo takes the whole tree back byte for byte, and the journal of a tree stamp is
    // one that `korvel-stamp undo` takes back too.
    void treeUndoRestoresEveryByte()
    {
        writeFile(tree("a.pch"), patchWithNotes({"own a"}));
        writeFile(tree("bank/p1.pch"), crlf({"[Notes]", "own", "", "[/Notes]"})); // its empty line becomes "."
        writeFile(tree("bank/deep/p2.pch"), patchWithNotes({"own 2"}));
        const auto before = filesBelow(tree());
        openWindow(tree());
        m_form->setCurrentMessage("Mine", kStamp);
        answerQuestion("Stamp", [this] { stampTree(); });
        QCOMPARE(takeBox("StampSummary", "Undo"), QStringLiteral("Stamped 3 patches."));
        QCOMPARE(takeBox("UndoSummary", "OK"), QStringLiteral("Restored 3 patches."));
        QVERIFY(filesBelow(tree()) == before);

        answerQuestion("Stamp", [this] { stampTree(); });
        QCOMPARE(takeBox("StampSummary", "OK"), QStringLiteral("Stamped 3 patches."));
        QVERIFY(filesBelow(tree()) != before);
        const auto undone = stampCommand({"undo"}, {}, m_path + "/config");
        QVERIFY2(undone.exitCode == 0, undone.err.c_str());
        QVERIFY(filesBelow(tree()) == before);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A tree without a patch to stamp says so, and writes nothing: none at all (only other files and
    // hidden ones), every patch stamped already, or the others no patches by their content.
    void treeWithNothingToStamp_data()
    {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QString>("told");
        QTest::newRow("no patch") << false << false << "There is no patch in %1 or its subfolders: nothing to stamp.";
        QTest::newRow("all stamped") << true << false
                                     << "All 2 patches in 2 folders are already stamped with 'Mine': nothing to stamp.";
        QTest::newRow("stamped, and a file that is no patch")
            << true << true
            << "Of the 3 files in 3 folders, 2 are already stamped with 'Mine' and 1 is not a patch: nothing to stamp.";
        QTest::newRow("only a file that is no patch")
            << false << true << "The only file found is not a patch: nothing to stamp.";
    }

    void treeWithNothingToStamp()
    {
        QFETCH(bool, stamped);
        QFETCH(bool, binary);
        QFETCH(QString, told);
        writeFile(tree("notes.txt"), "not a patch\r\n");
        writeFile(tree(".hidden.pch"), patchWithNotes({"hidden"}));
        QVERIFY(QDir().mkpath(tree("empty/below")));
        if (stamped) {
            writeFile(tree("a.pch"), stampedPatch("own a"));
            writeFile(tree("bank/b.pch"), stampedPatch("own b"));
        }
        if (binary)
            writeFile(tree("odd/binary.pch"), std::string("\x01\x02[Header]\r\n", 12));
        const auto before = filesBelow(tree());
        openWindow(tree());
        m_form->setCurrentMessage("Mine", kStamp);
        QCOMPARE(answerInformation([this] { stampTree(); }), told.replace("%1", tree()));
        QVERIFY(!m_form->findChild<korvel::StampProgressDialog *>());
        QVERIFY(filesBelow(tree()) == before);
        QVERIFY(QDir(m_path + "/config/korvel-journal").entryList({"*.journal"}, QDir::Files).isEmpty());
    }

private:
    QString tree(const QString &file = {}) const { return m_path + "/archive" + (file.isEmpty() ? "" : "/" + file); }
    static QString treePatch(int folder, int i) { return QStringLiteral("f%1/%2").arg(folder).arg(name(i)); }

    // Writes a file below the tree, its folders made first.
    static void writeFile(const QString &path, const std::string &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeBytes(path, bytes);
    }

    // What a symbolic link holds, as it was made.
    static std::string linkText(const QString &link)
    {
        char text[4096];
        const ssize_t size = ::readlink(link.toLocal8Bit().constData(), text, sizeof text);
        return size < 0 ? std::string() : std::string(text, std::size_t(size));
    }

    // Every file below `folder`, hidden ones too, by its path from there: its bytes, or for a symbolic
    // link where it leads.
    static std::map<QString, std::string> filesBelow(const QString &folder)
    {
        std::map<QString, std::string> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            const QString relative = QDir(folder).relativeFilePath(file.filePath());
            files[relative] = file.isSymLink() ? "-> " + linkText(file.filePath()) : readBytes(file.filePath());
        }
        return files;
    }

    void stampTree() { child<QAction>(m_form, "MenuItemStampTree")->trigger(); }

    // Opens the Patch menu with Alt+P, as a user does, and chooses its item by its key.
    void chooseFromPatchMenu(char itemKey)
    {
        activate();
        QTest::keyClick(m_form.get(), Qt::Key_P, Qt::AltModifier);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
        QTest::keyClick(menu, itemKey);
    }

    static QString name(int i) { return QStringLiteral("p%1.pch").arg(i, 2, 10, QLatin1Char('0')); }
    QString bank(const QString &file = {}) const { return m_path + "/bank" + (file.isEmpty() ? "" : "/" + file); }

    void makePatches(int count)
    {
        for (int i = 0; i < count; ++i)
            writeBytes(bank(name(i)), patchWithNotes({"own " + std::to_string(i)}));
    }

    // A window browsing the bank, with "Mine" as the current message.
    void openBank()
    {
        openWindow(bank());
        m_form->setCurrentMessage("Mine", kStamp);
    }

    void selectAll()
    {
        QTest::keyClick(fileList(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(fileList()->SelCount() > 1);
    }

    std::map<QString, std::string> bankFiles() const
    {
        std::map<QString, std::string> files;
        for (const QString &file : QDir(bank()).entryList(QDir::Files | QDir::Hidden))
            files[file] = readBytes(bank(file));
        return files;
    }

    // The progress window up, if any (one of a run that ended may wait for its deletion).
    korvel::StampProgressDialog *visibleProgress() const
    {
        for (auto *progress : m_form->findChildren<korvel::StampProgressDialog *>()) {
            if (progress->isVisible())
                return progress;
        }
        return nullptr;
    }

    // Whether a run is going: its progress window is up.
    bool stamping() const
    {
        const auto *progress = m_form->findChild<korvel::StampProgressDialog *>();
        return progress && progress->isVisible();
    }

    // Clicks "Stamp patch" (or does `action`), answers the question with the button of that text and
    // returns the question.
    QString answerQuestion(const QString &button, const std::function<void()> &action = {})
    {
        return testsupport::answerMessageBox(
            [&] {
                if (action)
                    action();
                else
                    QTest::mouseClick(stampButton(), Qt::LeftButton);
            },
            [&](QMessageBox *box) { testsupport::clickButton(box, button); });
    }

    // Clicks "Stamp patch", expecting a box that tells why nothing is stamped; closes it and returns
    // its text.
    QString answerInformation(const std::function<void()> &action = {})
    {
        return testsupport::answerMessageBox(
            [&] {
                if (action)
                    action();
                else
                    QTest::mouseClick(stampButton(), Qt::LeftButton);
            },
            [&](QMessageBox *box) {
                QCOMPARE(box->icon(), QMessageBox::Information);
                box->accept();
            });
    }

    // Waits for the run's summary box, closes it and returns its text; its list of failures goes to
    // m_summaryDetails.
    QString waitForSummary()
    {
        QMessageBox *box = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((box = m_form->findChild<QMessageBox *>("StampSummary")), 30000); }();
        if (!box || !box->isVisible())
            return QStringLiteral("(no summary shown)");
        QString text = box->text();
        m_summaryDetails = detailsOf(box);
        m_summaryWarning = box->icon() == QMessageBox::Warning;
        box->accept();
        return text;
    }

    // Stamps a bank of `count` patches in a window and returns the journal of the run: the only one
    // kept (empty when there is not one alone).
    QString stampedBankJournal(int count)
    {
        makePatches(count);
        openBank();
        selectAll();
        answerQuestion("Stamp");
        [&] { QCOMPARE(takeBox("StampSummary", "OK"), QStringLiteral("Stamped %1 patches.").arg(count)); }();
        const QDir folder(m_path + "/config/korvel-journal");
        const QStringList journals = folder.entryList({"*.journal"}, QDir::Files);
        return journals.size() == 1 ? folder.filePath(journals.front()) : QString();
    }

    // What a box tells under its text, one thing a line.
    static QString detailsOf(const QMessageBox *box) { return testsupport::shownReasons(box); }

    // Does `action`, answers the box it opens with the button of that caption and returns the box's
    // text, and what it tells under it in `details`.
    QString answerBox(const QString &button, const std::function<void()> &action, QString *details)
    {
        return testsupport::answerMessageBox(action, [&](QMessageBox *box) {
            *details = detailsOf(box);
            m_boxOnScreen = box->screen()->availableGeometry().contains(box->frameGeometry().topLeft());
            testsupport::clickButton(box, button);
        });
    }

    // Waits for the visible message box of that name, clicks the button of that caption (without its
    // "&") and returns the box's text; what it tells under the text goes to m_boxDetails, and
    // whether it warns to m_boxWarning.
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
        [&] { QTRY_VERIFY_WITH_TIMEOUT(visibleBox(), 30000); }();
        if (!box)
            return QStringLiteral("(no %1 shown)").arg(objectName);
        QString text = box->text();
        m_boxDetails = detailsOf(box);
        m_boxWarning = box->icon() == QMessageBox::Warning;
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text().remove('&') == button) {
                candidate->click();
                return text;
            }
        }
        return QStringLiteral("(no button %1)").arg(button);
    }

    QAction *batchAction(const char *name) const
    {
        return child<QMenu>(m_form, "BatchMenu")->findChild<QAction *>(name);
    }

    QString m_summaryDetails;
    bool m_summaryWarning = false;
    QString m_boxDetails;
    bool m_boxWarning = false;
    bool m_boxOnScreen = false;
};

QTEST_MAIN(TestStampSelected)
#include "TestStampSelected.moc"
