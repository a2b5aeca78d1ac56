#pragma once

#include <QToolButton>

namespace korvel {

// A flat tool button with a small picture and its caption beside it, drawn within the button's own
// width: it takes no keyboard focus unless given a focus policy (as in dialogs, where it then shows
// the focus), shows a raised frame while the mouse is over it, and the letter after "&" in its
// caption is its Alt accelerator. The caption is never shortened with "…".
class SpeedButton final : public QToolButton {
    Q_OBJECT

public:
    explicit SpeedButton(QWidget *parent = nullptr);

    // A button at its designed place with its object name, caption, hint (none when empty), picture
    // and the picture's margin (see setMargin). It is made wider than designed when its picture and
    // caption need more room in its font, so that the caption always shows whole; its size hint
    // follows the font.
    static SpeedButton *create(QWidget *parent, const char *name, const QRect &geometry, const char *caption,
        const char *hint, const QIcon &icon, int margin);

    // Pixels between the left edge and the picture; -1 centres picture and caption together.
    void setMargin(int margin)
    {
        m_margin = margin;
        update();
    }
    int margin() const { return m_margin; }

    // The width that shows the picture and the whole caption with the margin on both sides.
    int fittingWidth() const;

    // The height that shows the picture and the caption in the button's font.
    int fittingHeight() const;

    // A button laid out by a layout is its designed size, or larger as its picture and caption need
    // in its font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int contentWidth() const;

    int m_margin = -1;
    QSize m_designed;
};

} // namespace korvel
