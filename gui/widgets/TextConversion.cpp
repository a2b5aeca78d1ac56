/*
 * Converts between the core's byte strings and Qt text by two separate routes: Windows-1252 for
 * content, Qt's file-name encoding for paths. Path display builds on the second route and swaps
 * separators. On Windows a whole message is decoded as a path would be, then scanned so that
 * slashes change only inside the paths found.
 */
#include "TextConversion.h"

#include "core/io/Windows1252.h"

#include <QDir>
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

QString shownPath(const std::string &path)
{
    return QDir::toNativeSeparators(fromPath(path));
}

std::string typedPath(const QString &text)
{
    return toPath(QDir::fromNativeSeparators(text));
}

QString shownMessage(const std::string &message)
{
#ifdef _WIN32
    return withBackslashPaths(fromPath(message));
#else
    return fromPath(message);
#endif
}

namespace {

bool endsWindowsPath(QChar c)
{
    // A blank does not end a path, as in "C:/My Files/a.pch"; the last test covers tabs and line
    // breaks.
    return c == u':' || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u'?' || c == u'*'
        || c.unicode() < 0x20;
}

// Where a path starts at position i: a drive letter, its colon and a slash, or two slashes, neither
// inside a word (so that "http://" is no share).
bool startsWindowsPath(const QString &text, qsizetype i)
{
    const bool apart = i == 0 || !(text[i - 1].isLetterOrNumber() || text[i - 1] == u':' || text[i - 1] == u'/');
    // Keeps the reads at i + 1 and i + 2 below in range; "C:/" alone just passes.
    if (!apart || i + 2 >= text.size())
        return false;
    const QChar c = text[i];
    const bool drive =
        ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) && text[i + 1] == u':' && text[i + 2] == u'/';
    // The third character must be able to begin a server name, so "///" is no share.
    const bool share = c == u'/' && text[i + 1] == u'/' && !endsWindowsPath(text[i + 2]) && text[i + 2] != u'/';
    return drive || share;
}

} // namespace

QString withBackslashPaths(QString text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (!startsWindowsPath(text, i)) {
            ++i;
            continue;
        }
        // The colon would otherwise end the run at once, leaving the drive's slashes unchanged.
        i += text[i] == u'/' ? 0 : 2; // past the drive's colon
        // Stops on the ending character, where the outer scan resumes: "Z:/a.pch: 1/2" becomes
        // "Z:\a.pch: 1/2".
        for (; i < text.size() && !endsWindowsPath(text[i]); ++i) {
            if (text[i] == u'/')
                text[i] = u'\\';
        }
    }
    return text;
}

} // namespace korvel
