#include "FileNameEdit.h"

#include "ErrorGuard.h"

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
    if (OnChange)
        OnChange();
}

void FileNameEdit::typed(const QString &text)
{
    guarded([&] {
        m_text = QFile::encodeName(text).toStdString();
        if (OnChange)
            OnChange();
    });
}

} // namespace korvel
