#include "KeyedDialog.h"

#include "DialogKeys.h"
#include "ErrorGuard.h"
#include "Screen.h"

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
        if (!m_okButton || m_okButton->isEnabled())
            done(kOk);
        break;
    case DialogKey::Esc: done(kCancel); break;
    case DialogKey::None: break;
    }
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

void KeyedDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QSize screen = screenSize();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    if (m_keyBox)
        m_keyBox->setFocus();
}

void KeyedDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter and Esc are FormKeyDown's alone: left to QDialog, Esc would end the dialog even with a
    // modifier held.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->ignore(); return;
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
