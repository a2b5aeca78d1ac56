#include "ListMarks.h"

#include "core/io/PathName.h"
#include "core/session/NotesSession.h"
#include "gui/StampMarker.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/TextConversion.h"

#include <QEvent>
#include <QFileSystemWatcher>
#include <QTimer>

namespace korvel {

namespace {

// How long the file list's rows stay put before the marks of those on screen are worked out first.
constexpr int kPriorityDelayMs = 50;

} // namespace

ListMarks::ListMarks(FileListBox &list, const NotesSession &notes, QObject *parent)
    : QObject(parent)
    , m_list(&list)
    , m_notes(&notes)
    , m_marker(new StampMarker(this))
    , m_priorityTimer(new QTimer(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_marker, &StampMarker::marked, m_list, &FileListBox::setMarks);
    connect(m_list, &FileListBox::listed, this, [this] { markFolder(); });
    connect(m_list, &FileListBox::folderTouched, this, [this] {
        m_marker->recheck(m_list->folderNames());
        m_priorityTimer->start();
        emit diskChanged();
    });
    // The rows on screen go first; a scroll tells the marker once it has settled for a moment.
    m_viewport = m_list->viewport();
    m_viewport->installEventFilter(this);
    m_priorityTimer->setSingleShot(true);
    m_priorityTimer->setInterval(kPriorityDelayMs);
    connect(m_list, &FileListBox::visibleRowsChanged, m_priorityTimer, qOverload<>(&QTimer::start));
    connect(m_priorityTimer, &QTimer::timeout, this, [this] { markVisibleFirst(); });
    // A patch on screen that another program changes in place leaves its folder as it was: the patch
    // itself is watched.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        markAgain({toPath(path)});
        emit diskChanged();
    });
}

bool ListMarks::eventFilter(QObject *watched, QEvent *event)
{
    // The list's own viewport, known from the start: the list may be going away when it asks.
    if (!m_listPainted && watched == m_viewport && event->type() == QEvent::Paint) {
        m_listPainted = true;
        QTimer::singleShot(0, this, [this] { guarded([this] { markFolder(); }); });
    }
    return QObject::eventFilter(watched, event);
}

void ListMarks::markVisibleFirst()
{
    const std::vector<std::string> names = m_list->visibleNames();
    m_marker->preferFirst(names);
    if (const QStringList watched = m_watcher->files(); !watched.isEmpty())
        m_watcher->removePaths(watched);
    QStringList paths;
    for (const std::string &name : names)
        paths << fromPath(joinPath(m_list->directory(), name));
    // The patch whose notes are shown is followed too, wherever the list has scrolled.
    if (m_notes->oneShown() && !paths.contains(fromPath(m_notes->patch())))
        paths << fromPath(m_notes->patch());
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

void ListMarks::watchShown()
{
    if (m_notes->oneShown())
        m_watcher->addPath(fromPath(m_notes->patch()));
}

void ListMarks::markFolder()
{
    m_list->clearMarks(fromAnsi(m_notes->messageName()));
    // The window is drawn first: reading the folder's patches waits until the list has been painted.
    if (!m_listPainted)
        return;
    m_marker->start(m_list->directory(), m_list->folderNames(), m_notes->message(), m_notes->stampDate());
    // Once the list has laid out its new rows, those on screen go first.
    m_priorityTimer->start();
}

void ListMarks::markAgain(const std::vector<std::string> &patches)
{
    std::vector<std::string> names;
    for (const std::string &patch : patches) {
        if (!patch.empty())
            names.push_back(nameOf(patch));
    }
    m_marker->redo(names);
}

void ListMarks::recheck()
{
    m_marker->recheck();
}

void ListMarks::stop()
{
    m_marker->stop();
}

} // namespace korvel
