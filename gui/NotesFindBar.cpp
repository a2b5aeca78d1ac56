/*
 * Turns what is typed into the box into a filter on the patch list. A change of text starts a
 * short timer; its end, or Return, runs search(), which gives the text to the marker, switches the
 * list's text filter on or off and renews the count. The count is renewed again when the marker
 * falls idle and when the list's model is reset. m_searched holds the text last handed on, which
 * lags behind the box while the timer runs.
 */
#include "NotesFindBar.h"

#include "core/stamp/NotesSearch.h"
#include "gui/StampMarker.h"
#include "gui/widgets/FileListBox.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace korvel {

namespace {
// Typing goes on for a moment before the search starts, so that each key does not start one.
constexpr int kTypingDelayMs = 150;
} // namespace

NotesFindBar::NotesFindBar(StampMarker *marker, FileListBox *list, QWidget *parent)
    : QWidget(parent)
    , m_marker(marker)
    , m_list(list)
    , m_edit(new QLineEdit(this))
    , m_count(new QLabel(this))
    , m_close(new QToolButton(this))
    , m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("PanelFindNotes"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(2);
    m_edit->setObjectName(QStringLiteral("EditFindNotes"));
    m_edit->setPlaceholderText(QStringLiteral("Find in notes"));
    m_edit->setAccessibleName(QStringLiteral("Find in notes"));
    m_edit->setToolTip(QStringLiteral("Only patches whose notes hold this text (any case)"));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);
    m_count->setObjectName(QStringLiteral("LabelFindCount"));
    m_close->setObjectName(QStringLiteral("ButtonCloseFind"));
    m_close->setAutoRaise(true);
    // A click on the button leaves the focus in the box, so close() still sees it there and passes
    // it to the list.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(QStringLiteral("Close the search and list every patch"));
    m_close->setAccessibleName(QStringLiteral("Close the search"));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_count);
    layout->addWidget(m_close);
    setFocusProxy(m_edit);

    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingDelayMs);
    // Each change starts the 150 ms anew: keys 100 ms apart lead to one search, 150 ms after the
    // last.
    connect(m_edit, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    connect(m_typing, &QTimer::timeout, this, &NotesFindBar::search);
    // Return searches at once.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        m_typing->stop();
        search();
    });
    connect(m_close, &QToolButton::clicked, this, &NotesFindBar::close);
    connect(m_marker, &StampMarker::idle, this, &NotesFindBar::showCount);
    connect(m_list->model(), &QAbstractItemModel::modelReset, this, &NotesFindBar::showCount);
    hide();
}

void NotesFindBar::open()
{
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void NotesFindBar::close()
{
    // Asked before hide(), which takes the focus from the box.
    const bool hadFocus = m_edit->hasFocus();
    m_edit->clear();
    // Stopped after clear(), not before: clearing a text emits textChanged, which starts the
    // timer. The search below runs at once instead.
    m_typing->stop();
    search();
    hide();
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
}

void NotesFindBar::search()
{
    const QString text = m_edit->text();
    // Return pressed twice, or a letter typed and deleted within the delay, does not start the
    // same search again.
    if (text == m_searched)
        return;
    m_searched = text;
    m_marker->setSearch(NotesSearch(text.toStdString()));
    m_list->setTextFilter(!text.isEmpty());
    showCount();
}

void NotesFindBar::showCount()
{
    if (m_searched.isEmpty()) {
        m_count->clear();
        return;
    }
    if (m_marker->busy()) {
        m_count->setText(QStringLiteral("Searching…"));
        return;
    }
    // For example "3 of 40": the patches now listed, out of those in the folder.
    m_count->setText(QStringLiteral("%1 of %2").arg(m_list->fileNames().size()).arg(m_list->folderNames().size()));
}

bool NotesFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Returning true ends the key press here, so that neither the box nor the window acts on
        // it too.
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace korvel
