/*
 * Puts a real main window on a fresh folder and reaches its controls for the tests. The control
 * getters look the widget up again at each call and keep no pointer, so they need openWindow() to
 * have run and follow whichever window m_form holds. The row and click helpers go through the file
 * list that fileList() finds.
 */
#include "MainWindowFixture.h"

#include "WidgetSupport.h"

#include "gui/widgets/EditorLines.h"
#include "gui/widgets/FileListBox.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace testsupport {

void MainWindowFixture::setUpFolder()
{
    m_folder = std::make_unique<WindowTestFolder>();
    // A failed check returns from here at once, so m_path is set only from a valid folder.
    QVERIFY(m_folder->isValid());
    m_path = m_folder->path();
}

void MainWindowFixture::openWindow(const QString &folder)
{
    m_form = std::make_unique<korvel::TFormMain>();
    m_form->show();
    // Showing a window only asks the window system for it; the wait lets later clicks meet a
    // window that is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    if (!folder.isEmpty())
        m_form->SetPatchRoot(folder.toStdString());
}

void MainWindowFixture::tearDown()
{
    m_form.reset();
    m_folder.reset();
}

korvel::FileListBox *MainWindowFixture::fileList() const
{
    return child<korvel::FileListBox>(m_form, "FileListBox");
}

QPlainTextEdit *MainWindowFixture::notesBox() const
{
    return child<QPlainTextEdit>(m_form, "MemoNotes");
}

QToolButton *MainWindowFixture::stampButton() const
{
    return child<QToolButton>(m_form, "SpeedButtonAppendCopyRight");
}

QToolButton *MainWindowFixture::saveButton() const
{
    return child<QToolButton>(m_form, "SpeedButtonSavePatch");
}

korvel::LineList MainWindowFixture::notesLines() const
{
    return korvel::editorLines(*notesBox());
}

QVariant MainWindowFixture::rowData(const QString &name, int role) const
{
    const auto &names = fileList()->fileNames();
    const auto found = std::find(names.begin(), names.end(), name.toStdString());
    if (found == names.end())
        return {};
    // A name's position in fileNames() serves as its model row, so both must keep the same order:
    // the third name is read from row 2.
    return fileList()->model()->index(int(found - names.begin()), 0).data(role);
}

QStringList MainWindowFixture::listed() const
{
    QStringList names;
    for (const std::string &name : fileList()->fileNames())
        names << QString::fromStdString(name);
    return names;
}

void MainWindowFixture::clickFile(const QString &name, Qt::KeyboardModifiers modifiers)
{
    QVERIFY2(clickFileItem(fileList(), name.toStdString(), modifiers), qPrintable(name + " not listed"));
}

void MainWindowFixture::activate()
{
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

} // namespace testsupport
