/*
 * Builds the window's menu bar once, in the constructor, and from then on looks after its one
 * changing part, the label in the bar's right corner. The stamp date and a passing notice share
 * that label: the date is remembered in m_dateText, so a notice can cover it until the single-shot
 * timer fires and the date is put back. Both texts reach the label through setShownText(), which
 * also makes the bar measure the corner anew. The objects made here have the bar, a menu or this
 * object as parent, and so are freed with the bar.
 */
#include "MainMenu.h"

#include "core/stamp/MessageTemplate.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace korvel {

namespace {

QAction *addAction(QMenu *menu, const char *objectName, const char *text, const QKeySequence &keys = {})
{
    // The texts are read as UTF-8 because some hold "…", which Latin-1 would turn into several
    // wrong characters; the object names are plain ASCII.
    QAction *action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(objectName));
    // The default, an empty key sequence, leaves the command without a shortcut.
    action->setShortcut(keys);
    // The keys work wherever the window has the focus, shown in the menu beside the command.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

QMenu *addMenu(QMenuBar *bar, const char *objectName, const char *title)
{
    QMenu *menu = bar->addMenu(QString::fromLatin1(title));
    menu->setObjectName(QString::fromLatin1(objectName));
    return menu;
}

} // namespace

MainMenu::MainMenu(QMenuBar *bar)
    : QObject(bar)
{
    bar->setObjectName(QStringLiteral("MenuBar"));
    fileMenu = addMenu(bar, "MenuFile", "&File");
    messages = addAction(fileMenu, "MenuItemMessages", "&Messages…");
    options = addAction(fileMenu, "MenuItemOptions", "&Options…");
    fileMenu->addSeparator();
    exportCatalogue = addAction(fileMenu, "MenuItemExportCatalogue", "Export &catalogue…");
    fileMenu->addSeparator();
    exit = addAction(fileMenu, "MenuItemExit", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q));

    patchMenu = addMenu(bar, "MenuPatch", "&Patch");
    stamp = addAction(patchMenu, "MenuItemStamp", "&Stamp patch");
    stampTree = addAction(patchMenu, "MenuItemStampTree", "Stamp folder &tree…");
    save = addAction(patchMenu, "MenuItemSave", "Sa&ve patch", QKeySequence(Qt::CTRL | Qt::Key_S));
    edit = addAction(patchMenu, "MenuItemEdit", "&Edit in the Nord Modular Editor");
    patchMenu->addSeparator();
    undoLastBatch = addAction(patchMenu, "MenuItemUndoLastBatch", "&Undo last batch…");
    keepTimes = addAction(patchMenu, "MenuItemKeepTimes", "&Keep modification times");
    keepTimes->setCheckable(true);
    patchMenu->addSeparator();
    stampDate = addAction(patchMenu, "MenuItemStampDate", "Stamp &date…");
    patchMenu->addSeparator();
    replaceInNotes = addAction(patchMenu, "MenuItemReplaceInNotes", "Find and &replace in notes…");

    listMenu = addMenu(bar, "MenuList", "&List");
    // An action group is exclusive unless told otherwise: checking one of its actions unchecks the
    // one checked before.
    listFilter = new QActionGroup(this);
    listAll = addAction(listMenu, "MenuItemListAll", "&All patches");
    listWithoutStamp = addAction(listMenu, "MenuItemListWithoutStamp", "Only patches &without the stamp");
    listEarlierYear = addAction(listMenu, "MenuItemListEarlierYear", "Only patches with an &earlier year");
    for (QAction *choice : {listAll, listWithoutStamp, listEarlierYear}) {
        choice->setCheckable(true);
        listFilter->addAction(choice);
    }
    // Without this the group would start with no choice checked.
    listAll->setChecked(true);
    listMenu->addSeparator();
    findInNotes = addAction(listMenu, "MenuItemFindInNotes", "&Find in notes…", QKeySequence(Qt::CTRL | Qt::Key_F));

    helpMenu = addMenu(bar, "MenuHelp", "&Help");
    about = addAction(helpMenu, "MenuItemAbout", "&About KoRvel…");

    m_date = new QLabel(bar);
    m_date->setObjectName(QStringLiteral("LabelStampDate"));
    m_date->setContentsMargins(0, 0, 6, 0);
    bar->setCornerWidget(m_date, Qt::TopRightCorner);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    // m_dateText is read when the timer fires, not when the notice starts, so a date set in
    // between is the one that comes back.
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { setShownText(m_dateText); });
}

void MainMenu::showStampDate(const std::string &date)
{
    const QString shown = QString::fromStdString(date);
    const QString text = date == stampDateTodayOrLocal() ? QStringLiteral("Stamp date: today (%1)").arg(shown)
                                                         : QStringLiteral("Stamp date: %1").arg(shown);
    m_dateText = text;
    // While a notice stands, the new date is only remembered; the timer's end shows it.
    if (!m_noticeTimer->isActive())
        setShownText(text);
}

void MainMenu::showNotice(const QString &text, int ms)
{
    setShownText(text);
    // Starting a running timer begins its time anew: a notice of 3000 ms followed after 2000 ms by
    // another of 3000 ms ends at 5000 ms, not at 3000.
    m_noticeTimer->start(ms);
}

void MainMenu::setShownText(const QString &text)
{
    m_date->setText(text);
    // The bar gives its corner widget the width of its size hint when the widget shows or hides, not
    // when its text changes: a notice longer than the date would be cut at the date's width.
    if (m_date->isVisible()) {
        // Only a label on screen needs this; one not yet shown is measured when it first shows.
        m_date->hide();
        m_date->show();
    }
}

QString MainMenu::shownText() const
{
    return m_date->text();
}

} // namespace korvel
