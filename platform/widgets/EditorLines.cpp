#include "EditorLines.h"

#include "platform/io/Windows1252.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>

namespace korvel {

LineList editorLines(const QPlainTextEdit &box)
{
    // The document's raw text keeps every character as typed (no-break spaces included); blocks and
    // line separators both end a line, and a final line break adds no empty line.
    QString text = box.document()->toRawText();
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    LineList lines;
    if (text.isEmpty())
        return lines;
    QStringList parts = text.split(QChar::ParagraphSeparator);
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    for (const QString &part : parts)
        lines.push_back(utf8ToWindows1252(part.toStdString()));
    return lines;
}

} // namespace korvel
