/*
 * Lays out and paints a button whose picture and caption stand side by side. contentWidth()
 * measures the two together; fittingWidth() adds room at the sides, and create(), sizeHint() and
 * paintEvent() build on these measures. Measuring and painting must therefore agree on the spacing
 * and on when there is a picture, or the caption would be cut or sit off centre.
 */
#include "SpeedButton.h"

#include <QStyleOptionFocusRect>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace korvel {

namespace {
constexpr int kSpacing = 4;
}

SpeedButton::SpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
}

SpeedButton *SpeedButton::create(QWidget *parent, const char *name, const QRect &geometry, const char *caption,
    const char *hint, const QIcon &icon, int margin)
{
    auto *button = new SpeedButton(parent);
    // Kept as the lower bound for sizeHint(). A button made with the constructor alone has an
    // invalid size of -1 by -1 here, so its hint is just what its contents need.
    button->m_designed = geometry.size();
    if (name)
        button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setText(QString::fromLatin1(caption));
    if (hint && *hint)
        button->setToolTip(QString::fromLatin1(hint));
    button->setIcon(icon);
    button->setMargin(margin);
    // Widens to the right and keeps the height; a design that is wide enough stays as it is.
    if (button->fittingWidth() > geometry.width())
        button->resize(button->fittingWidth(), geometry.height());
    return button;
}

int SpeedButton::fittingWidth() const
{
    // A margin below 4, including the -1 that centres, counts as 4. With a 16-pixel picture and a
    // 40-pixel caption the content is 60, so this gives 68; with a margin of 10 it gives 80.
    return 2 * std::max(m_margin, kSpacing) + contentWidth();
}

int SpeedButton::fittingHeight() const
{
    const int pictureHeight = icon().isNull() ? 0 : iconSize().height();
    return 2 * kSpacing + std::max(pictureHeight, text().isEmpty() ? 0 : fontMetrics().height());
}

QSize SpeedButton::sizeHint() const
{
    return {std::max(m_designed.width(), fittingWidth()), std::max(m_designed.height(), fittingHeight())};
}

int SpeedButton::contentWidth() const
{
    const QSize pictureSize = icon().isNull() ? QSize(0, 0) : iconSize();
    // The "&" marks the access key and is not drawn as a character, so it must not be measured.
    const int captionWidth = fontMetrics().horizontalAdvance(QString(text()).remove(QLatin1Char('&')));
    // The gap counts only when there is both a picture and a caption.
    return pictureSize.width() + (pictureSize.isEmpty() || captionWidth == 0 ? 0 : kSpacing) + captionWidth;
}

void SpeedButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);

    // The frame: raised while hovered or pressed, flat otherwise.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On)) {
        // A plain QStyleOption: its copy takes the fields but not the tool button's type, so the
        // style draws the bare panel and nothing of a tool button's. clang-tidy sees only a copy.
        const QStyleOption frame = option; // NOLINT(performance-unnecessary-copy-initialization)
        painter.drawPrimitive(QStyle::PE_PanelButtonTool, frame);
    }

    const QSize pictureSize = icon().isNull() ? QSize(0, 0) : iconSize();
    // A margin of 0 or more fixes the left edge; -1 centres the content: 60 wide in a button of
    // 100, it starts at 20.
    int x = m_margin >= 0 ? m_margin : (width() - contentWidth()) / 2;
    // While pressed, picture and caption move one pixel right and down together.
    const int shift = isDown() ? 1 : 0;

    if (!pictureSize.isEmpty()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QPixmap picture = icon().pixmap(pictureSize, devicePixelRatio(), mode);
        painter.drawPixmap(x + shift, (height() - pictureSize.height()) / 2 + shift, picture);
        x += pictureSize.width() + kSpacing;
    }
    const QRect captionRect(x + shift, shift, width() - x, height());
    painter.drawItemText(captionRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
        text(), QPalette::ButtonText);

    // A button that takes the focus (in a dialog) shows when it has it.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        focus.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace korvel
