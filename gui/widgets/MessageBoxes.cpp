#include "MessageBoxes.h"

#include "DialogSetup.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace korvel {

namespace {

// Hands out a reference, so that the setter can assign through it; an empty function tests false
// and lets the real box through.
std::function<SaveAnswer(const QString &)> &saveAnswerer()
{
    static std::function<SaveAnswer(const QString &)> current;
    return current;
}

std::function<bool(const QString &)> &goOnAnswerer()
{
    static std::function<bool(const QString &)> current;
    return current;
}

// The narrowest that the widest box may be, on a small window, where the screen has the room.
constexpr int kNarrowestLimit = 360;
// What a box keeps clear of the screen's edges.
constexpr int kScreenMargin = 16;
// Shown reasons longer than this many characters are shortened in their middle (the details hold
// them whole).
constexpr qsizetype kLongestShownReason = 320;

// The widest a message box may be, frame left out: no wider than the window it belongs to (the
// outermost of its owners, so that a box over a small dialog may still take the main window's
// width), nor than the screen. The box's frame is taken to be as wide as the window's.
int widestBoxFor(const QWidget *box)
{
    const QWidget *owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    while (owner && owner->parentWidget())
        owner = owner->parentWidget()->window();
    const QScreen *screen = owner ? owner->screen() : box->screen();
    const int screenWidth =
        screen ? screen->availableGeometry().width() - 2 * kScreenMargin : std::numeric_limits<int>::max();
    const int limit = owner ? std::min(owner->width(), screenWidth) : screenWidth;
    return std::max(limit, std::min(kNarrowestLimit, screenWidth));
}

// The width that the box's texts have beside its icon and inside its margins.
int textRoomOf(const QMessageBox &box)
{
    const QStyle *style = box.style();
    const int margin = style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &box);
    const int icon = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    return std::max(widestBoxFor(&box) - icon - 6 * margin, box.fontMetrics().averageCharWidth() * 20);
}

// A word as rich text that fits `room` pixels: a word wider than that (a long name) is shortened in
// its middle, one with separators (a path) wraps after them as lines do. `shortened` tells whether
// any was.
QString wrappingWord(const QString &word, const QFontMetrics &metrics, int room, bool &shortened)
{
    QStringList parts = word.split(QLatin1Char('/'));
    for (QString &part : parts) {
        if (metrics.horizontalAdvance(part + QLatin1Char('/')) > room) {
            part = metrics.elidedText(part, Qt::ElideMiddle, room - metrics.horizontalAdvance(QLatin1Char('/')));
            shortened = true;
        }
        part = part.toHtmlEscaped();
    }
    return parts.join(QLatin1Char('/'));
}

// A path shortened to `room` pixels by leaving out folders in its middle ("a/…/c/d.pch"): its first
// folder, and as many of the last parts as fit; shortened in its middle where even that is too wide.
QString shortenedPath(const QString &path, const QFontMetrics &metrics, int room)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    // An absolute path keeps the folder after its "/".
    const qsizetype first = parts.first().isEmpty() ? 1 : 0;
    if (parts.size() < first + 3)
        return metrics.elidedText(path, Qt::ElideMiddle, room);
    const QString start = parts.mid(0, first + 1).join(QLatin1Char('/')) + QStringLiteral("/\u2026/");
    QString end = parts.last();
    for (qsizetype i = parts.size() - 2; i > first; --i) {
        const QString longer = parts[i] + QLatin1Char('/') + end;
        if (metrics.horizontalAdvance(start + longer) > room)
            break;
        end = longer;
    }
    return metrics.elidedText(start + end, Qt::ElideMiddle, room);
}

// A reason as the box shows it, "path: why": a path too wide for `room` pixels shortened in its
// middle (shortenedPath()), a very long why in its middle too. `shortened` tells whether either was.
QString shownReason(const QString &line, const QFontMetrics &metrics, int room, bool &shortened)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    QString path = colon > 0 ? line.left(colon) : QString();
    QString why = colon > 0 ? line.mid(colon) : line;
    if (path.contains(QLatin1Char('/')) && metrics.horizontalAdvance(path) > room) {
        path = shortenedPath(path, metrics, room);
        shortened = true;
    }
    if (why.size() > kLongestShownReason) {
        const qsizetype kept = kLongestShownReason - 1;
        why = why.left(kept - kept / 3) + QStringLiteral("\u2026") + why.right(kept / 3);
        shortened = true;
    }
    return path + why;
}

// A line of text as rich text that wraps between words, and after a long path's separators, within
// `room` pixels.
QString wrappingLine(const QString &line, const QFontMetrics &metrics, int room, bool &shortened)
{
    QStringList words = line.split(QLatin1Char(' '));
    for (QString &word : words)
        word = wrappingWord(word, metrics, room, shortened);
    return words.join(QLatin1Char(' '));
}

// Qt sizes a message box to its text only as it shows, after placing it: it is placed again then.
// However long its texts, it is never wider than the window it belongs to (widestBoxFor()): its
// texts wrap to that width instead.
class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        keepWithinWindow();
        centreOnOwner(this);
    }

    // The box sizes itself anew as its texts change or its details show.
    void resizeEvent(QResizeEvent *event) override
    {
        QMessageBox::resizeEvent(event);
        keepWithinWindow();
    }

private:
    void keepWithinWindow()
    {
        const int limit = widestBoxFor(this);
        if (m_fitting || width() <= limit || !layout())
            return;
        m_fitting = true;
        for (QLabel *label : findChildren<QLabel *>()) {
            if (!label->text().isEmpty()) {
                label->setWordWrap(true);
                QSizePolicy policy = label->sizePolicy();
                policy.setHeightForWidth(true);
                label->setSizePolicy(policy);
            }
        }
        layout()->invalidate();
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(limit) : this->height();
        setFixedSize(limit, std::max(height, layout()->totalMinimumSize().height()));
        m_fitting = false;
    }

    bool m_fitting = false;
};

} // namespace

std::unique_ptr<QMessageBox> messageBox(
    QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons, QWidget *parent)
{
    return std::make_unique<CentredMessageBox>(icon, programName(), text, buttons, parent);
}

void showReasons(QMessageBox &box, const QStringList &reasons)
{
    constexpr qsizetype kShown = 10;
    if (reasons.isEmpty())
        return;
    const QFontMetrics metrics = box.fontMetrics();
    const int room = textRoomOf(box);
    bool shortened = false;
    QStringList shown;
    for (qsizetype i = 0; i < reasons.size() && i < kShown; ++i)
        shown << wrappingLine(shownReason(reasons[i], metrics, room, shortened), metrics, room, shortened);
    if (reasons.size() > kShown)
        shown << QStringLiteral("\u2026 and %1 more (see the details)").arg(reasons.size() - kShown);
    const QString text = box.text();
    box.setTextFormat(Qt::RichText);
    box.setText(wrappingLine(text, metrics, room, shortened));
    // The lines wrap inside the box; spaces stay as they are.
    box.setInformativeText(QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.join(QStringLiteral("<br>"))
        + QStringLiteral("</p>"));
    // Whatever is not shown whole is in the details.
    if (reasons.size() > kShown || shortened)
        box.setDetailedText(reasons.join(QLatin1Char('\n')));
}

QString programName()
{
    return QStringLiteral("KoRvel");
}

std::unique_ptr<QMessageBox> saveQuestionBox(QWidget *parent, const QString &question)
{
    // The three buttons named here are the ones fetched with button() below; taking one out of
    // this set would make its button() return null.
    auto box = messageBox(
        QMessageBox::Question, question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("SaveQuestion"));
    // The platform's captions carry no access keys; these do, so that the keyboard answers at once.
    box->button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
    box->button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

SaveAnswer askToSave(QWidget *parent, const QString &question)
{
    if (saveAnswerer())
        return saveAnswerer()(question);
    const auto box = saveQuestionBox(parent, question);
    // With standard buttons alone, exec() returns the chosen button's value. Esc and the close box
    // arrive as Cancel, the escape button, and fall under default.
    switch (box->exec()) {
    case QMessageBox::Save: return SaveAnswer::Save;
    case QMessageBox::Discard: return SaveAnswer::Discard;
    default: return SaveAnswer::Cancel;
    }
}

bool askToGoOn(QWidget *parent, const QString &question, const QString &goOn)
{
    if (goOnAnswerer())
        return goOnAnswerer()(question);
    const auto box = messageBox(QMessageBox::Question, question, QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("GoOnQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *go = box->addButton(goOn, QMessageBox::AcceptRole);
    box->setDefaultButton(go);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    // The button that goes on was added by caption and has no standard value to compare, so the
    // answer is read from the button clicked. The box owns that button and must still exist here.
    return box->clickedButton() == go;
}

void setSaveAnswererForTesting(std::function<SaveAnswer(const QString &question)> newAnswerer)
{
    saveAnswerer() = std::move(newAnswerer);
}

void setGoOnAnswererForTesting(std::function<bool(const QString &question)> newAnswerer)
{
    goOnAnswerer() = std::move(newAnswerer);
}

} // namespace korvel
