/*
 * Drives the folder, drive, filter, file list and file name controls with Qt Test, on real files
 * in a temporary folder. Tests of the linked controls build a Browser, act on it through setters
 * or simulated mouse and keyboard input, then compare its event log, the controls' contents and
 * the process's current directory. The current directory and the error reporter belong to the
 * whole process, so they are set up before a test and put back after it. Slots whose names end in
 * _data supply the rows for the test of the same name, and the smaller tests call a control or
 * function on its own.
 */
#include "core/files/FolderPath.h"
#include "core/io/InOutError.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/DriveComboBox.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileNameEdit.h"
#include "gui/widgets/FilterComboBox.h"
#include "gui/widgets/ListRowDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using korvel::DirectoryListBox;
using korvel::DriveComboBox;
using korvel::FileListBox;
using korvel::FileNameEdit;
using korvel::FilterComboBox;

namespace {

// The controls take paths as byte strings, so text passes through QFile::encodeName to get the
// bytes that file system calls use.
std::string bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The way back from bytes(), for comparing and logging. Bytes that are not valid in the locale may
// not survive the decoding, so a test of such names has to compare the std::string itself.
QString shown(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Leaves an empty file; its folder must exist already. A failure ends the whole run with qFatal,
// because a QVERIFY in a helper would return from the helper alone and let the test go on without
// its file.
void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

// Missing parents are created too, and a folder that exists already counts as success, so callers
// may ask for the same folder repeatedly.
void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        qFatal("cannot create folder %s", qPrintable(path));
}

// Moves the whole process, so relative paths given to the controls afterwards resolve against this
// folder.
void changeDirectory(const QString &folder)
{
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        qFatal("cannot enter %s", qPrintable(folder));
}

QString cwd()
{
    return shown(korvel::currentDirectory());
}

// The browser's controls linked as the main window links them. Its handlers are those of the main
// window (a change or a click of the file list puts the list's full path into the file name box) and
// log every event, with the fixture folder written as "D".
struct Browser {
    // The folder is not handed to the controls, which have to find it as the current directory; a
    // caller must change there first. Here it serves only to shorten the paths in the log.
    explicit Browser(const QString &folder)
        : root(folder)
    {
        // A layout installed on the window makes the window the parent of the widgets added to it,
        // so the controls created with plain new are deleted along with the window.
        auto *layout = new QHBoxLayout(&window);
        for (QWidget *control : std::initializer_list<QWidget *>{drives, folders, filter, files, edit})
            layout->addWidget(control);

        // Mask and filter entries are set before any handler is connected, so they leave nothing
        // in the log. The first filter entry has the same mask as the list, which keeps the two in
        // step from the start.
        files->setMask("*.pch");
        filter->setFilter("Patch files (*.pch)|*.pch|All files|*.*");
        // The name is logged before the box is written, because setText raises the box's own event
        // at once: "files" therefore comes ahead of the "edit:" entry it causes. With nothing
        // selected the list's name is empty, and so the box is emptied.
        QObject::connect(files, &FileListBox::changed, handlers.get(), [this] {
            events << "files";
            edit->setText(files->FileName());
        });
        QObject::connect(files, &FileListBox::fileClicked, handlers.get(), [this] {
            events << "click";
            edit->setText(files->FileName());
        });
        // This connection hangs on the same object as the file list's handlers, so dropping them
        // also silences the "edit:" entries.
        QObject::connect(
            edit, &FileNameEdit::changed, handlers.get(), [this] { events << "edit:" + relative(edit->text()); });
        QObject::connect(folders, &DirectoryListBox::changed, folderHandler.get(),
            [this] { events << "folders:" + relative(folders->directory()); });

        // The links are made with the handlers already in place, so the events they raise are
        // logged. A test that cares only about later steps has to clear the log first.
        filter->setFileList(files);
        folders->setFileList(files);
        drives->setDirList(folders);
        files->setFileEdit(edit);
    }

    // Makes the log independent of the temporary folder's name: with root /tmp/x, /tmp/x/S1
    // becomes D/S1. Text that does not begin with the root, such as the mask *.pch or the path /,
    // passes unchanged.
    QString relative(const std::string &path) const
    {
        QString text = shown(path);
        if (text.startsWith(root))
            text.replace(0, root.size(), QStringLiteral("D"));
        return text;
    }

    // Needed before simulated mouse input, which aims at item positions in a window that is laid
    // out and on screen. The fixed size keeps those positions from depending on the window
    // system's choice.
    void show()
    {
        window.resize(900, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QString root;
    // Declared ahead of the window and thus destroyed after it, so the log still exists while the
    // controls are being torn down.
    QStringList events;
    // The handlers' connections go with these; a test drops them to put its own in their place.
    std::unique_ptr<QObject> handlers = std::make_unique<QObject>();
    // Kept apart from the other handlers so that a test can replace the folder announcement alone
    // and still log the file list and the box.
    std::unique_ptr<QObject> folderHandler = std::make_unique<QObject>();
    QWidget window;
    DriveComboBox *drives = new DriveComboBox;
    DirectoryListBox *folders = new DirectoryListBox;
    FilterComboBox *filter = new FilterComboBox;
    FileListBox *files = new FileListBox;
    FileNameEdit *edit = new FileNameEdit;
};

// The names come in the list's own order, so a position in the result is also a row number in the
// model.
QStringList names(const FileListBox &files)
{
    QStringList result;
    for (const auto &name : files.fileNames())
        result << shown(name);
    return result;
}

// The point is in viewport coordinates, which is why clicks on it go to the viewport and not to
// the list widget. An unknown name stops the run, since a wrong step in a test would otherwise
// click nowhere.
QPoint centreOfFile(const FileListBox &files, const QString &name)
{
    const int row = names(files).indexOf(name);
    if (row < 0)
        qFatal("no item %s", qPrintable(name));
    return files.visualRect(files.model()->index(row, 0)).center();
}

// Takes the last match because ancestors are listed above the sub-folders: should an ancestor have
// the same name as a sub-folder, the sub-folder is the one returned.
QListWidgetItem *folderItem(const DirectoryListBox &folders, const QString &text)
{
    const auto found = folders.findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        qFatal("no folder item %s", qPrintable(text));
    return found.last();
}

// One user's step on the file list: "click NAME", "ctrl+click NAME", "shift+click NAME", "key KEY" or
// "key ctrl+KEY" with KEY one of Down, Up, A.
void perform(FileListBox &files, const QString &step)
{
    // "ctrl+click b.pch" splits into "ctrl+click" and "b.pch". The second part runs to the end of
    // the step, so a file name may itself contain blanks.
    const QString what = step.section(u' ', 0, 0);
    const QString argument = step.section(u' ', 1);
    if (what.endsWith(QStringLiteral("click"))) {
        // A default-constructed value means no modifier, which is what a plain "click" uses.
        Qt::KeyboardModifiers modifiers;
        if (what.startsWith(QStringLiteral("ctrl+")))
            modifiers = Qt::ControlModifier;
        else if (what.startsWith(QStringLiteral("shift+")))
            modifiers = Qt::ShiftModifier;
        QTest::mouseClick(files.viewport(), Qt::LeftButton, modifiers, centreOfFile(files, argument));
        return;
    }
    Qt::KeyboardModifiers modifiers;
    QString key = argument;
    if (key.startsWith(QStringLiteral("ctrl+"))) {
        modifiers = Qt::ControlModifier;
        // Drops the five characters of "ctrl+", leaving the bare key name for the comparisons
        // below.
        key = key.mid(5);
    }
    // A is the fallback: a key name other than Down or Up is sent as A, so a new key needs its own
    // branch.
    Qt::Key code = Qt::Key_A;
    if (key == QStringLiteral("Down"))
        code = Qt::Key_Down;
    else if (key == QStringLiteral("Up"))
        code = Qt::Key_Up;
    QTest::keyClick(&files, code, modifiers);
}

} // namespace

// Qt Test runs the private slots in the order declared, apart from the fixture slots and the _data
// slots. For a test with data, init() and cleanup() run around every row, so no row sees files or
// errors left by another.
class TestFileControls final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileListShowsMatchingFiles_data();
    void fileListShowsMatchingFiles();
    void largeFolderListsEveryFile();
    void rowHeights();

    void userSelection_data();
    void userSelection();
    void selectingAFileSettlesOnItsFullPath();
    void linkingTheFileNameBoxLeavesTheMask();

    void folderChangeRefreshesFilesBeforeAnnouncing();
    void currentDirectoryFollowsTheBrowser_data();
    void currentDirectoryFollowsTheBrowser();
    void filterChoiceReadsFilesAgain();
    void filterChoiceThatFailsGoesBack();

    void folderListShowsAncestorsAndSubFolders();
    void folderPathIsNormalised_data();
    void folderPathIsNormalised();
    void userEntersFolders_data();
    void userEntersFolders();
    void folderThatCannotBeEntered_data();
    void folderThatCannotBeEntered();
    void userEnteringARemovedFolderIsReported();
    void folderAlreadyShownDoesNothing_data();
    void folderAlreadyShownDoesNothing();

    void drivesAUserBrowses_data();
    void drivesAUserBrowses();
    void driveOfFolder_data();
    void driveOfFolder();
    void driveBoxFollowsTheFolderList();

    void fileNameEditAnnouncesOnlyChanges();
    void guardReportsWhatHandlersThrow_data();
    void guardReportsWhatHandlersThrow();

private:
    // Plain joining without any tidying: path("D/") keeps its slash and path("..") ends in "/..",
    // so callers that need a normal path must clean it themselves.
    QString path(const QString &relative) const { return m_root + u'/' + relative; }
    // D with the files a.pch, b.pch, c.pch, d.pch and notes.txt, and the sub-folders S1 (one.pch,
    // two.pch) and S2 (three.pch).
    void makeBrowsingFixture();

    QString m_startDir;
    // Destroying the object deletes the folder and its contents, so the process must have left the
    // folder by then.
    std::unique_ptr<QTemporaryDir> m_temp;
    // Has no trailing slash; path() adds the separator.
    QString m_root;
    // Filled by the error reporter. A test that provokes an error has to compare this list and
    // then clear it, or cleanup() fails the test.
    QStringList m_errors;
};

// Taken once, before any test changes the directory, so cleanup() has a lasting place to return
// to.
void TestFileControls::initTestCase()
{
    m_startDir = cwd();
}

// Every test starts in a fresh fixture folder, which is also the current directory, and records the
// errors that handlers report instead of showing boxes.
void TestFileControls::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // getcwd() reports the physical path, so the fixture is known by its canonical one.
    m_root = QFileInfo(m_temp->path()).canonicalFilePath();
    changeDirectory(m_root);
    m_errors.clear();
    // The reporter holds a pointer to this object and writes to its list, so it stays installed
    // only until cleanup().
    korvel::setErrorReporter([this](const std::string &message) { m_errors << shown(message); });
}

// The order matters: the reporter goes first, the process leaves the fixture folder before it is
// deleted, and the check comes last because a failing QVERIFY2 returns at once and would skip
// whatever followed.
void TestFileControls::cleanup()
{
    korvel::setErrorReporter({});
    changeDirectory(m_startDir);
    m_temp.reset();
    QVERIFY2(m_errors.isEmpty(), qPrintable(QStringLiteral("unexpected errors: ") + m_errors.join(u',')));
}

void TestFileControls::makeBrowsingFixture()
{
    const char *const entries[] = {
        "a.pch", "b.pch", "c.pch", "d.pch", "notes.txt", "S1/one.pch", "S1/two.pch", "S2/three.pch"};
    for (const char *name : entries) {
        // Creates the parent of each entry before the file itself: for "S1/one.pch" that is S1,
        // and for "a.pch" it is the fixture folder, which already exists. S1 is asked for twice,
        // which makeFolder() allows.
        makeFolder(QFileInfo(path(QString::fromLatin1(name))).path());
        touch(path(QString::fromLatin1(name)));
    }
}

// The expected order ignores case. "[a].pch" leads because "[" (0x5B) sorts before a lower-case
// "a" (0x61), "AB.pch" precedes "ab.pch" because capitals break the tie, and the name beyond ASCII
// comes last.
void TestFileControls::fileListShowsMatchingFiles_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("expected");

    // The folder holds regular files (one named beyond ASCII, "é.PCH"), a link to one of them
    // (listed), and entries that are never listed: dot-files, a folder and a link to it, a named pipe,
    // a socket and a dangling link, all with names that the masks would take.
    const QString accented = QString::fromUtf8("\xC3\xA9.PCH");
    // A pattern has to match up to the end of the name: x.PCHLIST is in the folder but must not
    // appear here.
    QTest::newRow("one pattern, any case")
        << "*.pch" << QStringList{"[a].pch", "a.pch", "AB.pch", "ab.pch", "B.PCH", "c.Pch", "link.pch", accented};
    QTest::newRow("*.* takes names without a dot")
        << "*.*"
        << QStringList{"[a].pch", "a.pch", "AB.pch", "ab.pch", "B.PCH", "c.Pch", "link.pch", "noext", "notes.txt",
               "x.PCHLIST", accented};
    QTest::newRow("several patterns") << "*.TXT;*.pchlist" << QStringList{"notes.txt", "x.PCHLIST"};
    // The result follows name order, not pattern order: noext comes before notes.txt although its
    // pattern is written second.
    QTest::newRow("blanks around patterns") << " *.txt ; noext " << QStringList{"noext", "notes.txt"};
    // The accented letter takes two bytes in UTF-8, so this row fails if the matching counts bytes
    // instead of characters.
    QTest::newRow("? takes one character") << "?.pch" << QStringList{"a.pch", "B.PCH", "c.Pch", accented};
    // As a shell pattern this would be a character set and take a.pch; here it must take only the
    // file whose name really contains the brackets.
    QTest::newRow("brackets are plain characters") << "[a].pch" << QStringList{"[a].pch"};
    QTest::newRow("trailing .* takes no extension") << "no*.*" << QStringList{"noext", "notes.txt"};
    QTest::newRow("nothing matches") << "*.mid" << QStringList{};
    // An empty mask selects nothing; it is not a short form for every file.
    QTest::newRow("empty mask") << "" << QStringList{};
}

void TestFileControls::fileListShowsMatchingFiles()
{
    QFETCH(QString, mask);
    QFETCH(QStringList, expected);

    // ab.pch and AB.pch are meant to be two files, so the fixture needs a file system that tells
    // case apart.
    const char *const regularFiles[] = {"a.pch", "B.PCH", "c.Pch", "ab.pch", "AB.pch", "[a].pch", "noext", "notes.txt",
        "x.PCHLIST", ".hidden.pch", ".hidden"};
    for (const char *name : regularFiles)
        touch(path(QString::fromLatin1(name)));
    touch(path(QString::fromUtf8("\xC3\xA9.PCH")));
    makeFolder(path("folder.pch"));
    makeFolder(path(".dotfolder.pch"));
    // These are symbolic links, which can be created without their target existing; that is how
    // dangling.pch comes about.
    QVERIFY(QFile::link(path("a.pch"), path("link.pch")));
    QVERIFY(QFile::link(path("folder.pch"), path("dirlink.pch")));
    QVERIFY(QFile::link(path("missing"), path("dangling.pch")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.pch")).constData(), 0644), 0);
    // Binding a local socket to a path creates an entry in the folder, and that entry stays after
    // the socket is closed.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(path("socket.pch"));
    // The address has a small fixed buffer for the path. The strict comparison leaves room for a
    // closing zero, which is already there because the structure was zero-initialised.
    QVERIFY(static_cast<std::size_t>(socketPath.size()) < sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // The result is kept and checked only after the close, since a failing QCOMPARE returns
    // immediately and would leave the descriptor open.
    const int bound = ::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::close(sock);
    QCOMPARE(bound, 0);

    // A list on its own, with no other control linked, so mask and folder are the only inputs to
    // the result.
    FileListBox files;
    files.setMask(bytes(mask));
    files.setDirectory(bytes(m_root));
    QCOMPARE(names(files), expected);
    QCOMPARE(files.model()->rowCount(), expected.size());
    if (!expected.isEmpty())
        QCOMPARE(files.model()->index(0, 0).data().toString(), expected.first());
}

// Checks that a folder of 20100 entries is read completely, in order, with the mask applied, and
// that the last row can still be reached by keyboard.
void TestFileControls::largeFolderListsEveryFile()
{
    const QString big = path("big");
    makeFolder(big);
    const std::string folder = bytes(big);
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        // The five-digit padding makes name order equal to number order: p00002 comes before
        // p00010, whereas p2 would come after p10. The check below relies on this to compute the
        // name for each row.
        std::snprintf(name, sizeof name, "/p%05d.pch", i);
        const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // Files the mask must leave out, so the expected count differs from the number of entries in
    // the folder.
    for (int i = 0; i < 100; ++i)
        touch(big + QStringLiteral("/other%1.txt").arg(i));

    FileListBox files;
    files.setMask("*.pch");
    files.setDirectory(folder);

    const auto &listed = files.fileNames();
    QCOMPARE(listed.size(), std::size_t{20000});
    for (std::size_t i = 0; i < listed.size(); ++i) {
        char name[32];
        // The same format without the slash gives the name that row i must hold; the first row
        // that differs ends the test and is named in the message.
        std::snprintf(name, sizeof name, "p%05zu.pch", i);
        if (listed[i] != name)
            QFAIL(qPrintable(QStringLiteral("row %1 holds %2").arg(i).arg(shown(listed[i]))));
    }

    // The last file can be reached and named like any other.
    files.show();
    QVERIFY(QTest::qWaitForWindowExposed(&files));
    // End makes the last row both current and the sole selection, which is what the name and the
    // count below depend on.
    QTest::keyClick(&files, Qt::Key_End);
    QCOMPARE(shown(files.FileName()), big + QStringLiteral("/p19999.pch"));
    QCOMPARE(files.SelCount(), 1);
}

void TestFileControls::rowHeights()
{
    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    QCOMPARE(browser.files->itemHeight(), 13);
    QCOMPARE(browser.folders->itemHeight(), 16);
    // Rows keep the designed height unless the font needs more.
    const int fileRow = browser.files->visualRect(browser.files->model()->index(0, 0)).height();
    // With a font 17 pixels high, file rows become 17 instead of 13 and folder rows 17 instead of
    // 16; with one of 12 pixels both keep their designed height.
    QCOMPARE(fileRow, std::max(13, browser.files->fontMetrics().height()));
    const int folderRow = browser.folders->visualItemRect(browser.folders->item(0)).height();
    QCOMPARE(folderRow, std::max(16, browser.folders->fontMetrics().height()));

    // Set after the window is shown, so the new height must reach rows that are already laid out.
    // The value is well above usual font heights; otherwise the font would decide the row height.
    browser.files->setItemHeight(40);
    QCOMPARE(browser.files->visualRect(browser.files->model()->index(1, 0)).height(), 40);
}

// Each row gives steps to prepare the list, one step under test, and what that step alone must
// cause. The expected file name is the current item's if that item is selected and empty
// otherwise, while the count covers the whole selection.
void TestFileControls::userSelection_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("expectedEvents");
    QTest::addColumn<QString>("expectedBox");
    QTest::addColumn<QString>("expectedFileName");
    QTest::addColumn<int>("expectedSelected");

    // The events are logged with the file name box's text at the moment each is raised: the box is
    // written before the change event, and the click event comes first. The fixture lists a.pch,
    // b.pch, c.pch and d.pch; after a read the focus frame is on a.pch with nothing selected.
    QTest::newRow("click another item") << QStringList{} << "click b.pch"
                                        << QStringList{"click box=*.pch", "change box=b.pch"} << "b.pch"
                                        << "b.pch" << 1;
    // The current item does not move, so there is a click event but no change event.
    QTest::newRow("click the current item again")
        << QStringList{"click b.pch"} << "click b.pch" << QStringList{"click box=b.pch"} << "b.pch"
        << "b.pch" << 1;
    // The frame is already on a.pch, so the click selects it without moving the current item. No
    // change event follows and the box keeps the mask, even though the list now reports a.pch as
    // its file name.
    QTest::newRow("click the item with the focus frame")
        << QStringList{} << "click a.pch" << QStringList{"click box=*.pch"} << "*.pch"
        << "a.pch" << 1;
    // b.pch stays current but is no longer selected, so the list's file name becomes empty.
    // Nothing moved, so the box still shows b.pch.
    QTest::newRow("ctrl+click unselects the current item")
        << QStringList{"click b.pch"} << "ctrl+click b.pch" << QStringList{"click box=b.pch"} << "b.pch"
        << "" << 0;
    // Two items are selected, and the file name is that of the item clicked last, which is now
    // current.
    QTest::newRow("ctrl+click adds an item") << QStringList{"click b.pch"} << "ctrl+click d.pch"
                                             << QStringList{"click box=b.pch", "change box=d.pch"} << "d.pch"
                                             << "d.pch" << 2;
    // The range runs from b.pch to d.pch and includes c.pch, hence three items.
    QTest::newRow("shift+click selects a range") << QStringList{"click b.pch"} << "shift+click d.pch"
                                                 << QStringList{"click box=b.pch", "change box=d.pch"} << "d.pch"
                                                 << "d.pch" << 3;
    // The keyboard raises a click event too, in the same order as the mouse does.
    QTest::newRow("arrow key moves the selection")
        << QStringList{"click b.pch"} << "key Down" << QStringList{"click box=b.pch", "change box=c.pch"} << "c.pch"
        << "c.pch" << 1;
    // The frame moves to c.pch while b.pch remains selected. The current item is not selected, so
    // the file name is empty and the box falls back to the mask, although the selection count is
    // still 1.
    QTest::newRow("ctrl+arrow moves the focus frame only")
        << QStringList{"click b.pch"} << "key ctrl+Down" << QStringList{"click box=b.pch", "change box=*.pch"}
        << "*.pch"
        << "" << 1;
    // All four items are selected, but the current item stays b.pch, so neither the box nor the
    // file name changes.
    QTest::newRow("ctrl+A selects every item")
        << QStringList{"click b.pch"} << "key ctrl+A" << QStringList{"click box=b.pch"} << "b.pch"
        << "b.pch" << 4;
}

void TestFileControls::userSelection()
{
    QFETCH(QStringList, before);
    QFETCH(QString, step);
    QFETCH(QStringList, expectedEvents);
    QFETCH(QString, expectedBox);
    QFETCH(QString, expectedFileName);
    QFETCH(int, expectedSelected);

    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    FileListBox &files = *browser.files;
    // The list's own events, without the main window's answer to them.
    browser.handlers.reset();
    // These connections write to the Browser's log by reference and end when the file list is
    // destroyed, which happens while the log still exists.
    QObject::connect(
        &files, &FileListBox::fileClicked, [&] { browser.events << "click box=" + shown(browser.edit->text()); });
    QObject::connect(
        &files, &FileListBox::changed, [&] { browser.events << "change box=" + shown(browser.edit->text()); });

    for (const QString &earlier : before)
        perform(files, earlier);
    // Removes the events of linking and of the preparing steps, so that the comparison sees only
    // the step under test.
    browser.events.clear();
    perform(files, step);

    QCOMPARE(browser.events, expectedEvents);
    QCOMPARE(shown(browser.edit->text()), expectedBox);
    // An empty expectation means the list returns an empty name, not the bare folder path that
    // path("") would give.
    QCOMPARE(shown(files.FileName()), expectedFileName.isEmpty() ? QString() : path(expectedFileName));
    QCOMPARE(files.SelCount(), expectedSelected);
}

// Keeps the main window's handlers, unlike userSelection(), so both they and the list write to the
// box. The box announces all three writes because each text differs from the one before it.
void TestFileControls::selectingAFileSettlesOnItsFullPath()
{
    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    browser.events.clear();

    perform(*browser.files, "click b.pch");

    // The click puts the full path into the box, the change of the current item the bare name, and
    // the change event the full path again.
    QCOMPARE(browser.events, (QStringList{"click", "edit:D/b.pch", "edit:b.pch", "files", "edit:D/b.pch"}));
    QCOMPARE(shown(browser.edit->text()), path("b.pch"));
}

void TestFileControls::linkingTheFileNameBoxLeavesTheMask()
{
    makeBrowsingFixture();
    Browser browser(m_root);

    // The change event comes first (its handler finds nothing selected and leaves the box empty),
    // then the box takes the mask.
    QCOMPARE(browser.events, (QStringList{"files", "edit:*.pch"}));
    QCOMPARE(shown(browser.edit->text()), QStringLiteral("*.pch"));
    QCOMPARE(names(*browser.files), (QStringList{"a.pch", "b.pch", "c.pch", "d.pch"}));
    QCOMPARE(browser.files->FileName(), std::string());
    QCOMPARE(browser.files->SelCount(), 0);
}

void TestFileControls::folderChangeRefreshesFilesBeforeAnnouncing()
{
    makeBrowsingFixture();
    Browser browser(m_root);
    // When the folder list announces a folder, the file list and the current directory are there.
    browser.folderHandler.reset();
    // Reads the other controls and the current directory at the moment of the announcement;
    // looking afterwards would not show which of them was updated first.
    QObject::connect(browser.folders, &DirectoryListBox::changed, [&] {
        browser.events << "folders:" + browser.relative(browser.folders->directory())
                + " cwd=" + browser.relative(bytes(cwd())) + " files=" + browser.relative(browser.files->directory())
                + " " + names(*browser.files).join(u',');
    });
    browser.events.clear();

    browser.folders->setDirectory(bytes(path("S1")));
    // The box already holds the mask, so only the change handler's empty name shows.
    QCOMPARE(browser.events, (QStringList{"files", "edit:", "folders:D/S1 cwd=D/S1 files=D/S1 one.pch,two.pch"}));

    browser.events.clear();
    // The first change left the box empty, so this time writing the mask is a real change and is
    // logged: the box goes from empty to *.pch and back to empty.
    browser.folders->setDirectory(bytes(path("S2")));
    QCOMPARE(
        browser.events, (QStringList{"edit:*.pch", "files", "edit:", "folders:D/S2 cwd=D/S2 files=D/S2 three.pch"}));
    QCOMPARE(browser.edit->text(), std::string());
}

// An empty expected value stands for the fixture folder itself.
void TestFileControls::currentDirectoryFollowsTheBrowser_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("expected");

    QTest::newRow("folder list enters a folder") << "folder"
                                                 << "S1";
    QTest::newRow("file list takes another mask") << "mask"
                                                  << "";
    QTest::newRow("filter box chooses another entry") << "filter"
                                                      << "";
    QTest::newRow("file list reads again") << "update"
                                           << "";
}

void TestFileControls::currentDirectoryFollowsTheBrowser()
{
    QFETCH(QString, trigger);
    QFETCH(QString, expected);

    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    // Moves the process away from the folder shown, so the test can pass only if the trigger
    // brings the current directory back.
    changeDirectory(QStringLiteral("/"));

    // The last branch relies on update() reading the folder again, as opposed to a mere repaint of
    // the widget.
    if (trigger == QStringLiteral("folder"))
        browser.folders->setDirectory(bytes(path("S1")));
    else if (trigger == QStringLiteral("mask"))
        browser.files->setMask("*.*");
    else if (trigger == QStringLiteral("filter"))
        QTest::keyClick(browser.filter, Qt::Key_Down);
    else
        browser.files->update();

    const QString folder = expected.isEmpty() ? m_root : path(expected);
    QCOMPARE(cwd(), folder);
    QCOMPARE(shown(browser.files->directory()), folder);
}

void TestFileControls::filterChoiceReadsFilesAgain()
{
    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    // Puts a full path into the box first, so that the later write of the mask is a change and
    // appears in the log.
    perform(*browser.files, "click b.pch");
    browser.events.clear();

    // Down moves the filter box from its first entry to the second, whose mask is *.*; that is why
    // notes.txt joins the list.
    QTest::keyClick(browser.filter, Qt::Key_Down);

    QCOMPARE(browser.filter->mask(), std::string("*.*"));
    QCOMPARE(browser.files->mask(), std::string("*.*"));
    QCOMPARE(names(*browser.files), (QStringList{"a.pch", "b.pch", "c.pch", "d.pch", "notes.txt"}));
    // As after a folder change: the mask, then the change handler empties the box.
    QCOMPARE(browser.events, (QStringList{"edit:*.*", "files", "edit:"}));
}

// A filter choice that cannot be carried out must leave both masks and the listed names as they
// were, raise no event, and report the error once.
void TestFileControls::filterChoiceThatFailsGoesBack()
{
    makeBrowsingFixture();
    // The controls begin in the current directory, so it must be S1 before the Browser is built.
    changeDirectory(path("S1"));
    Browser browser(path("S1"));
    browser.show();
    // The process steps out of S1 before S1 is deleted beneath the list, which still shows it.
    changeDirectory(m_root);
    QVERIFY(QDir(path("S1")).removeRecursively());
    browser.events.clear();

    QTest::keyClick(browser.filter, Qt::Key_Down);

    QCOMPARE(m_errors, QStringList{"Cannot read the folder " + path("S1") + ": Invalid filename"});
    m_errors.clear();
    QCOMPARE(browser.filter->mask(), std::string("*.pch"));
    QCOMPARE(browser.files->mask(), std::string("*.pch"));
    // The rows are the ones read earlier; the files themselves no longer exist.
    QCOMPARE(names(*browser.files), (QStringList{"one.pch", "two.pch"}));
    QCOMPARE(browser.events, QStringList{});
}

void TestFileControls::folderListShowsAncestorsAndSubFolders()
{
    // Created out of order and in mixed case to show that the list sorts without regard to case.
    // The hidden folder, the file and the link to a file must not appear, while the link to a
    // folder must.
    for (const char *name : {"D/b", "D/A", "D/c", "D/.hidden"})
        makeFolder(path(QString::fromLatin1(name)));
    touch(path("D/file"));
    QVERIFY(QFile::link(path("D/A"), path("D/link")));
    QVERIFY(QFile::link(path("D/file"), path("D/filelink")));

    DirectoryListBox folders;
    folders.setDirectory(bytes(path("D")));

    QStringList expectedTexts{"/"};
    QStringList expectedPaths{"/"};
    QString ancestor;
    // For /tmp/x/D the loop adds tmp, x and D with the paths /tmp, /tmp/x and /tmp/x/D after the
    // root entry.
    for (const QString &part : path("D").split(u'/', Qt::SkipEmptyParts)) {
        ancestor += u'/' + part;
        expectedTexts << part;
        expectedPaths << ancestor;
    }
    // The row of the folder itself: with /, tmp, x and D there are four texts, so it is row 3, and
    // the sub-folders start at row 4.
    const int depth = expectedTexts.size() - 1;
    for (const char *name : {"A", "b", "c", "link"}) {
        expectedTexts << QString::fromLatin1(name);
        // A link is listed under its own path, not under that of the folder it points to.
        expectedPaths << path("D/") + QString::fromLatin1(name);
    }

    QStringList texts, paths;
    for (int row = 0; row < folders.count(); ++row) {
        const QListWidgetItem *item = folders.item(row);
        texts << item->text();
        // Items carry the path as encoded bytes. In the /tmp/x/D example the level checked next
        // equals the row for rows 0 to 3 and is 4 for all sub-folders.
        paths << QFile::decodeName(item->data(Qt::UserRole).toByteArray());
        // Ancestors are indented one step per level, the sub-folders one step below the folder.
        QCOMPARE(item->data(korvel::ListRowDelegate::kLevelRole).toInt(), std::min(row, depth + 1));
    }
    QCOMPARE(texts, expectedTexts);
    QCOMPARE(paths, expectedPaths);
    QCOMPARE(folders.currentRow(), depth);
    QCOMPARE(shown(folders.directory()), path("D"));
}

void TestFileControls::folderPathIsNormalised_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative") << "S1"
                              << "S1";
    QTest::newRow("trailing slash") << "S1/"
                                    << "S1";
    QTest::newRow("dot dot") << "S1/../S2"
                             << "S2";
    QTest::newRow("dots and doubled slashes") << "./S1//."
                                              << "S1";
    // ABS is a placeholder that the test replaces with the fixture folder, which is not known as a
    // constant here.
    QTest::newRow("absolute") << "ABS//S2/"
                              << "S2";
    QTest::newRow("root") << "/"
                          << "/";
    // Going up from the root stays at the root, so surplus ".." parts are dropped without an
    // error.
    QTest::newRow("above the root") << "/../.."
                                    << "/";
}

void TestFileControls::folderPathIsNormalised()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);

    makeBrowsingFixture();
    Browser browser(m_root);
    given.replace(QStringLiteral("ABS"), m_root);
    const QString folder = expected == QStringLiteral("/") ? expected : path(expected);

    browser.folders->setDirectory(bytes(given));

    QCOMPARE(shown(browser.folders->directory()), folder);
    QCOMPARE(shown(browser.files->directory()), folder);
    QCOMPARE(cwd(), folder);
    // Only the last entry is compared, because the file list and the box log their own events
    // first.
    QCOMPARE(browser.events.last(), QStringLiteral("folders:") + browser.relative(bytes(folder)));
}

// The first word is the gesture and the second the item. The expected folder is relative to the
// fixture folder, so ".." is its parent and "." the folder itself.
void TestFileControls::userEntersFolders_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");

    QTest::newRow("double click on a sub-folder") << "double-click S2"
                                                  << "S2";
    QTest::newRow("Enter on a sub-folder") << "Enter S2"
                                           << "S2";
    QTest::newRow("double click on the parent") << "double-click parent"
                                                << "..";
    QTest::newRow("Enter on the folder shown") << "Enter current"
                                               << ".";
}

void TestFileControls::userEntersFolders()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);

    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    DirectoryListBox &folders = *browser.folders;
    const int current = folders.currentRow();
    const QString target = how.section(u' ', 1);
    // The current row is the folder shown and the row above it is its parent, since ancestors are
    // listed from the root downwards.
    QListWidgetItem *item = target == QStringLiteral("parent") ? folders.item(current - 1)
        : target == QStringLiteral("current")                  ? folders.item(current)
                                                               : folderItem(folders, target);
    browser.events.clear();

    if (how.startsWith(QStringLiteral("double-click"))) {
        QTest::mouseDClick(folders.viewport(), Qt::LeftButton, {}, folders.visualItemRect(item).center());
    } else {
        // Making the item current must not enter it; the Return key does that.
        folders.setCurrentItem(item);
        QTest::keyClick(&folders, Qt::Key_Return);
    }

    // Turns the joined ".." or "." into a plain path, because the folder list reports normalised
    // paths.
    const QString folder = QDir::cleanPath(path(expected));
    QCOMPARE(shown(folders.directory()), folder);
    QCOMPARE(cwd(), folder);
    // Entering the folder already shown must log nothing at all, so there is no last event to look
    // at.
    if (expected == QStringLiteral("."))
        QCOMPARE(browser.events, QStringList{});
    else
        QCOMPARE(browser.events.last(), QStringLiteral("folders:") + browser.relative(bytes(folder)));
}

void TestFileControls::folderThatCannotBeEntered_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing folder") << "missing"
                                    << "Invalid filename";
    QTest::newRow("below a missing folder") << "missing/deeper"
                                            << "Invalid filename";
    QTest::newRow("a file") << "a.pch"
                            << "Invalid filename";
    QTest::newRow("no permission") << "locked"
                                   << "File access denied";
}

void TestFileControls::folderThatCannotBeEntered()
{
    QFETCH(QString, target);
    QFETCH(QString, message);

    makeBrowsingFixture();
    if (target == QStringLiteral("locked")) {
        // Root is not stopped by folder permissions, so the expected error could not occur.
        if (::geteuid() == 0)
            QSKIP("running as root, which enters every folder whatever its permissions");
        makeFolder(path("locked"));
        QVERIFY(QFile::setPermissions(path("locked"), QFileDevice::Permissions()));
    }
    Browser browser(m_root);
    browser.show();
    // Gives the file list and the box something to lose, so that a partial change would show.
    perform(*browser.files, "click b.pch");
    // The current directory differs from the folder shown, so the test notices if the failed
    // attempt moves the process to either the target or the folder shown.
    changeDirectory(path("S2"));
    const int folderItems = browser.folders->count();
    browser.events.clear();

    QString what;
    // A direct call lets the exception reach the caller, whereas the same failure after a user's
    // double click goes to the error reporter.
    try {
        browser.folders->setDirectory(bytes(path(target)));
    } catch (const std::exception &error) {
        what = QString::fromUtf8(error.what());
    }
    // Access is restored before the first comparison, because a failing one returns at once and
    // the temporary folder has to be removable in any case.
    if (target == QStringLiteral("locked"))
        QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The error names the folder.
    QCOMPARE(what, "Cannot open the folder " + path(target) + ": " + message);
    // Nothing changed: folder list, file list, file name box, current directory; no event.
    QCOMPARE(shown(browser.folders->directory()), m_root);
    QCOMPARE(browser.folders->count(), folderItems);
    QCOMPARE(shown(browser.files->directory()), m_root);
    QCOMPARE(names(*browser.files), (QStringList{"a.pch", "b.pch", "c.pch", "d.pch"}));
    QCOMPARE(shown(browser.files->FileName()), path("b.pch"));
    QCOMPARE(shown(browser.edit->text()), path("b.pch"));
    QCOMPARE(cwd(), path("S2"));
    QCOMPARE(browser.events, QStringList{});
}

void TestFileControls::userEnteringARemovedFolderIsReported()
{
    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    QListWidgetItem *item = folderItem(*browser.folders, "S1");
    // The list is not told of the removal, so its item for S1 is still there to be double-clicked.
    QVERIFY(QDir(path("S1")).removeRecursively());
    browser.events.clear();

    QTest::mouseDClick(browser.folders->viewport(), Qt::LeftButton, {}, browser.folders->visualItemRect(item).center());

    // The failure arises inside an event handler, so it arrives through the reporter as text and
    // not as an exception from the simulated click.
    QCOMPARE(m_errors, QStringList{"Cannot open the folder " + path("S1") + ": Invalid filename"});
    m_errors.clear();
    QCOMPARE(shown(browser.folders->directory()), m_root);
    QCOMPARE(cwd(), m_root);
    QCOMPARE(browser.events, QStringList{});
}

void TestFileControls::folderAlreadyShownDoesNothing_data()
{
    QTest::addColumn<QString>("given");

    QTest::newRow("same path") << "D";
    QTest::newRow("trailing slash") << "D/";
    QTest::newRow("other spelling") << "D/./S1/..";
    // Resolved against the current directory, which the test sets to S1, so ".." is the fixture
    // folder.
    QTest::newRow("relative") << "..";
    // An empty path must be ignored and not taken as the current directory, which is S1 at that
    // moment.
    QTest::newRow("empty") << "";
}

void TestFileControls::folderAlreadyShownDoesNothing()
{
    QFETCH(QString, given);

    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    perform(*browser.files, "click b.pch");
    // A current directory elsewhere shows that the folder is not entered again.
    changeDirectory(path("S1"));
    browser.events.clear();
    given.replace(QStringLiteral("D"), m_root);

    browser.folders->setDirectory(bytes(given));

    QCOMPARE(browser.events, QStringList{});
    QCOMPARE(cwd(), path("S1"));
    QCOMPARE(shown(browser.folders->directory()), m_root);
    QCOMPARE(shown(browser.files->FileName()), path("b.pch"));
}

void TestFileControls::driveOfFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    QTest::newRow("on the root") << "/home/user"
                                 << "/";
    QTest::newRow("the root itself") << "/"
                                     << "/";
    QTest::newRow("a mount point itself") << "/mnt"
                                          << "/mnt";
    // /, /mnt and /mnt/usb all contain this folder; the deepest of them is its drive.
    QTest::newRow("the longest mount point wins") << "/mnt/usb/patches"
                                                  << "/mnt/usb";
    // "/mnt/usb" is a textual prefix of "/mnt/usbstick" but not one of its parent folders, so the
    // answer is /mnt.
    QTest::newRow("whole components only") << "/mnt/usbstick/patches"
                                           << "/mnt";
}

void TestFileControls::driveOfFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);

    // /mnt/usb is deliberately placed before /mnt: code that took the last match would return the
    // wrong drive.
    const std::vector<std::string> mountPoints{"/", "/mnt/usb", "/mnt", "/media/disk"};
    QCOMPARE(shown(DriveComboBox::driveOf(bytes(folder), mountPoints)), expected);
}

void TestFileControls::drivesAUserBrowses_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("mountPoints");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("home, root, then removable media in name order")
        << "/home/ann" << QStringList{"/", "/run/media/ann/STICK", "/media/ann/CARD", "/mnt/backup"}
        << QStringList{"/home/ann", "/", "/media/ann/CARD", "/mnt/backup", "/run/media/ann/STICK"};
    // /mediacentre begins with the text "/media" but does not lie below it, so it counts as a
    // system mount like the others.
    QTest::newRow("system mounts are no drives")
        << "/home/ann" << QStringList{"/", "/boot", "/boot/efi", "/home", "/var", "/srv/data", "/mediacentre"}
        << QStringList{"/home/ann", "/"};
    QTest::newRow("a home on the root is listed once") << "/" << QStringList{"/", "/mnt"} << QStringList{"/", "/mnt"};
    // The root is offered even though it is not among the mount points given.
    QTest::newRow("a home on removable media is listed once")
        << "/media/home" << QStringList{"/media/home", "/media/usb"} << QStringList{"/media/home", "/", "/media/usb"};
}

// Home and mount points are passed in, so the result does not depend on the machine the test runs
// on.
void TestFileControls::drivesAUserBrowses()
{
    QFETCH(QString, home);
    QFETCH(QStringList, mountPoints);
    QFETCH(QStringList, expected);

    std::vector<std::string> points;
    for (const QString &point : mountPoints)
        points.push_back(bytes(point));
    QStringList drives;
    for (const std::string &drive : DriveComboBox::browsableDrives(bytes(home), points))
        drives << shown(drive);
    QCOMPARE(drives, expected);
}

void TestFileControls::driveBoxFollowsTheFolderList()
{
    makeBrowsingFixture();
    Browser browser(m_root);
    browser.show();
    DriveComboBox &drives = *browser.drives;
    // The home folder first, then the root.
    QCOMPARE(shown(drives.drives().front()), QDir::homePath());
    // A home folder that is itself the root is listed once, which puts the root at index 0 instead
    // of 1.
    const int root = QDir::homePath() == "/" ? 0 : 1;
    QCOMPARE(drives.drives()[std::size_t(root)], std::string("/"));
    QCOMPARE(drives.drive(), DriveComboBox::driveOf(bytes(m_root), drives.drives()));
    // Compares only the beginning, so the entry's text may say more after the path.
    QVERIFY(drives.currentText().startsWith(shown(drives.drive())));

    browser.folders->setDirectory("/");
    QCOMPARE(drives.drive(), std::string("/"));
    QCOMPARE(drives.currentIndex(), root);

    // Choosing the drive already shown leaves the folder where it is.
    browser.folders->setDirectory(bytes(m_root));
    const std::string drive = drives.drive();
    const auto &all = drives.drives();
    const auto index = static_cast<int>(std::find(all.begin(), all.end(), drive) - all.begin());
    browser.events.clear();
    // Qt raises activated only for a user's choice, so the test emits it by hand to stand in for
    // one.
    emit drives.activated(index);
    QCOMPARE(shown(browser.folders->directory()), m_root);
    QCOMPARE(browser.events, QStringList{});

    // Choosing the root drive enters the root (when the fixture lives on another drive).
    drives.setCurrentIndex(root);
    emit drives.activated(root);
    // If the fixture already lies on the root drive, this choice is again the drive shown and the
    // folder stays; otherwise the folder list goes to the root.
    QCOMPARE(shown(browser.folders->directory()), drive == "/" ? m_root : QStringLiteral("/"));
    QCOMPARE(drives.currentIndex(), root);
}

void TestFileControls::fileNameEditAnnouncesOnlyChanges()
{
    FileNameEdit edit;
    QVERIFY(edit.isReadOnly());
    QStringList seen;
    QObject::connect(&edit, &FileNameEdit::changed, [&] { seen << shown(edit.text()); });

    edit.setText("a.pch");
    QCOMPARE(seen, QStringList{"a.pch"});
    edit.setText("a.pch");
    QCOMPARE(seen, QStringList{"a.pch"});
    // A difference in case alone is a change, since file names are compared exactly.
    edit.setText("A.pch");
    edit.setText("");
    QCOMPARE(seen, (QStringList{"a.pch", "A.pch", ""}));

    // Bytes that are no text in the locale come back unchanged.
    const std::string raw = "/patches/\xA9 caf\xE9.pch";
    edit.setText(raw);
    QCOMPARE(edit.text(), raw);
    // Only the number of announcements is checked, because decoding these bytes for the log may
    // alter them.
    QCOMPARE(seen.size(), 4);

    // The box shows the platform's separators and gives back the core's path: outside Windows a
    // backslash is part of a name.
    edit.setText("/patches/a\\b/c.pch");
#ifdef _WIN32
    QCOMPARE(edit.QLineEdit::text(), QStringLiteral("\\patches\\a\\b\\c.pch"));
#else
    // The qualified call reads the text on display; the unqualified text() returns the path as
    // bytes.
    QCOMPARE(edit.QLineEdit::text(), QStringLiteral("/patches/a\\b/c.pch"));
#endif
    QCOMPARE(edit.text(), std::string("/patches/a\\b/c.pch"));
    QCOMPARE(seen.size(), 5);

    // Made editable, the box announces typed text too.
    edit.setText("b.pch");
    // setText leaves the cursor at the end, so the typed x is appended. Setting b.pch was the
    // sixth announcement and the key press is the seventh.
    edit.setReadOnly(false);
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(edit.text(), std::string("b.pchx"));
    QCOMPARE(seen.size(), 7);
    QCOMPARE(seen.last(), QStringLiteral("b.pchx"));
    QCOMPARE(m_errors, QStringList());
    m_errors.clear();
}

// The kind is a number that the test's switch turns into a throw, since the exceptions are of
// unrelated types and cannot share a data column.
void TestFileControls::guardReportsWhatHandlersThrow_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing thrown") << 0 << QStringList{};
    QTest::newRow("standard exception") << 1 << QStringList{"something broke"};
    QTest::newRow("input/output error") << 2 << QStringList{"File access denied"};
    QTest::newRow("anything else") << 3 << QStringList{"Unknown error"};
}

void TestFileControls::guardReportsWhatHandlersThrow()
{
    QFETCH(int, kind);
    QFETCH(QStringList, expected);

    // Shows that the guard really called the function; without it, the row that throws nothing
    // would also pass with a guard that does nothing.
    bool ran = false;
    korvel::guarded([&] {
        ran = true;
        switch (kind) {
        case 1: throw std::runtime_error("something broke");
        case 2: throw korvel::InOutError(korvel::kFileAccessDenied);
        // An int has no base class in common with the standard exceptions, so it reaches the
        // guard's case for unknown errors.
        case 3: throw 42;
        default: break;
        }
    });

    QVERIFY(ran);
    QCOMPARE(m_errors, expected);
    m_errors.clear();
}

QTEST_MAIN(TestFileControls)
#include "TestFileControls.moc"
