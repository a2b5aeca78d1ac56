#include "KeyedDialog.h"

#include "DialogKeys.h"
#include "DialogSetup.h"
#include "ErrorGuard.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace korvel {

KeyedDialog::KeyedDialog(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
}

void KeyedDialog::FormKeyDown(const QKeyEvent &Key)
{
    switch (dialogKey(Key.key(), Key.modifiers(), QGuiApplication::mouseButtons())) {
    case DialogKey::Enter:
        if (acceptsOk())
            done(kOk);
        break;
    case DialogKey::Esc: done(kCancel); break;
    case DialogKey::None: break;
    }
}

bool KeyedDialog::acceptsOk()
{
    return !m_okButton || m_okButton->isEnabled();
}

void KeyedDialog::reject()
{
    done(kCancel);
}

void KeyedDialog::setKeyBox(QWidget *box)
{
    if (m_keyBox)
        m_keyBox->removeEventFilter(this);
    m_keyBox = box;
    if (m_keyBox)
        m_keyBox->installEventFilter(this);
}

void KeyedDialog::setVisible(bool visible)
{
    if (visible && !isVisible())
        centreOnOwner(this);
    QDialog::setVisible(visible);
}

void KeyedDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_keyBox)
        m_keyBox->setFocus();
}

void KeyedDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter and Esc are FormKeyDown's alone: left to QDialog, Esc would end the dialog even with a
    // modifier held. The key box's keys have been seen on their way in; those of another control
    // (a button reached by Tab) are seen here, and Enter on a button presses that button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (focusWidget() != m_keyBox) {
            guarded([this, event] {
                const DialogKey key = dialogKey(event->key(), event->modifiers(), QGuiApplication::mouseButtons());
                if (key != DialogKey::Enter || !clickFocusedButton(this))
                    FormKeyDown(*event);
            });
        }
        event->ignore();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

bool KeyedDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_keyBox && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        guarded([this, key] { FormKeyDown(*key); });
    }
    // The key goes on to the box all the same.
    return QDialog::eventFilter(watched, event);
}

} // namespace korvel
