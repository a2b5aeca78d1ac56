/*
 * Keeps a file name as bytes beside the text shown; QLineEdit sends textEdited for typing but not
 * for setText, so a change from code is announced once, not twice.
 */
#include "FileNameEdit.h"

#include <QFile>

namespace korvel {

FileNameEdit::FileNameEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    connect(this, &QLineEdit::textEdited, this, &FileNameEdit::typed);
}

void FileNameEdit::setText(const std::string &text)
{
    if (text == m_text)
        return;
    m_text = text;
    QLineEdit::setText(QFile::decodeName(QByteArray::fromStdString(text)));
    emit changed();
}

void FileNameEdit::typed(const QString &text)
{
    m_text = QFile::encodeName(text).toStdString();
    emit changed();
}

} // namespace korvel
