#pragma once

#include <QWidget>

namespace korvel {

// A panel with the two bevels of a classic desktop panel: an outer one along its edge and an inner
// one just inside it, each one pixel wide and raised (light top and left, dark bottom and right),
// lowered (the other way round) or absent. It fills itself with its palette's window colour, which
// it takes from its parent unless given its own.
class BevelPanel final : public QWidget {
    Q_OBJECT

public:
    enum class Bevel { None, Raised, Lowered };

    explicit BevelPanel(QWidget *parent = nullptr);

    void setBevelOuter(Bevel bevel);
    Bevel bevelOuter() const { return m_outer; }
    void setBevelInner(Bevel bevel);
    Bevel bevelInner() const { return m_inner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Bevel m_outer = Bevel::Raised;
    Bevel m_inner = Bevel::None;
};

} // namespace korvel
