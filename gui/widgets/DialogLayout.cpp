/*
 * Builds a dialog's frame of a button bar over a panel and places controls in it through Qt
 * layouts. The constructor makes both parts, the add methods and fillPanel put controls in, and
 * finish comes last, as it measures what they need. The bar, and a panel of labelled boxes, end in
 * a stretch item, and new controls go in just before it, so they line up in the order of the
 * calls.
 */
#include "DialogLayout.h"

#include "BevelPanel.h"
#include "SpeedButton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korvel {

namespace {

constexpr int kButtonHeight = 25;
// The designed dialogs put their captions 16 pixels down and 8 in, with the box 3 pixels under the
// caption.
constexpr int kBoxLeft = 8;
constexpr int kBoxRight = 9;
constexpr int kCaptionTop = 16;
constexpr int kCaptionGap = 3;
constexpr int kBoxBottom = 8;

BevelPanel *loweredPanel(QWidget *parent, const char *name)
{
    auto *panel = new BevelPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setBevelOuter(BevelPanel::Bevel::Lowered);
    return panel;
}

} // namespace

QLabel *namedLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

DialogLayout::DialogLayout(QDialog *dialog, QSize designedClientSize, DialogSize size)
    : m_dialog(dialog)
    , m_designed(designedClientSize)
    , m_size(size)
{
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (size == DialogSize::Fixed)
        layout->setSizeConstraint(QLayout::SetFixedSize);

    m_bar = loweredPanel(dialog, "Panel1");
    m_barLayout = new QHBoxLayout(m_bar);
    m_barLayout->setContentsMargins(1, 1, 1, 1); // inside the bevel
    m_barLayout->setSpacing(0);
    // Buttons go in before this end, which takes the room that no control takes.
    m_barLayout->addStretch(0);
    layout->addWidget(m_bar);

    m_panel = loweredPanel(dialog, "Panel2");
    layout->addWidget(m_panel, 1);
    // A fixed dialog keeps at least its designed size at a small font.
    if (size == DialogSize::Fixed)
        m_panel->setMinimumSize(designedClientSize.width(), designedClientSize.height() - kButtonHeight - 2);
}

SpeedButton *DialogLayout::addButton(
    const char *name, const char *caption, const char *hint, const QIcon &icon, int width, int margin)
{
    // The height given here is the designed one; the bar's layout sets the real position and size.
    SpeedButton *button =
        SpeedButton::create(m_bar, name, QRect(0, 0, width, kButtonHeight), caption, hint, icon, margin);
    button->setFocusPolicy(Qt::TabFocus);
    m_barLayout->insertWidget(m_barLayout->count() - 1, button);
    return button;
}

void DialogLayout::addToBar(QWidget *control, int gap)
{
    const int end = m_barLayout->count() - 1;
    m_barLayout->insertSpacing(end, gap);
    m_barLayout->insertWidget(end + 1, control, 1, Qt::AlignVCenter);
    m_barLayout->insertSpacing(end + 2, gap - 1);
}

QLabel *DialogLayout::addLabelledBox(const char *labelName, const QString &caption, QWidget *box)
{
    if (!m_panelLayout) {
        m_panelLayout = new QVBoxLayout(m_panel);
        m_panelLayout->setContentsMargins(kBoxLeft, kCaptionTop, kBoxRight, kBoxBottom);
        m_panelLayout->setSpacing(kCaptionGap);
        m_panelLayout->addStretch(1);
    }
    QLabel *label = namedLabel(m_panel, labelName, caption);
    box->setParent(m_panel);
    const int end = m_panelLayout->count() - 1;
    m_panelLayout->insertWidget(end, label);
    m_panelLayout->insertWidget(end + 1, box);
    return label;
}

void DialogLayout::fillPanel(QWidget *control)
{
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(1, 1, 1, 1); // inside the bevel
    control->setParent(m_panel);
    m_panelLayout->addWidget(control);
}

void DialogLayout::finish()
{
    if (m_size == DialogSize::Sizeable)
        m_dialog->resize(m_designed.expandedTo(m_dialog->minimumSizeHint()));
}

} // namespace korvel
