/*
 * Converts between byte strings and QString: Windows-1252 text goes by way of UTF-8, while paths
 * go through QFile, which applies the platform's file-name encoding.
 */
#include "TextConversion.h"

#include "core/io/Windows1252.h"

#include <QFile>

namespace korvel {

QString fromAnsi(const std::string &bytes)
{
    return QString::fromStdString(windows1252ToUtf8(bytes));
}

std::string toAnsi(const QString &text)
{
    return utf8ToWindows1252(text.toStdString());
}

QString fromPath(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toPath(const QString &text)
{
    return QFile::encodeName(text).toStdString();
}

} // namespace korvel
