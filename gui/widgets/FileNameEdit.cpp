/*
 * Keeps the text as bytes beside the displayed QString, storing it before changed() so that
 * handlers read the new value.
 */
#include "FileNameEdit.h"

#include "TextConversion.h"

namespace korvel {

FileNameEdit::FileNameEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    // textEdited comes only from the user's edits, so setText() does not run typed().
    connect(this, &QLineEdit::textEdited, this, &FileNameEdit::typed);
}

void FileNameEdit::setText(const std::string &text)
{
    if (text == m_text)
        return;
    m_text = text;
    QLineEdit::setText(shownPath(text));
    emit changed();
}

void FileNameEdit::typed(const QString &text)
{
    m_text = typedPath(text);
    emit changed();
}

} // namespace korvel
