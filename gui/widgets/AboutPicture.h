#pragma once

#include <QWidget>

namespace korvel {

// The About window's picture: a stylised modular synthesizer panel (a name display with its lights,
// patch cables between jacks, two rows of knobs and a keyboard) on a 320 x 240 area, drawn whenever
// it is painted, so that it is sharp at any pixel ratio. What it does not cover lets its parent show
// through.
class AboutPicture final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    explicit AboutPicture(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

    // Draws the picture with its top-left corner at the painter's origin, in the painter's units.
    static void draw(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace korvel
