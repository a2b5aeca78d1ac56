#pragma once

#include <QSize>

class QDialog;
class QHBoxLayout;
class QIcon;
class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

namespace korvel {

class BevelPanel;
class SpeedButton;

// A label of `parent` showing `caption`, with the object name `name` by which tests find it: the one
// way KoRvel's dialogs make the labels of their rows.
QLabel *namedLabel(QWidget *parent, const char *name, const QString &caption);

// How a dialog's size is kept: fixed to what its controls need, or sizeable by the user down to that.
enum class DialogSize { Fixed, Sizeable };

// The shape KoRvel's dialogs share: a bar of flat buttons along the top (the lowered panel "Panel1")
// over a lowered panel ("Panel2") that holds the dialog's controls. Qt's layouts place them, so that
// the dialog follows the desktop's font and its size: a fixed dialog is as large as its designed
// client size or as its controls need at the font, whichever is larger; a sizeable one opens at its
// designed size (or larger) and is never made smaller than its controls need.
class DialogLayout final {
public:
    DialogLayout(QDialog *dialog, QSize designedClientSize, DialogSize size);

    BevelPanel *bar() const { return m_bar; }
    BevelPanel *panel() const { return m_panel; }

    // A flat button after the last one on the bar: `width` x 25 pixels as designed, wider or taller
    // as its picture and caption need in the font. `margin` is its picture's (see
    // SpeedButton::setMargin). It takes the focus by Tab, as every control of a dialog does.
    SpeedButton *addButton(
        const char *name, const char *caption, const char *hint, const QIcon &icon, int width, int margin);
    // A control after the buttons, `gap` pixels from them and from the bar's right end, that takes the
    // bar's room left.
    void addToBar(QWidget *control, int gap);
    // A caption and under it the box that it names, 8 pixels in from the panel's sides.
    QLabel *addLabelledBox(const char *labelName, const QString &caption, QWidget *box);
    // One control that fills the panel inside its bevel.
    void fillPanel(QWidget *control);

    // Sizes the dialog once its controls are in place.
    void finish();

private:
    QDialog *m_dialog;
    QSize m_designed;
    DialogSize m_size;
    BevelPanel *m_bar;
    QHBoxLayout *m_barLayout;
    BevelPanel *m_panel;
    QVBoxLayout *m_panelLayout = nullptr;
};

} // namespace korvel
