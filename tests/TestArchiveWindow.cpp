// The window's tools over a whole archive of patches: the mark of a patch that holds another author's
// notice; "Find in notes", which narrows the patch list to the patches whose notes hold a text,
// searched off the window's thread by the marker that reads the marks; "Export catalogue…"; and
// "Find and replace in notes…", journaled so that Undo gives every byte back.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/patch/PatchFile.h"
#include "core/stamp/Catalogue.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/NotesSearch.h"
#include "gui/CatalogueExportDialog.h"
#include "gui/NotesFindBar.h"
#include "gui/NotesReplaceDialog.h"
#include "gui/StampMarker.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileListModel.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/TextConversion.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <map>

using korvel::LineList;
using testsupport::child;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::writeBytes;

namespace {

const LineList kStamp{"\xA9 {year} me"};

// A version 2 patch that keeps its notes as keys.
std::string keyNotesPatch(const LineList &lines)
{
    LineList text{
        "[Header]", "Version=Nord Modular patch 2.10", "[/Header]", "[Notes]", "Count=" + std::to_string(lines.size())};
    for (std::size_t i = 0; i < lines.size(); ++i)
        text.push_back("L" + std::to_string(i) + "=" + lines[i]);
    return crlf(text);
}

// Replaces a file in one step, as a program that saves through a new file does: the folder changes.
void replaceFile(const QString &path, const std::string &bytes)
{
    const QString temporary = path + QStringLiteral(".new~");
    writeBytes(temporary, bytes);
    QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
}

} // namespace

class TestArchiveWindow final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpFolder();
        QVERIFY(QDir(m_path).mkdir("bank"));
        writeBytes(bank("own.pch"), patchWithNotes({"a warm pad", "\xA9 2025 me"}));
        writeBytes(bank("other.pch"), patchWithNotes({"Bass", "(C) 1998 Wizoo"}));
        writeBytes(
            bank("two.pch"), patchWithNotes({"COPYRIGHT 1998, Keith R. Crosley", ".", "\xA9 Copyright 2002 Roland"}));
        writeBytes(bank("plain.pch"), patchWithNotes({"Jazz organ", "\xC9lan vital"}));
        writeBytes(bank("keys.pch"), keyNotesPatch({"(c) Marko Ettlich - 10/2002", "pad"}));
        openWindow();
        m_form->setCurrentMessage("Mine", kStamp);
        m_form->SetPatchRoot(bank().toStdString());
    }

    void cleanup() { tearDown(); }

    // ---- another author's notice

    // A patch whose notes hold a notice that is no line of the current message shows the sign, its
    // notices (as the notes box shows them: a key's value, not the key) named in its tooltip.
    void noticeMarkNamesTheNotices_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("notices");
        QTest::addColumn<QString>("tip");
        QTest::newRow("one") << "other.pch" << 1
                             << "Lacks the stamp 'Mine'\nHolds another author's notice:\n  (C) 1998 Wizoo";
        QTest::newRow("two") << "two.pch" << 2
                             << "Lacks the stamp 'Mine'\nHolds other authors' notices:\n  COPYRIGHT 1998, Keith R. "
                                "Crosley\n  \u00A9 Copyright 2002 Roland";
        QTest::newRow("keys")
            << "keys.pch" << 1
            << "Lacks the stamp 'Mine'\nHolds another author's notice:\n  (c) Marko Ettlich - 10/2002";
        QTest::newRow("own stamp, an earlier year")
            << "own.pch" << 0 << "Holds the stamp 'Mine' with an earlier year (2025)";
        QTest::newRow("no notice") << "plain.pch" << 0 << "Lacks the stamp 'Mine'";
    }

    void noticeMarkNamesTheNotices()
    {
        QFETCH(QString, name);
        QFETCH(int, notices);
        QFETCH(QString, tip);
        QTRY_VERIFY(rowData(name, korvel::FileListModel::kNoticeRole).isValid());
        QCOMPARE(rowData(name, korvel::FileListModel::kNoticeRole).toInt(), notices);
        QCOMPARE(rowData(name, Qt::ToolTipRole).toString(), tip);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Whose notice a line is depends on the current message: taken as the own one, it is no longer
    // another author's, and the user's old stamp becomes one.
    void noticeMarkFollowsTheMessage()
    {
        QTRY_COMPARE(rowData("other.pch", korvel::FileListModel::kNoticeRole).toInt(), 1);
        m_form->setCurrentMessage("Wizoo", {"(C) {year} Wizoo"});
        QTRY_COMPARE(rowData("own.pch", korvel::FileListModel::kNoticeRole).toInt(), 1);
        QTRY_COMPARE(rowData("other.pch", korvel::FileListModel::kNoticeRole).toInt(), 0);
        QCOMPARE(rowData("other.pch", Qt::ToolTipRole).toString(),
            QStringLiteral("Holds the stamp 'Wizoo' with an earlier year (1998)"));
    }

    // ---- "Find in notes"

    // Ctrl+F opens the box; the list narrows to the patches whose notes hold the text in any case,
    // accented capitals too, keys read as the notes box shows them; Escape closes it and the whole
    // list is back.
    void findNarrowsTheList()
    {
        QTRY_COMPARE(rowData("keys.pch", korvel::FileListModel::kNoticeRole).isValid(), true);
        activate();
        QVERIFY(!findBar()->isVisible());
        QTest::keyClick(m_form.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(findEdit()->hasFocus());
        QVERIFY(findBar()->isVisible());

        const std::pair<QString, QStringList> searches[] = {
            {"PAD", {"keys.pch", "own.pch"}},
            {"wizoo", {"other.pch"}},
            {"\u00E9LAN", {"plain.pch"}}, // "Élan" in the notes
            {"L0=", {}}, // the key form's keys are not its notes
            {"organ\u20ACx", {}}, // a character that no notes can hold
            {"1998", {"other.pch", "two.pch"}},
        };
        for (const auto &[text, expected] : searches) {
            // The first is typed, and searched once the typing stops; the others are searched by Return.
            findEdit()->selectAll();
            if (text == searches[0].first) {
                QTest::keyClicks(findEdit(), text);
            } else {
                findEdit()->insert(text);
                QTest::keyClick(findEdit(), Qt::Key_Return);
            }
            QTRY_COMPARE(findBar()->searchedText(), text);
            QTRY_COMPARE(listed(), expected);
            QTRY_COMPARE(findCount(), QStringLiteral("%1 of 5").arg(expected.size()));
        }
        QTest::keyClick(findEdit(), Qt::Key_Escape);
        QTRY_COMPARE(listed(), allPatches());
        QVERIFY(!findBar()->isVisible());
        QVERIFY(fileList()->hasFocus());
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // The search and the stamp filter narrow the list together; a search stays on in another folder.
    void findCombinesWithTheStampFilter()
    {
        openFind();
        search("pad");
        QTRY_COMPARE(listed(), (QStringList{"keys.pch", "own.pch"}));
        child<QToolButton>(m_form, "ButtonOnlyUnstamped")->click();
        QTRY_COMPARE(listed(), (QStringList{"keys.pch"}));
        child<QToolButton>(m_form, "ButtonOnlyUnstamped")->click();
        QTRY_COMPARE(listed(), (QStringList{"keys.pch", "own.pch"}));

        QVERIFY(QDir(m_path).mkdir("other"));
        writeBytes(m_path + "/other/pad.pch", patchWithNotes({"Pad of strings"}));
        writeBytes(m_path + "/other/lead.pch", patchWithNotes({"Lead"}));
        m_form->SetPatchRoot((m_path + "/other").toStdString());
        QTRY_COMPARE(listed(), (QStringList{"pad.pch"}));
        child<QToolButton>(findBar(), "ButtonCloseFind")->click();
        QTRY_COMPARE(listed(), (QStringList{"lead.pch", "pad.pch"}));
    }

    // Patches that come, change or go while the search is on are searched as they are now.
    void findFollowsTheDisk()
    {
        openFind();
        search("organ");
        QTRY_COMPARE(listed(), (QStringList{"plain.pch"}));
        writeBytes(bank("new.pch"), patchWithNotes({"Church ORGAN"}));
        QTRY_COMPARE(listed(), (QStringList{"new.pch", "plain.pch"}));
        replaceFile(bank("plain.pch"), patchWithNotes({"Jazz piano"}));
        QTRY_COMPARE(listed(), (QStringList{"new.pch"}));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // The marker searches again, from the notes it keeps, whenever the text changes, however quickly:
    // once it is idle, every mark it gave last holds what the last text finds, never an earlier one's.
    void markerSearchesAreNeverStale()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr int kPatches = 300;
        std::vector<std::string> names;
        for (int i = 0; i < kPatches; ++i) {
            const std::string name = "p" + std::to_string(i) + ".pch";
            writeBytes(dir.filePath(QString::fromStdString(name)), patchWithNotes({"n" + std::to_string(i % 7)}));
            names.push_back(name);
        }
        korvel::StampMarker marker;
        std::map<std::string, bool> holds;
        connect(&marker, &korvel::StampMarker::marked, &marker, [&](const korvel::StampMarker::Batch &batch) {
            for (const auto &[name, mark] : batch)
                holds[name] = mark.holdsText;
        });
        QSignalSpy idle(&marker, &korvel::StampMarker::idle);
        marker.start(dir.path().toStdString(), names, korvel::MessageTemplate(kStamp), "2026-01-04");
        for (const char *text : {"n1", "N2", "n3", "", "n4", "n5"})
            marker.setSearch(korvel::NotesSearch(text));
        QTRY_VERIFY(!idle.isEmpty() && !marker.busy());
        QCOMPARE(holds.size(), std::size_t(kPatches));
        for (int i = 0; i < kPatches; ++i)
            QVERIFY2(holds["p" + std::to_string(i) + ".pch"] == (i % 7 == 5), qPrintable(QString::number(i)));

        // Once more from the notes kept, without a single patch read again: the patches are gone.
        QVERIFY(dir.remove());
        idle.clear();
        marker.setSearch(korvel::NotesSearch("N6"));
        QTRY_VERIFY(!idle.isEmpty() && !marker.busy());
        for (int i = 0; i < kPatches; ++i)
            QVERIFY2(holds["p" + std::to_string(i) + ".pch"] == (i % 7 == 6), qPrintable(QString::number(i)));
    }

    // The real patches: the sign and the search agree with the notes as korvel-stamp reads them.
    void realPatchesMarkedAndSearched()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        m_form->SetPatchRoot(dir.toStdString());
        const korvel::MessageTemplate own(kStamp);
        const korvel::Catalogue catalogue(&own, korvel::stampDateToday());
        const korvel::NotesSearch punter("PUNTER");
        QStringList withNotices;
        QStringList holdingPunter;
        for (const std::string &name : fileList()->folderNames()) {
            const auto entry = catalogue.entryFor(dir.toStdString() + "/" + name);
            if (!entry.notices.empty())
                withNotices << QString::fromStdString(name);
            if (punter.isIn(entry.notes))
                holdingPunter << QString::fromStdString(name);
        }
        QVERIFY(withNotices.size() > 10);
        QVERIFY(!holdingPunter.isEmpty());
        QTRY_COMPARE(withNoticeSign(), withNotices);
        openFind();
        search("punter");
        QTRY_COMPARE(listed(), holdingPunter);
        qInfo("%lld real patches show another author's notice, %lld hold \"punter\"", qlonglong(withNotices.size()),
            qlonglong(holdingPunter.size()));
    }

    // ---- "Export catalogue…"

    // The catalogue of the patches listed (here those that a search leaves), or of the folder's tree,
    // in the format chosen, to the file chosen; the box says how many patches it holds.
    void exportWritesTheCatalogue_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::addColumn<int>("format"); // the dialog's entry: HTML, CSV, JSON
        QTest::addColumn<QString>("summary");
        QTest::newRow("listed, JSON") << false << 2 << "Exported the catalogue of 2 patches to %1.";
        QTest::newRow("tree, CSV") << true << 1 << "Exported the catalogue of 6 patches to %1.";
        QTest::newRow("tree, HTML") << true << 0 << "Exported the catalogue of 6 patches to %1.";
    }

    void exportWritesTheCatalogue()
    {
        QFETCH(bool, tree);
        QFETCH(int, format);
        QFETCH(QString, summary);
        QVERIFY(QDir(bank()).mkdir("deeper"));
        writeBytes(bank("deeper/deep.pch"), patchWithNotes({"Deep pad", "(c) 2001 Deep"}));
        openFind();
        search("wizoo");
        QTRY_COMPARE(listed(), (QStringList{"other.pch"}));
        search("1998");
        QTRY_COMPARE(listed(), (QStringList{"other.pch", "two.pch"}));
        const QString output = file("catalogue.out");
        korvel::FileDialog::setNextFileName(output);
        const QString text = exportCatalogue([&](korvel::CatalogueExportDialog *dialog) {
            QVERIFY(child<QRadioButton>(dialog, "RadioExportListed")->text().contains("2 patches"));
            child<QRadioButton>(dialog, tree ? "RadioExportTree" : "RadioExportListed")->setChecked(true);
            child<QComboBox>(dialog, "ComboExportFormat")->setCurrentIndex(format);
            child<QPushButton>(dialog, "ButtonExport")->click();
        });
        QCOMPARE(text, summary.arg(output));
        const QString start = korvel::FileDialog::lastRequest().fileName;
        QCOMPARE(start, bank(QStringLiteral("catalogue.") + QStringList{"html", "csv", "json"}[format]));
        const QByteArray written = QByteArray::fromStdString(testsupport::readBytes(output));
        if (format == 2) {
            const QJsonArray patches = QJsonDocument::fromJson(written).object()["patches"].toArray();
            QCOMPARE(patches.size(), 2);
            QCOMPARE(patches[0].toObject()["path"].toString(), bank("other.pch"));
            QCOMPARE(patches[0].toObject()["notices"].toArray(), (QJsonArray{"(C) 1998 Wizoo"}));
            QCOMPARE(patches[1].toObject()["notices"].toArray().size(), 2);
        } else {
            QVERIFY(written.contains(bank("deeper/deep.pch").toUtf8()));
            QVERIFY(written.contains("(c) 2001 Deep"));
            QCOMPARE(written.startsWith("<!DOCTYPE html>"), format == 0);
        }
    }

    // A file that cannot be written is told, and a cancelled file dialog writes nothing.
    void exportFailuresAreTold()
    {
        korvel::FileDialog::setNextFileName(file("no such folder/catalogue.html"));
        const QString text = exportCatalogue(
            [](korvel::CatalogueExportDialog *dialog) { child<QPushButton>(dialog, "ButtonExport")->click(); });
        QVERIFY2(text.startsWith("The catalogue could not be written to " + file("no such folder/catalogue.html")),
            qPrintable(text));
        QCOMPARE(m_form->findChild<QMessageBox *>("ExportSummary")->icon(), QMessageBox::Warning);

        korvel::FileDialog::setNextCancel();
        testsupport::answerModal<korvel::CatalogueExportDialog>(
            [this] { child<QAction>(m_form, "MenuItemExportCatalogue")->trigger(); },
            [](korvel::CatalogueExportDialog *dialog) { child<QPushButton>(dialog, "ButtonExport")->click(); });
        QCOMPARE(QDir(m_path).entryList(QDir::Files), QStringList());
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // ---- "Find and replace in notes…"

    // The text is replaced inside the notes of the patches chosen (keys kept as keys), after a
    // question that counts them; the marks follow; the summary's Undo gives back every byte.
    void replaceThenUndo_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("listed") << false << "1998"
                                << "1999"
                                << "Replace 2 occurrences of '1998' with '1999' in 2 of 5 patches?"
                                << QStringList{"other.pch", "two.pch"};
        QTest::newRow("tree, keys too") << true << "pad"
                                        << "Pad é"
                                        << "Replace 3 occurrences of 'pad' with 'Pad é' in 3 of 6 patches?"
                                        << QStringList{"deeper/deep.pch", "keys.pch", "own.pch"};
    }

    void replaceThenUndo()
    {
        QFETCH(bool, tree);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, question);
        QFETCH(QStringList, changed);
        QVERIFY(QDir(bank()).mkdir("deeper"));
        writeBytes(bank("deeper/deep.pch"), patchWithNotes({"Deep pad"}));
        QTRY_COMPARE(rowData("other.pch", korvel::FileListModel::kNoticeRole).toInt(), 1);
        const std::map<QString, std::string> before = bankBytes();

        QString asked;
        korvel::setGoOnAnswererForTesting([&](const QString &text) {
            asked = text;
            return true;
        });
        const QString summary = replace(from, to, tree ? "RadioReplaceTree" : "RadioReplaceListed");
        korvel::setGoOnAnswererForTesting({});
        QCOMPARE(asked, question);
        QCOMPARE(summary, QStringLiteral("Replaced %1 occurrences in %1 patches.").arg(changed.size()));
        for (const auto &[name, bytes] : bankBytes()) {
            std::string expected = before.at(name);
            if (changed.contains(name)) {
                const std::string f = korvel::toAnsi(from);
                expected.replace(expected.find(f), f.size(), korvel::toAnsi(to));
            }
            QVERIFY2(bytes == expected, qPrintable(name));
        }
        if (!tree)
            QTRY_VERIFY(rowData("other.pch", Qt::ToolTipRole).toString().endsWith("(C) 1999 Wizoo"));

        auto *box = m_form->findChild<QMessageBox *>("ReplaceSummary");
        child<QPushButton>(box, "UndoButton")->click();
        QTRY_VERIFY(m_form->findChild<QMessageBox *>("UndoSummary"));
        QTRY_VERIFY(bankBytes() == before);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Nothing to replace, a question answered No, and a text the notes cannot hold: nothing written.
    void replaceRefusals()
    {
        const std::map<QString, std::string> before = bankBytes();
        QCOMPARE(replace("no such text", "x", "RadioReplaceListed", "ReplaceNothing"),
            QStringLiteral("No notes of the 5 patches hold 'no such text': nothing to replace."));

        // A replacement that would close the notes early fails the patch, which is named.
        QCOMPARE(replace("Bass", "[/Notes]", "RadioReplaceListed", "ReplaceNothing"),
            QStringLiteral("Nothing to replace: 1 patch cannot be changed.\n") + bank("other.pch")
                + ": Replacing the text would make a notes line read as the closing marker \"[/Notes]\"; the "
                  "patch is left as it is");

        bool asked = false;
        korvel::setGoOnAnswererForTesting([&](const QString &) {
            asked = true;
            return false;
        });
        askToReplace("Bass", "Cello", "RadioReplaceListed");
        QTRY_VERIFY(asked);
        korvel::setGoOnAnswererForTesting({});
        QVERIFY(!m_form->findChild<QMessageBox *>("ReplaceSummary"));

        askToReplace("Bass", "\u2603", "RadioReplaceListed");
        QCOMPARE(m_folder->errors().size(), 1);
        QVERIFY2(m_folder->errors().constFirst().startsWith("The text to put in its place: "),
            qPrintable(m_folder->errors().constFirst()));
        m_folder->errors().clear();
        QVERIFY(bankBytes() == before);
    }

    // A file that is no patch by its content is among those the question says cannot be changed; the
    // run leaves it as it is and names it, and only a failure would make the summary a warning.
    void replaceLeavesFilesThatAreNoPatches()
    {
        const std::string binary("\x01\x02[Header]\r\n\x00\xff", 14);
        writeBytes(bank("binary.pch"), binary);
        QTRY_VERIFY(!rowData("binary.pch", korvel::FileListModel::kNotPatchRole).toString().isEmpty());
        const QString why = bank("binary.pch")
            + ": Not a patch: it holds bytes that are no text (byte 0x01 at offset 0); it was left as it is";
        QString asked;
        korvel::setGoOnAnswererForTesting([&](const QString &text) {
            asked = text;
            return true;
        });
        const QString summary = replace("Bass", "Cello", "RadioReplaceListed");
        korvel::setGoOnAnswererForTesting({});
        QCOMPARE(
            asked, "Replace 1 occurrence of 'Bass' with 'Cello' in 1 of 6 patches? 1 patch cannot be changed:\n" + why);
        QCOMPARE(summary, QStringLiteral("Replaced 1 occurrence in 1 patch, 1 file is not a patch:"));
        auto *box = m_form->findChild<QMessageBox *>("ReplaceSummary");
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(testsupport::shownReasons(box), why);
        QCOMPARE(testsupport::readBytes(bank("binary.pch")), binary);
        QCOMPARE(m_folder->errors(), QStringList());
    }

private:
    // Every file below the bank folder by its path there, and its bytes.
    std::map<QString, std::string> bankBytes() const
    {
        std::map<QString, std::string> files;
        for (const char *name : {"keys.pch", "other.pch", "own.pch", "plain.pch", "two.pch", "deeper/deep.pch"}) {
            if (QFile::exists(bank(name)))
                files[QString::fromLatin1(name)] = testsupport::readBytes(bank(name));
        }
        return files;
    }

    // "Find and replace in notes…" from the menu, with the patches of that choice; the text of the box
    // it ends with (the summary, unless another is named), left up.
    QString replace(const QString &from, const QString &to, const char *choice, const char *endBox = "ReplaceSummary")
    {
        delete m_form->findChild<QMessageBox *>(endBox);
        askToReplace(from, to, choice);
        if (QString::fromLatin1(endBox) == "ReplaceNothing") {
            // That box is modal: it is answered from inside its loop.
            QString informative;
            const QString shown = testsupport::answerMessageBox([] {},
                [&](QMessageBox *box) {
                    informative = testsupport::shownReasons(box);
                    box->accept();
                });
            return informative.isEmpty() ? shown : shown + QLatin1Char('\n') + informative;
        }
        QMessageBox *box = nullptr;
        [&] { QTRY_VERIFY((box = m_form->findChild<QMessageBox *>(endBox))); }();
        return box ? box->text() : QString();
    }

    // Opens "Find and replace in notes…" from the menu and asks for that replacement.
    void askToReplace(const QString &from, const QString &to, const char *choice)
    {
        testsupport::answerModal<korvel::NotesReplaceDialog>(
            [this] { child<QAction>(m_form, "MenuItemReplaceInNotes")->trigger(); },
            [&](korvel::NotesReplaceDialog *dialog) {
                child<QLineEdit>(dialog, "EditReplaceFrom")->setText(from);
                child<QLineEdit>(dialog, "EditReplaceTo")->setText(to);
                child<QRadioButton>(dialog, choice)->setChecked(true);
                child<QPushButton>(dialog, "ButtonReplace")->click();
            });
    }

    // "Export catalogue…" from the menu, the dialog answered by `act`; the summary's text once it is
    // up (the summary closed then).
    QString exportCatalogue(const std::function<void(korvel::CatalogueExportDialog *)> &act)
    {
        delete m_form->findChild<QMessageBox *>("ExportSummary");
        testsupport::answerModal<korvel::CatalogueExportDialog>(
            [this] { child<QAction>(m_form, "MenuItemExportCatalogue")->trigger(); }, act);
        QMessageBox *box = nullptr;
        [&] { QTRY_VERIFY((box = m_form->findChild<QMessageBox *>("ExportSummary"))); }();
        return box ? box->text() : QString();
    }

    QString bank(const QString &file = {}) const { return m_path + "/bank" + (file.isEmpty() ? "" : "/" + file); }

    korvel::NotesFindBar *findBar() const { return child<korvel::NotesFindBar>(m_form, "PanelFindNotes"); }
    QLineEdit *findEdit() const { return child<QLineEdit>(m_form, "EditFindNotes"); }
    QString findCount() const { return child<QLabel>(m_form, "LabelFindCount")->text(); }

    void openFind()
    {
        child<QAction>(m_form, "MenuItemFindInNotes")->trigger();
        QTRY_VERIFY(findBar()->isVisible());
    }

    void search(const QString &text)
    {
        findEdit()->setText(text);
        QTest::keyClick(findEdit(), Qt::Key_Return);
        QTRY_COMPARE(findBar()->searchedText(), text);
    }

    static QStringList allPatches() { return {"keys.pch", "other.pch", "own.pch", "plain.pch", "two.pch"}; }

    // The listed patches that show the sign of another author's notice, once every mark is known.
    QStringList withNoticeSign() const
    {
        QStringList names;
        for (const QString &name : listed()) {
            const QVariant notices = rowData(name, korvel::FileListModel::kNoticeRole);
            if (!notices.isValid())
                return {QStringLiteral("(marks not all known yet)")};
            if (notices.toInt() > 0)
                names << name;
        }
        return names;
    }
};

QTEST_MAIN(TestArchiveWindow)
#include "TestArchiveWindow.moc"
