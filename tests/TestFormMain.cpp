// The main window as a user meets it: the browser's event chains, the notes box, stamping, saving,
// and the layout of the bars and columns.

#include "TestSupport.h"

#include "app/Globals.h"
#include "forms/FrmMain.h"
#include "patch/PatchFiles.h"
#include "platform/io/TextFile.h"
#include "platform/widgets/ColumnSplitter.h"
#include "platform/widgets/DirectoryListBox.h"
#include "platform/widgets/DriveComboBox.h"
#include "platform/widgets/ErrorGuard.h"
#include "platform/widgets/FileListBox.h"
#include "platform/widgets/FileNameEdit.h"
#include "platform/widgets/FilterComboBox.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cerrno>

using korvel::LineList;
using korvel::TFormMain;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const std::string kPatchA = crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "notes of a", ".", "end",
                                  "[/Notes]", "[ModuleDump]", "1 2 3"});
const std::string kPatchB = crlf({"[Header]", "[/Header]", "[Notes]", "notes of b", "[/Notes]"});
const std::string kPatchNoNotes = crlf({"[Header]", "Version=3.0", "[/Header]"});

// Types text as key presses, characters outside Latin-1 included.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestFormMain final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_startDir = QDir::currentPath(); }

    // Every test starts a new window in a fresh folder of patches, which is the current directory.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_path = QDir(m_dir->path()).canonicalPath();
        writeBytes(file("a.pch"), kPatchA);
        writeBytes(file("b.pch"), kPatchB);
        writeBytes(file("c.pch"), kPatchNoNotes);
        writeBytes(file("list.PchList"), crlf({"[Notes]", "in a list", "[/Notes]"}));
        QVERIFY(QDir(m_path).mkdir("sub"));
        writeBytes(file("sub/s.pch"), kPatchB);
        QVERIFY(QDir::setCurrent(m_path));
        // A configuration file of this test's own, written when the window goes.
        korvel::setIniFileNameForTesting((m_path + "/config/korvel.INI").toStdString());
        QVERIFY(QDir(m_path).mkdir("config"));
        m_errors.clear();
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
        m_form.reset(new TFormMain);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanup()
    {
        m_form.reset();
        korvel::TextWriter::setWriteFunctionForTesting({});
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
        QDir::setCurrent(m_startDir);
    }

    void firstRunShowsTheMask()
    {
        QCOMPARE(m_form->windowTitle(), QStringLiteral(" | KoRvel - patch stamper | *.pch"));
        QCOMPARE(m_form->EditFileName->text(), std::string("*.pch"));
        QCOMPARE(m_form->FPatchFileName, std::string("*.pch"));
        QCOMPARE(m_form->MemoNotes->toPlainText(), QString());
        QCOMPARE(m_form->FTitle, std::string("KoRvel - patch stamper"));
        QCOMPARE(m_errors, QStringList());
    }

    void selectingOnePatchShowsItsNotes()
    {
        clickFile("a.pch");
        QCOMPARE(m_form->MemoNotes->toPlainText(), QStringLiteral("notes of a\n.\nend"));
        const QString full = file("a.pch");
        QCOMPARE(m_form->FPatchFileName, full.toStdString());
        QCOMPARE(m_form->EditFileName->text(), full.toStdString());
        QCOMPARE(m_form->EditFileName->toolTip(), full);
        QCOMPARE(m_form->windowTitle(), " | KoRvel - patch stamper | " + full);
    }

    void selectingByKeyboardShowsTheNotes()
    {
        clickFile("a.pch");
        QTest::keyClick(m_form->FileListBox, Qt::Key_Down);
        QCOMPARE(m_form->FPatchFileName, file("b.pch").toStdString());
        QCOMPARE(m_form->MemoNotes->toPlainText(), QStringLiteral("notes of b"));
    }

    void patchWithoutNotesShowsNothingAndSaveAppends()
    {
        clickFile("c.pch");
        QCOMPARE(m_form->MemoNotes->toPlainText(), QString());
        m_form->MemoNotes->setPlainText(QStringLiteral("new notes"));
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(readBytes(file("c.pch")), kPatchNoNotes + crlf({"[Notes]", "new notes", "[/Notes]"}));
        QCOMPARE(m_errors, QStringList());
    }

    void twoSelectedEmptyTheNotes()
    {
        clickFile("a.pch");
        clickFile("b.pch", Qt::ControlModifier);
        QCOMPARE(m_form->FileListBox->SelCount(), 2);
        QCOMPARE(m_form->MemoNotes->toPlainText(), QString());
        QCOMPARE(m_form->FPatchFileName, file("b.pch").toStdString());
        // Saving still writes the (empty) notes box into the current item's patch.
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(readBytes(file("b.pch")), crlf({"[Header]", "[/Header]", "[Notes]", "[/Notes]"}));
    }

    void folderChangeEmptiesNameNotesAndCaption()
    {
        clickFile("a.pch");
        m_form->SetPatchRoot(file("sub").toStdString());
        QCOMPARE(m_form->EditFileName->text(), std::string());
        QCOMPARE(m_form->FPatchFileName, std::string());
        QCOMPARE(m_form->MemoNotes->toPlainText(), QString());
        QCOMPARE(m_form->windowTitle(), QStringLiteral(" | KoRvel - patch stamper | "));
        QCOMPARE(m_form->FPatchRoot, file("sub").toStdString());
        QCOMPARE(QDir::currentPath(), file("sub"));
        QCOMPARE(m_form->FileListBox->fileNames(), std::vector<std::string>{"s.pch"});
    }

    void filterChangeEmptiesNameAndNotes()
    {
        clickFile("a.pch");
        m_form->FilterComboBox->setCurrentIndex(1);
        emit m_form->FilterComboBox->activated(1);
        QCOMPARE(m_form->FileListBox->mask(), std::string("*.*"));
        QCOMPARE(m_form->EditFileName->text(), std::string());
        QCOMPARE(m_form->MemoNotes->toPlainText(), QString());
        QCOMPARE(m_form->windowTitle(), QStringLiteral(" | KoRvel - patch stamper | "));
    }

    void choosingTheFolderShownChangesNothing()
    {
        clickFile("a.pch");
        m_form->MemoNotes->appendPlainText(QStringLiteral("unsaved edit"));
        const QString notes = m_form->MemoNotes->toPlainText();
        m_form->DirectoryListBox->setDirectory(m_path.toStdString());
        m_form->SetPatchRoot(m_path.toStdString());
        QCOMPARE(m_form->MemoNotes->toPlainText(), notes);
        QCOMPARE(m_form->FPatchFileName, file("a.pch").toStdString());
    }

    void missingFolderShowsTheErrorAndKeepsTheBrowser()
    {
        clickFile("a.pch");
        try {
            m_form->SetPatchRoot(file("gone").toStdString());
            QFAIL("no error raised");
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid filename"));
        }
        QCOMPARE(m_form->FPatchRoot, file("gone").toStdString());
        QCOMPARE(m_form->DirectoryListBox->directory(), m_path.toStdString());
        QCOMPARE(QDir::currentPath(), m_path);
        QCOMPARE(m_form->FPatchFileName, file("a.pch").toStdString());
    }

    void patchListsAreNeverReadOrWritten()
    {
        m_form->FilterComboBox->setCurrentIndex(1);
        emit m_form->FilterComboBox->activated(1);
        clickFile("list.PchList");
        QCOMPARE(m_form->FPatchFileName, file("list.PchList").toStdString());
        QCOMPARE(m_form->MemoNotes->toPlainText(), QString());
        m_form->MemoNotes->setPlainText(QStringLiteral("would overwrite"));
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(readBytes(file("list.PchList")), crlf({"[Notes]", "in a list", "[/Notes]"}));
        QCOMPARE(m_errors, QStringList());
    }

    void patchListExtensionInAnyCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isList");
        QTest::newRow("capitals") << "/x/a.PCHLIST" << true;
        QTest::newRow("small letters") << "a.pchlist" << true;
        QTest::newRow("mixed") << "/x/a.b.PchList" << true;
        QTest::newRow("patch") << "/x/a.pch" << false;
        QTest::newRow("list in the folder's name only") << "/x.pchlist/a" << false;
        QTest::newRow("longer extension") << "a.pchlists" << false;
    }

    void patchListExtensionInAnyCase()
    {
        QFETCH(QString, name);
        QFETCH(bool, isList);
        QCOMPARE(korvel::isPatchList(name.toStdString()), isList);
    }

    void stampingAppendsOnANewLineEachTime()
    {
        m_form->FStampLines = {"\xA9 2026 me", "all rights"};
        m_form->MemoNotes->setPlainText(QStringLiteral("my notes"));
        QTest::mouseClick(m_form->SpeedButtonAppendCopyRight, Qt::LeftButton);
        QTest::mouseClick(m_form->SpeedButtonAppendCopyRight, Qt::LeftButton);
        QCOMPARE(m_form->notesLines(),
                 (LineList{"my notes", "\xA9 2026 me", "all rights", "\xA9 2026 me", "all rights"}));
    }

    void stampingAfterALineBreakAddsNoEmptyLine()
    {
        m_form->FStampLines = {"stamp"};
        m_form->MemoNotes->setPlainText(QStringLiteral("my notes\n"));
        QTest::mouseClick(m_form->SpeedButtonAppendCopyRight, Qt::LeftButton);
        QCOMPARE(m_form->notesLines(), (LineList{"my notes", "stamp"}));
    }

    void stampingWithoutLinesAppendsNothing()
    {
        m_form->MemoNotes->setPlainText(QStringLiteral("my notes"));
        QTest::mouseClick(m_form->SpeedButtonAppendCopyRight, Qt::LeftButton);
        QCOMPARE(m_form->MemoNotes->toPlainText(), QStringLiteral("my notes"));
    }

    void saveWithoutPatchIsRefused_data()
    {
        QTest::addColumn<QString>("patch");
        QTest::newRow("the mask at start-up") << "*.pch";
        QTest::newRow("nothing selected after a folder change") << "";
    }

    void saveWithoutPatchIsRefused()
    {
        QFETCH(QString, patch);
        if (patch.isEmpty())
            m_form->SetPatchRoot(file("sub").toStdString());
        QCOMPARE(m_form->FPatchFileName, patch.toStdString());
        const QStringList before = folderEntries(QDir::currentPath());
        m_form->MemoNotes->setPlainText(QStringLiteral("notes"));
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(m_errors, QStringList{QStringLiteral("Invalid filename")});
        QCOMPARE(folderEntries(QDir::currentPath()), before);
        QCOMPARE(m_form->MemoNotes->toPlainText(), QStringLiteral("notes"));
    }

    void failedSaveKeepsNotesAndPatch()
    {
        clickFile("a.pch");
        m_form->MemoNotes->appendPlainText(QStringLiteral("more"));
        const QString notes = m_form->MemoNotes->toPlainText();
        korvel::TextWriter::setWriteFunctionForTesting([](int, const void *, std::size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        });
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(m_errors, QStringList{QStringLiteral("Disk full")});
        QCOMPARE(m_form->MemoNotes->toPlainText(), notes);
        QCOMPARE(readBytes(file("a.pch")), kPatchA);
        QCOMPARE(testsupport::temporaryFiles(QFileInfo(file("a.pch")).path()), QStringList{});
    }

    void highBytesSurviveLoadEditAndSave()
    {
        std::string all;
        for (int b = 0x80; b <= 0xFF; ++b)
            all += static_cast<char>(b);
        writeBytes(file("a.pch"), crlf({"[Notes]", all, "[/Notes]", "[Tail]"}));
        clickFile("a.pch");
        QTest::keyClick(m_form->MemoNotes, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(m_form->MemoNotes, Qt::Key_Return);
        typeText(m_form->MemoNotes, QStringLiteral("\u00A9 caf\u00E9 \u20AC"));
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(readBytes(file("a.pch")), crlf({"[Notes]", all, "\xA9 caf\xE9 \x80", "[/Notes]", "[Tail]"}));
    }

    void characterOutsideTheCodePageRefusesTheSave()
    {
        clickFile("a.pch");
        QTest::keyClick(m_form->MemoNotes, Qt::Key_End, Qt::ControlModifier);
        typeText(m_form->MemoNotes, QStringLiteral(" \u03A9"));
        QTest::mouseClick(m_form->SpeedButtonSavePatch, Qt::LeftButton);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(QStringLiteral("U+03A9")), qPrintable(m_errors.first()));
        QCOMPARE(readBytes(file("a.pch")), kPatchA);
        QVERIFY(m_form->MemoNotes->toPlainText().endsWith(QStringLiteral("\u03A9")));
    }

    void setMessageNameLeavesAnEqualCaptionAlone()
    {
        m_form->SetMessageName("Mine");
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Mine | KoRvel - patch stamper | *.pch"));
        m_form->setWindowTitle(QStringLiteral("changed elsewhere"));
        m_form->SetMessageName("Mine");
        QCOMPARE(m_form->windowTitle(), QStringLiteral("changed elsewhere"));
    }

    void hiddenSlotButtonsTakeNoAccelerator()
    {
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QSignalSpy about(m_form->SpeedButtonAbout, &QToolButton::clicked);
        QSignalSpy slotA(m_form->SpeedButton4, &QToolButton::clicked);
        // The About window opens modally; close it as soon as it shows.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(20);
        QTest::keyClick(m_form.get(), Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(about.count(), 1); // an accelerator presses the button visibly, then clicks
        QCOMPARE(slotA.count(), 0);
    }

    void designedComponents()
    {
        const std::pair<QToolButton *, QString> visible[] = {
            {m_form->SpeedButtonSetCopyRight, "&Messages"}, {m_form->SpeedButton2, "&Edit"},
            {m_form->SpeedButtonOptions, "&Options..."}, {m_form->SpeedButtonAbout, "&About..."},
            {m_form->SpeedButtonExit, "E&xit"}};
        for (const auto &[button, caption] : visible) {
            QCOMPARE(button->text(), caption);
            QVERIFY(button->isVisible());
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QCOMPARE(button->height(), 25);
        }
        for (QToolButton *slot : {m_form->SpeedButton4, m_form->SpeedButton3, m_form->SpeedButton5, m_form->SpeedButton6})
            QVERIFY(!slot->isVisible());
        QCOMPARE(m_form->PanelTop->height(), 27);
        QCOMPARE(m_form->PanelLeft->width(), 169);
        QCOMPARE(m_form->PanelMid->width(), 184);
        QCOMPARE(m_form->PanelPatchButtons->height(), 29);
        QVERIFY(m_form->EditFileName->isReadOnly());
        QCOMPARE(m_form->MemoNotes->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(m_form->FilterComboBox->count(), 2);
        QCOMPARE(m_form->FilterComboBox->itemText(0), QStringLiteral("Patch files (*.pch)"));
        QCOMPARE(m_form->FilterComboBox->itemText(1), QStringLiteral("All files"));
    }

    void toolButtonsFollowTheRightEdge_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("designed") << 640;
        QTest::newRow("517: Options meets Edit") << 517;
        QTest::newRow("516: Options overlaps Edit") << 516;
        QTest::newRow("198: Options at the left edge") << 198;
        QTest::newRow("197: Options cut off") << 197;
        QTest::newRow("wide") << 1200;
    }

    void toolButtonsFollowTheRightEdge()
    {
        QFETCH(int, width);
        m_form->setMinimumSize(0, 0);
        m_form->resize(width, 480);
        QTRY_COMPARE(m_form->PanelTop->width(), width);
        QCOMPARE(m_form->SpeedButtonExit->x(), width - 55);
        QCOMPARE(m_form->SpeedButtonAbout->x(), width - 55 - 64);
        QCOMPARE(m_form->SpeedButtonOptions->x(), width - 198);
        QCOMPARE(m_form->SpeedButtonSetCopyRight->x(), 1);
        QCOMPARE(m_form->SpeedButton2->x(), 273);
        QCOMPARE(m_form->SpeedButtonOptions->x() < m_form->SpeedButton2->geometry().right() + 1, width < 517);
    }

    void browserBoxesFillTheirColumns()
    {
        checkBoxesFillColumns();
        dragBar(1, 250);
        QCOMPARE(m_form->PanelLeft->width(), 250);
        checkBoxesFillColumns();
        m_form->resize(900, 600);
        QTRY_COMPARE(m_form->PanelTop->width(), 900);
        checkBoxesFillColumns();
        QCOMPARE(m_form->PanelLeft->width(), 250);
        QCOMPARE(m_form->PanelMid->width(), 184);
    }

    void narrowColumnCollapses()
    {
        dragBar(1, 25);
        QCOMPARE(m_form->PanelBottom->columnWidth(0), 0);
        checkBoxesFillColumns();
    }

private:
    QString file(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    void clickFile(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const auto &names = m_form->FileListBox->fileNames();
        const auto it = std::find(names.begin(), names.end(), name.toStdString());
        QVERIFY2(it != names.end(), qPrintable(name + " not listed"));
        const QModelIndex index = m_form->FileListBox->model()->index(int(it - names.begin()), 0);
        m_form->FileListBox->scrollTo(index);
        const QPoint at = m_form->FileListBox->visualRect(index).center();
        QTest::mouseClick(m_form->FileListBox->viewport(), Qt::LeftButton, modifiers, at);
    }

    // Drags a splitter bar so that its left edge lands at x within the work area.
    void dragBar(int bar, int x)
    {
        QSplitterHandle *handle = m_form->PanelBottom->handle(bar);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        const QPoint target = handle->mapFromParent(QPoint(x + handle->width() / 2, handle->y() + grip.y()));
        QTest::mouseMove(handle, target);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
        QCoreApplication::processEvents();
    }

    void checkBoxesFillColumns()
    {
        QCoreApplication::processEvents();
        const std::pair<QWidget *, QWidget *> boxes[] = {{m_form->DriveComboBox, m_form->PanelDrive},
                                                          {m_form->FilterComboBox, m_form->PanelFilter},
                                                          {m_form->EditFileName, m_form->PanelFileName}};
        for (const auto &[box, panel] : boxes) {
            QCOMPARE(box->x(), 0);
            QCOMPARE(box->width(), panel->width());
        }
    }

    QString m_startDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<TFormMain> m_form;
    QStringList m_errors;
};

QTEST_MAIN(TestFormMain)
#include "TestFormMain.moc"
