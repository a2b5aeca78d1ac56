#include "EditorLines.h"

#include "TextConversion.h"
#include "core/io/Windows1252.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

namespace korvel {

namespace {

bool endsWithLineBreak(const QString &text)
{
    return text.endsWith(QChar::ParagraphSeparator) || text.endsWith(QChar::LineSeparator);
}

// The box's lines, each made bytes by `convert`.
template<class Convert> LineList linesOf(const QPlainTextEdit &box, Convert convert)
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
        lines.push_back(convert(part));
    return lines;
}

} // namespace

// A final line break ends the last line without adding one, so a last line that is empty needs a
// line break of its own to be read back.
QString editorText(const LineList &lines)
{
    QStringList parts;
    for (const std::string &line : lines)
        parts << QString::fromStdString(windows1252ToUtf8(line));
    QString text = parts.join(QLatin1Char('\n'));
    if (!lines.empty() && lines.back().empty())
        text += QLatin1Char('\n');
    return text;
}

LineList editorLines(const QPlainTextEdit &box)
{
    return linesOf(box, [](const QString &line) { return utf8ToWindows1252(line.toStdString()); });
}

LineList readableEditorLines(const QPlainTextEdit &box)
{
    return linesOf(box, [](const QString &line) {
        std::string bytes;
        for (const char32_t character : line.toUcs4()) {
            unsigned char byte = 0;
            bytes += unicodeToWindows1252(character, byte) ? static_cast<char>(byte) : '?';
        }
        return bytes;
    });
}

void setEditorLines(QPlainTextEdit &box, const LineList &lines)
{
    box.setPlainText(editorText(lines));
    box.document()->setModified(false);
}

void appendEditorLines(QPlainTextEdit &box, const LineList &lines)
{
    if (lines.empty())
        return;
    const QString current = box.document()->toRawText();
    QString text = editorText(lines);
    if (!current.isEmpty() && !endsWithLineBreak(current))
        text.prepend(QLatin1Char('\n'));
    QTextCursor cursor(box.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

} // namespace korvel
