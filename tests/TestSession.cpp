// The application's session without a window: the batch question (of a folder tree too), the run
// summary that the window and korvel-stamp both print, the message library held for a run, the editor hand-off and
// where the browser starts.

#include "TestSupport.h"

#include "core/config/ConfigFile.h"
#include "core/config/MessageLibrary.h"
#include "core/editor/EditorCommand.h"
#include "core/files/PatchCollector.h"
#include "core/session/BatchPlan.h"
#include "core/session/BrowserStart.h"
#include "core/session/EditorHandOff.h"
#include "core/session/MessageStore.h"
#include "core/session/RunSummary.h"
#include "core/session/StampTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvel::BatchPlan;
using korvel::BrowserStart;
using korvel::EditorHandOff;
using korvel::MessageStore;
using korvel::RunSummary;
using korvel::StampCount;
using testsupport::readBytes;
using testsupport::writeBytes;

// QVariant can carry a type through a test data column only once it is registered, and the macro
// must stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(RunSummary)
Q_DECLARE_METATYPE(EditorHandOff::Outcome)

namespace {

// NotesCount agrees with the two sections, and CurrentNotes counts from 0, so First is the message
// chosen. The damaged-file test cuts its broken copy out of this text, so it relies on the exact
// spelling of the NotesCount line.
const std::string kTwoMessages = testsupport::crlf({"[Settings]", "NotesCount=2", "CurrentNotes=0", "[Notes0]",
    "Name=First", "Count=1", "L0=first", "[Notes1]", "Name=Second", "Count=1", "L0=second"});

// Fills the four commonest counts by position; whatever else RunSummary holds keeps its default
// until a row sets it on the returned object.
RunSummary summary(std::size_t changed, std::size_t yearUpdated, std::size_t skipped, std::size_t failed)
{
    RunSummary run;
    run.changed = changed;
    run.yearUpdated = yearUpdated;
    run.skipped = skipped;
    run.failed = failed;
    return run;
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data supplies the rows for the slot
// of the same name, and init and cleanup run around each row. No row can therefore lean on files
// left by another.
class TestSession final : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. If a check in here fails, Qt Test does not
    // go on to the test itself.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Only the path is made here, not the file. storedSettingsAndHome depends on the file
        // being absent at first, and the message store tests write it themselves.
        m_ini = m_dir->filePath(QStringLiteral("korvel.INI"));
        korvel::setIniFileNameForTesting(m_ini.toStdString());
    }

    // Runs after a failed test too, so the override never outlives the folder it points into.
    // Resetting the pointer deletes the folder and everything in it.
    void cleanup()
    {
        korvel::setIniFileNameForTesting({});
        m_dir.reset();
    }

    void runSummary_data()
    {
        QTest::addColumn<RunSummary>("run");
        QTest::addColumn<QString>("headline");
        // The zero counts for updated years and failures leave no phrase behind, not even "0
        // failed".
        QTest::newRow("stamped and skipped") << summary(4, 0, 1, 0) << "Stamped 4 patches, 1 already stamped";
        QTest::newRow("one patch") << summary(1, 0, 0, 0) << "Stamped 1 patch";
        // A run that changed nothing still opens with "Stamped 0 patches", so that the sentence
        // has a verb to hang the other counts on.
        QTest::newRow("nothing changed") << summary(0, 0, 3, 0) << "Stamped 0 patches, 3 already stamped";
        QTest::newRow("years updated as well")
            << summary(2, 1, 1, 0) << "Stamped 2 patches, updated the year of 1 patch, 1 already stamped";
        // Here the zero is dropped, unlike in the row above it that changed nothing: three updated
        // years are enough to open the sentence, and their phrase takes the capital letter.
        QTest::newRow("only years updated") << summary(0, 3, 0, 0) << "Updated the year of 3 patches";
        QTest::newRow("failures") << summary(2, 0, 0, 2) << "Stamped 2 patches, 2 failed";
        // The file that is not a patch has its own count, outside skipped and failed, so the 1
        // skipped and 1 failed stay as they were given.
        RunSummary notPatch = summary(2, 0, 1, 1);
        notPatch.notPatch = 1;
        QTest::newRow("a file not a patch, told apart from a failure")
            << notPatch << "Stamped 2 patches, 1 already stamped, 1 file is not a patch, 1 failed";
        // Kind changes the verb, and two files turn both noun and verb to the plural.
        RunSummary notPatches = summary(0, 0, 0, 0);
        notPatches.notPatch = 2;
        notPatches.kind = RunSummary::Kind::Unstamp;
        QTest::newRow("files not patches") << notPatches << "Unstamped 0 patches, 2 files are not patches";
        // Stopping puts a prefix before the usual sentence, which then goes on in lower case. The
        // 4 files not reached are told apart from those skipped.
        RunSummary cancelled = summary(1, 0, 0, 0);
        cancelled.stopped = true;
        cancelled.notReached = 4;
        QTest::newRow("cancelled") << cancelled << "Stopped: stamped 1 patch, 4 not stamped";
        // Copied from the cancelled run, so the only difference is stoppedBy, and the only change
        // expected is in the prefix.
        RunSummary signalled = cancelled;
        signalled.stoppedBy = "Interrupt";
        QTest::newRow("stopped by a signal") << signalled << "Stopped by Interrupt: stamped 1 patch, 4 not stamped";
        // The earlier years are part of the skipped count, not added to it: 3 were skipped and all
        // 3 have an earlier year, hence the brackets. Foreign notices and links stand as phrases
        // of their own.
        RunSummary earlier = summary(1, 0, 3, 0);
        earlier.withEarlierYear = 3;
        earlier.withForeignNotice = 1;
        earlier.linksNotFollowed = 2;
        QTest::newRow("earlier years, notices, links")
            << earlier
            << "Stamped 1 patch, 3 already stamped (3 with an earlier year), 1 holds another author's notice, 2 links "
               "not followed";
        // A dry run puts "would" before both kinds of change, while the skipped count keeps its
        // wording because it is true either way.
        RunSummary dry = summary(1, 3, 1, 0);
        dry.dryRun = true;
        QTest::newRow("dry run") << dry << "Would stamp 1 patch, would update the year of 3 patches, 1 already stamped";
        // withEarlierYear is set on purpose and must not show: the year remark belongs to
        // stamping. The skipped count is worded for this kind, as patches without the stamp.
        RunSummary unstamp = summary(2, 0, 1, 0);
        unstamp.kind = RunSummary::Kind::Unstamp;
        unstamp.withEarlierYear = 1;
        QTest::newRow("unstamp") << unstamp << "Unstamped 2 patches, 1 without the stamp";
        // As with unstamping, a count that has no place in this kind of run, here the foreign
        // notice, stays out of the sentence, and skipped now reads "not damaged".
        RunSummary repair = summary(1, 0, 4, 0);
        repair.kind = RunSummary::Kind::Repair;
        repair.withForeignNotice = 1;
        QTest::newRow("repair") << repair << "Repaired 1 patch, 4 not damaged";
    }

    // One sentence for a run, whoever prints it.
    void runSummary()
    {
        QFETCH(RunSummary, run);
        QFETCH(QString, headline);
        QCOMPARE(QString::fromStdString(run.headline()), headline);
    }

    // The numbers in each row hang together: earlier is a part of held, toChangeLeaving is
    // selected less held less notPatch, and toChangeUpdating adds earlier to that. A new row has
    // to keep to this.
    void batchQuestion_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("earlier");
        QTest::addColumn<int>("notPatch");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("offersUpdate");
        QTest::addColumn<int>("toChangeLeaving");
        QTest::addColumn<int>("toChangeUpdating");
        // With nothing to leave out, the question gives one number and not "3 of 3".
        QTest::newRow("none held") << 3 << 0 << 0 << 0 << "Stamp 3 patches with 'Mine'?" << false << 3 << 3;
        QTest::newRow("some held") << 5 << 1 << 0 << 0
                                   << "Stamp 4 of 5 patches with 'Mine'? 1 is already stamped and will be skipped."
                                   << false << 4 << 4;
        // 4 selected less 2 held leaves 2 to stamp, or 3 if the one earlier year is updated as
        // well. The sentence about skipping counts only the held patch with the current year, 2 -
        // 1 = 1.
        QTest::newRow("held and earlier years")
            << 4 << 2 << 1 << 0
            << "Stamp 2 of 4 patches with 'Mine'? 1 is already stamped and will be skipped. 1 is stamped with an "
               "earlier year."
            << true << 2 << 3;
        // Nothing is left to stamp, yet both years can be updated, so the text states the
        // situation instead of asking "Stamp 0 of 2", and the update is still on offer.
        QTest::newRow("only earlier years")
            << 2 << 2 << 2 << 0
            << "All 2 patches selected are already stamped with 'Mine'. 2 are stamped with an earlier year." << true
            << 0 << 2;
        // Files that are no patches by their content are not counted among those stamped.
        QTest::newRow("one not a patch")
            << 5 << 0 << 0 << 1 << "Stamp 4 of 5 patches with 'Mine'? 1 file is not a patch and will be left as it is."
            << false << 4 << 4;
        // 6 - 1 - 2 = 3. Both reasons for leaving files out are given, each with its own count.
        QTest::newRow("held and not patches")
            << 6 << 1 << 0 << 2
            << "Stamp 3 of 6 patches with 'Mine'? 1 is already stamped and will be skipped. 2 files are not patches "
               "and will be left as they are."
            << false << 3 << 3;
        // 3 - 2 - 1 = 0 to stamp, and 1 with the year updated. Because one of the selection is no
        // patch, the text speaks of files selected and not of patches.
        QTest::newRow("earlier years and a file not a patch")
            << 3 << 2 << 1 << 1
            << "Of the 3 files selected, 2 are already stamped with 'Mine'. 1 is stamped with an earlier year. 1 file "
               "is not a patch and will be left as it is."
            << true << 0 << 1;
    }

    // The question before a batch counts what it will do, and its choices say what the run changes.
    void batchQuestion()
    {
        QFETCH(int, selected);
        QFETCH(int, held);
        QFETCH(int, earlier);
        QFETCH(int, notPatch);
        // The casts are needed because brace initialisation refuses a narrowing conversion from
        // int. The third count stays 0 in each row, so these questions say nothing about it.
        const BatchPlan plan(std::size_t(selected),
            StampCount{std::size_t(held), std::size_t(earlier), 0, std::size_t(notPatch)}, "Mine");
        // Holds even for the rows where toChangeLeaving is 0, since a year that can be updated
        // counts as something to do.
        QVERIFY(!plan.nothingToDo());
        QTEST(QString::fromStdString(plan.question()), "question");
        QTEST(plan.offersYearUpdate(), "offersUpdate");
        QTEST(int(plan.toChange(false)), "toChangeLeaving");
        QTEST(int(plan.toChange(true)), "toChangeUpdating");
        // The title is taken for a run that updates years, so its number is toChange(true): the
        // last row gives "Stamping 1 patch with 'Mine'", the singular case.
        QCOMPARE(QString::fromStdString(plan.progressTitle(true)),
            QStringLiteral("Stamping %1 with 'Mine'")
                .arg(plan.toChange(true) == 1 ? QStringLiteral("1 patch")
                                              : QStringLiteral("%1 patches").arg(plan.toChange(true))));
    }

    // Every patch already holds the message with this year: nothing is asked, and the user is told.
    void batchWithNothingToDo()
    {
        const BatchPlan all(5, StampCount{5, 0, 0}, "Mine \xA9");
        QVERIFY(all.nothingToDo());
        QCOMPARE(QString::fromStdString(all.nothingToDoSentence()),
            QStringLiteral("All 5 patches selected are already stamped with 'Mine \u00A9': nothing to stamp."));
        const BatchPlan one(1, StampCount{1, 0, 0}, "Mine");
        QCOMPARE(QString::fromStdString(one.nothingToDoSentence()),
            QStringLiteral("The patch selected is already stamped with 'Mine': nothing to stamp."));

        // The files that are no patches leave nothing to do either, and are told apart.
        const BatchPlan mixed(5, StampCount{4, 0, 0, 1}, "Mine");
        // 4 held and 1 not a patch account for all 5 files, so nothing remains although not all of
        // them are stamped.
        QVERIFY(mixed.nothingToDo());
        QCOMPARE(QString::fromStdString(mixed.nothingToDoSentence()),
            QStringLiteral("Of the 5 files selected, 4 are already stamped with 'Mine' and 1 is not a patch: nothing "
                           "to stamp."));
        // The counts are turned round from the case above to check that each verb follows its own
        // number: "1 is", "2 are".
        const BatchPlan mostly(3, StampCount{1, 0, 0, 2}, "Mine");
        QCOMPARE(QString::fromStdString(mostly.nothingToDoSentence()),
            QStringLiteral("Of the 3 files selected, 1 is already stamped with 'Mine' and 2 are not patches: nothing "
                           "to stamp."));
        // With no stamped patch among them, the message name is left out of the sentence
        // altogether.
        const BatchPlan none(2, StampCount{0, 0, 0, 2}, "Mine");
        QVERIFY(none.nothingToDo());
        QCOMPARE(QString::fromStdString(none.nothingToDoSentence()),
            QStringLiteral("None of the 2 files selected is a patch: nothing to stamp."));
        const BatchPlan lone(1, StampCount{0, 0, 0, 1}, "Mine");
        QCOMPARE(QString::fromStdString(lone.nothingToDoSentence()),
            QStringLiteral("The file selected is not a patch: nothing to stamp."));
    }

    // A folder tree is taken as korvel-stamp's walk takes it: the patches below, names beginning with
    // "." and lists of patches passed over, links counted and not followed, a folder that cannot be
    // read named by its path from the tree's folder; the question counts the folders that hold the
    // patches and tells what the walk left out.
    void treePlanWalksAsKorvelStampDoes()
    {
        const QString root = m_dir->filePath(QStringLiteral("archive"));
        // mkpath makes the parents too, so "bank/deep" also provides bank. The folder named empty
        // stays without files for the last part of the test.
        for (const char *folder : {"bank/deep", "gone/below", ".old", "empty"})
            QVERIFY(QDir(root).mkpath(QString::fromLatin1(folder)));
        // All seven files get the same patch content, so what the walk takes or passes over here
        // can only depend on the names. The upper-case ending of p2.PCH has to be accepted.
        for (const char *file : {"a.pch", "bank/p1.pch", "bank/deep/p2.PCH", "bank/list.pchlist", "notes.txt",
                 ".old/h.pch", "bank/.p0.pch"})
            writeBytes(root + "/" + file, testsupport::patchWithNotes({"own"}));
        // The relative target resolves beside the link, to a real patch. It is left out for being
        // a link, not for being broken.
        QVERIFY(QFile::link(QStringLiteral("a.pch"), root + "/link.pch"));
        // Listed, then gone before the walk opens it.
        korvel::PatchCollector::setWalkHookForTesting([&root](const std::string &folder) {
            // Deletes the subfolder only when the walk reports the tree's own folder, which puts
            // the removal between finding its name and opening it.
            if (folder == root.toStdString())
                QDir(root + "/gone").removeRecursively();
        });
        const korvel::StampTree tree(root.toStdString());
        // The walk is done once the constructor returns. The hook holds a reference to the local
        // root, so it has to be cleared before this function ends and before the second tree is
        // built.
        korvel::PatchCollector::setWalkHookForTesting({});

        QStringList patches;
        for (const auto &patch : tree.patches())
            patches << QString::fromStdString(tree.relative(patch.path));
        // The order is part of the check: paths sort by name at each level, so bank/deep comes
        // before bank/p1.pch.
        QCOMPARE(patches, (QStringList{"a.pch", "bank/deep/p2.PCH", "bank/p1.pch"}));
        // The tree's own folder, bank and bank/deep. Folders without a patch, such as empty, are
        // not counted.
        QCOMPARE(tree.folders(), std::size_t{3});
        const std::vector<std::string> leftOut = tree.leftOut();
        QCOMPARE(leftOut.size(), std::size_t{2});
        // Only the beginning is compared, leaving the wording of the reason open.
        QVERIFY2(leftOut[0].rfind("gone: ", 0) == 0, leftOut[0].c_str());
        QCOMPARE(leftOut[1], std::string("link.pch: A symbolic link, not followed"));
        // A path outside the tree comes back whole.
        QCOMPARE(tree.relative("/elsewhere/x.pch"), std::string("/elsewhere/x.pch"));
        // This path begins with the same characters as the root but lies in a neighbour,
        // "archivex". Comparing text alone would cut it wrongly; the match has to end at a folder
        // separator.
        QCOMPARE(tree.relative(root.toStdString() + "x/y.pch"), root.toStdString() + "x/y.pch");

        // The number selected comes from the tree, 3 patches, less 1 held. The two entries of
        // leftOut are split into a sentence for the unreadable folder and one for the link.
        QCOMPARE(QString::fromStdString(BatchPlan(tree, StampCount{1, 0, 0}, "Mine").question()),
            QStringLiteral("Stamp 2 of 3 patches in 3 folders with 'Mine'? 1 is already stamped and will be skipped. 1 "
                           "folder cannot be read and is left out. 1 link is not followed."));
        const BatchPlan all(tree, StampCount{3, 0, 0}, "Mine");
        QVERIFY(all.nothingToDo());
        QCOMPARE(QString::fromStdString(all.nothingToDoSentence()),
            QStringLiteral("All 3 patches in 3 folders are already stamped with 'Mine': nothing to stamp."));
        // Again 3 - 1 = 2, this time because of content: the walk chose the file by its name, and
        // the count then found it to be no patch.
        QCOMPARE(QString::fromStdString(BatchPlan(tree, StampCount{0, 0, 0, 1}, "Mine").question()),
            QStringLiteral("Stamp 2 of 3 patches in 3 folders with 'Mine'? 1 file is not a patch and will be left as "
                           "it is. 1 folder cannot be read and is left out. 1 link is not followed."));
        QCOMPARE(QString::fromStdString(BatchPlan(tree, StampCount{2, 0, 0, 1}, "Mine").nothingToDoSentence()),
            QStringLiteral("Of the 3 files in 3 folders, 2 are already stamped with 'Mine' and 1 is not a patch: "
                           "nothing to stamp."));
        QCOMPARE(QString::fromStdString(BatchPlan(tree, StampCount{0, 0, 0, 3}, "Mine").nothingToDoSentence()),
            QStringLiteral("None of the 3 files in 3 folders is a patch: nothing to stamp."));

        // A tree without patches has nothing to do even with all counts at zero, and the sentence
        // names the folder searched, since there is no number worth giving.
        const korvel::StampTree empty((root + "/empty").toStdString());
        const BatchPlan none(empty, StampCount{}, "Mine");
        QVERIFY(none.nothingToDo());
        QCOMPARE(QString::fromStdString(none.nothingToDoSentence()),
            "There is no patch in " + root + "/empty or its subfolders: nothing to stamp.");
    }

    // Files not named as patches are named before anything is written into them, the first five of many.
    void writeConsentNamesNonPatches()
    {
        // The ending is compared without regard to case, so .PCH needs no consent.
        QVERIFY(!korvel::WriteConsent::nonPatches({"/p/a.pch", "/p/b.PCH"}).needed());
        // Only the file that does not fit is named, without its folder; a.pch beside it goes
        // unmentioned.
        const auto one = korvel::WriteConsent::nonPatches({"/p/a.pch", "/p/notes.txt"});
        QCOMPARE(QString::fromStdString(one.question()),
            QStringLiteral("notes.txt is not a patch (*.pch). Write into it all the same?"));
        // The ampersand marks the keyboard shortcut on a Qt button, so it is part of the expected
        // text.
        QCOMPARE(QString::fromStdString(one.choice()), QStringLiteral("&Write into it"));
        // Built directly with a reason, the consent is about content and not about the name: a.pch
        // has the right ending, and the question quotes the reason instead of "(*.pch)".
        const korvel::WriteConsent odd{{"a.pch"}, "it has no header"};
        QCOMPARE(QString::fromStdString(odd.question()),
            QStringLiteral("a.pch does not look like a patch: it has no header. Write into it all the same?"));
        // Seven files are enough to pass the limit: five are named and 7 - 5 = 2 are only counted.
        std::vector<std::string> files;
        for (int i = 1; i <= 7; ++i)
            files.push_back("/p/" + std::to_string(i) + ".txt");
        const auto many = korvel::WriteConsent::nonPatches(files);
        QCOMPARE(QString::fromStdString(many.question()),
            QStringLiteral("7 of the files are not patches (*.pch): 1.txt, 2.txt, 3.txt, 4.txt, 5.txt and 2 more. "
                           "Write into them all the same?"));
        QCOMPARE(QString::fromStdString(many.choice()), QStringLiteral("&Write into them"));
    }

    // The library is read once and written at the end of the run as it is then, selection included.
    void messageStoreSavesAtTheEnd()
    {
        writeBytes(m_ini, kTwoMessages);
        MessageStore store(m_ini.toStdString());
        store.saveAtEnd(); // never read: nothing written
        QCOMPARE(readBytes(m_ini), kTwoMessages);
        // load returns the notice for the user, which is empty when the file was read without
        // trouble.
        QCOMPARE(store.load(), std::string());
        QCOMPARE(store.currentName(), std::string("First"));
        // The library is changed in place, behind the store's back, so markChanged has to follow
        // before saveAtEnd. Index 1 is Second.
        store.library().Current = 1;
        store.library().Add("Third", {"third"});
        store.markChanged();
        store.saveAtEnd();
        // Read afresh from disk, so the check does not rest on what the store still holds in
        // memory.
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(saved.Names, (std::vector<std::string>{"First", "Second", "Third"}));
        QCOMPARE(saved.Current, 1);
    }

    // A library cut from a damaged file is not written over it at the end unless the user changed or
    // saved it; the notice names the file.
    void messageStoreKeepsADamagedFile()
    {
        std::string damaged = kTwoMessages;
        // 12 is the length of "NotesCount=2". The count now claims far more messages than the two
        // sections that follow.
        damaged.replace(damaged.find("NotesCount=2"), 12, "NotesCount=65536");
        writeBytes(m_ini, damaged);
        MessageStore store(m_ini.toStdString());
        const std::string notice = store.load();
        QVERIFY2(QString::fromStdString(notice).contains(m_ini + " is damaged"), notice.c_str());
        // Loading alone does not count as a change, so the damaged bytes must still be there one
        // for one.
        store.saveAtEnd();
        QCOMPARE(readBytes(m_ini), damaged);
        // After a change by the user the same call does write, and the file then holds a library
        // that loads without the damage mark.
        store.markChanged();
        store.saveAtEnd();
        QVERIFY(!korvel::LoadMessages(m_ini.toStdString()).Damaged);
    }

    void editorIsSet_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("set");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks and tabs") << " \t " << false;
        QTest::newRow("a path") << "/opt/nmg2/editor.exe" << true;
        // Only a path made entirely of blanks counts as not set; a leading blank before other text
        // does not matter.
        QTest::newRow("a path after a blank") << " editor" << true;
    }

    void editorIsSet()
    {
        QFETCH(QString, path);
        // Judges the text alone: none of the paths has to exist on the machine running the test.
        QTEST(EditorHandOff::isSet(path.toStdString()), "set");
    }

    // Rows are built before init makes the temporary folder for each of them, so its path cannot
    // be written here and a placeholder stands in.
    void editorCheck_data()
    {
        QTest::addColumn<QString>("path"); // "DIR" stands for a temporary folder
        QTest::addColumn<EditorHandOff::Outcome>("outcome");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("not set") << " " << EditorHandOff::Outcome::NotSet
                                 << "No Nord Modular Editor is set. Choose the editor's program in Options.";
        QTest::newRow("gone") << "DIR/gone.exe" << EditorHandOff::Outcome::NotFound
                              << "The Nord Modular Editor set in Options, DIR/gone.exe, does not exist. Choose the "
                                 "editor's program in Options.";
    }

    // What counts as an editor that is set, and why one is not, before anything is started.
    void editorCheck()
    {
        QFETCH(QString, path);
        QFETCH(QString, sentence);
        const QString dir = m_dir->path();
        // replace changes a QString in place, so it works on a copy here; the sentence below is
        // fetched for this one comparison and may be altered directly.
        const EditorHandOff check = EditorHandOff::check(QString(path).replace("DIR", dir).toStdString());
        QTEST(check.outcome(), "outcome");
        QVERIFY(!check.started());
        // Both outcomes are cured by choosing another program, which is also how each sentence
        // ends.
        QVERIFY(check.needsAnotherProgram());
        QCOMPARE(QString::fromStdString(check.sentence()), sentence.replace("DIR", dir));
    }

    // A start that fails says why in one sentence; a program that starts gives no sentence.
    void editorStart()
    {
        const QString text = m_dir->filePath(QStringLiteral("editor"));
        writeBytes(text, "not a program\n");
        // check is content with a file that exists and does not ask whether it can be run. That
        // comes out only at the start below, which is why start needs its own failure sentences.
        QVERIFY(EditorHandOff::check(text.toStdString()).started());
        const EditorHandOff refused = EditorHandOff::start(text.toStdString(), korvel::kCurrentSlot, "/p/a.pch");
        QCOMPARE(refused.outcome(), EditorHandOff::Outcome::Failed);
        QCOMPARE(QString::fromStdString(refused.sentence()),
            QStringLiteral("The Nord Modular Editor %1 cannot be run: it is not executable, or its folder cannot be "
                           "entered. Choose the editor's program in Options.")
                .arg(text));
        // A program that went away after Options checked it is named as it was set.
        const QString gone = m_dir->filePath(QStringLiteral("gone"));
        // The same missing file gives NotFound from check but Failed from start, and the sentence
        // here does not mention that the path was set in Options.
        const EditorHandOff missing = EditorHandOff::start(gone.toStdString(), korvel::kCurrentSlot, "/p/a.pch");
        QCOMPARE(missing.outcome(), EditorHandOff::Outcome::Failed);
        QCOMPARE(QString::fromStdString(missing.sentence()),
            QStringLiteral("The Nord Modular Editor %1 does not exist. Choose the editor's program in Options.")
                .arg(gone));
        // Started says that the program was launched, not that it did anything with the patch:
        // /bin/true ignores its arguments and exits at once. The file name has a blank in it,
        // which must not upset the start.
        const EditorHandOff started = EditorHandOff::start("/bin/true", korvel::kSlotA, "/p/a b.pch");
        QCOMPARE(started.outcome(), EditorHandOff::Outcome::Started);
        QVERIFY(started.started());
        QCOMPARE(started.sentence(), std::string());
    }

    void openFromCommandLine_data()
    {
        QTest::addColumn<QString>("given"); // below the temporary folder
        QTest::addColumn<QString>("folder"); // shown, below the temporary folder; "-" for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure"); // "P" is the given path
        QTest::newRow("a patch") << "bank/a.pch"
                                 << "bank"
                                 << "a.pch"
                                 << "";
        // A failure text does not mean that nothing is shown: a folder given in place of a patch
        // is reported and still opened.
        QTest::newRow("a folder") << "bank"
                                  << "bank"
                                  << ""
                                  << "P is a folder, not a patch. The browser shows it.";
        QTest::newRow("a patch that is gone") << "bank/gone.pch"
                                              << "bank"
                                              << ""
                                              << "The patch P does not exist. The browser shows its folder.";
        // With the folder missing too, there is nothing for the browser to show, and the plan's
        // folder stays empty.
        QTest::newRow("no folder either") << "nowhere/a.pch"
                                          << "-"
                                          << ""
                                          << "The patch P does not exist, nor does its folder.";
        QTest::newRow("a list of patches")
            << "bank/set.pchlist"
            << "bank"
            << ""
            << "P is a list of patches, which KoRvel does not open. The browser shows its folder.";
    }

    // `korvel PATCH`: the folder the browser shows and the file it chooses, or why not.
    void openFromCommandLine()
    {
        QFETCH(QString, given);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        // Each row has a new temporary folder, so the files are made again every time. gone.pch
        // and nowhere are never created.
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bank")));
        writeBytes(m_dir->filePath(QStringLiteral("bank/a.pch")), testsupport::patchWithNotes({"a"}));
        writeBytes(m_dir->filePath(QStringLiteral("bank/set.pchlist")), "a.pch\r\n");
        const QString path = m_dir->filePath(given);
        const BrowserStart::OpenPlan plan = BrowserStart::planOpen(path.toStdString());
        QCOMPARE(QString::fromStdString(plan.folder), folder == "-" ? QString() : m_dir->filePath(folder));
        QCOMPARE(QString::fromStdString(plan.name), name);
        // replace changes every capital P, so an expected text may hold that letter only as the
        // placeholder.
        QCOMPARE(QString::fromStdString(plan.failure), failure.replace("P", path));
        // True only when the path given is itself the folder, not when the browser falls back to
        // the folder of a file.
        QCOMPARE(plan.folderGiven, given == "bank");
    }

    // A file the list does not show is explained by what keeps it out.
    void openNotListed()
    {
        // The name ends in .pch, so the leading dot is the only thing left to explain. Neither
        // path in this test exists; the answer comes from the name.
        QCOMPARE(QString::fromStdString(BrowserStart::notListed("/p/.hidden.pch")),
            QStringLiteral("/p/.hidden.pch is a hidden file, which the browser does not list. The browser shows its "
                           "folder."));
        QCOMPARE(QString::fromStdString(BrowserStart::notListed("/p/notes.txt")),
            QStringLiteral("/p/notes.txt is not a patch file (*.pch). The browser shows its folder."));
    }

    // The first run starts in the home folder; a stored folder wins, and what the file lacks stays.
    void storedSettingsAndHome()
    {
        const std::string home = m_dir->path().toStdString();
        korvel::Settings current;
        current.modularExe = "/opt/editor";
        current.title = "changed";
        // No file exists yet. The title returns to its default although current had another, while
        // the editor's path is carried over from current: the two fields are treated differently
        // when the file lacks them.
        korvel::Settings first = BrowserStart::loadSettings(current, m_ini.toStdString(), home);
        QCOMPARE(first.patchRoot, home);
        QCOMPARE(first.title, std::string(korvel::Settings::kDefaultTitle));
        QCOMPARE(first.modularExe, std::string("/opt/editor"));
        // A home folder that does not exist is not offered as a start; patchRoot stays empty.
        QCOMPARE(BrowserStart::loadSettings(current, m_ini.toStdString(), home + "/gone").patchRoot, std::string());

        first.patchRoot = "/stored/folder";
        first.title = "Mine";
        BrowserStart::saveSettings(first, m_ini.toStdString());
        // Starts from default settings, so both values below can only have come from the file. The
        // stored folder is returned although it does not exist; that is dealt with when it is to
        // be shown.
        const korvel::Settings again = BrowserStart::loadSettings({}, m_ini.toStdString(), home);
        QCOMPARE(again.patchRoot, std::string("/stored/folder"));
        QCOMPARE(again.title, std::string("Mine"));
        // For a folder that is gone the reason passed in is ignored, hence the meaningless
        // "whatever".
        QCOMPARE(QString::fromStdString(BrowserStart::folderNotShown(again.patchRoot, "whatever", home)),
            QStringLiteral("The folder /stored/folder no longer exists. The browser starts in %1 instead.")
                .arg(m_dir->path()));
        // This folder does exist, so the reason is quoted, and the sentence names "/" as the place
        // to start instead.
        QCOMPARE(QString::fromStdString(BrowserStart::folderNotShown(home, "Permission denied", "/")),
            QStringLiteral("The folder %1 cannot be opened (Permission denied). The browser starts in / instead.")
                .arg(m_dir->path()));
    }

private:
    // Held by pointer so that init can put a new folder in place for each test; destroying a
    // QTemporaryDir removes it from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSession)
#include "TestSession.moc"
