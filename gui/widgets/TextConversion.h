#pragma once

#include <QString>

#include <string>

// Between the core's bytes and the text that widgets show.
namespace korvel {

// Windows-1252 bytes (notes, names, titles) as text, one byte to one character.
QString fromAnsi(const std::string &bytes);
// Text back to Windows-1252 bytes; raises KorvelError naming the first character that the code page
// cannot hold (readableEditorLines() puts "?" in its place instead).
std::string toAnsi(const QString &text);

// A path's file-system bytes as text, and back, through Qt's file-name decoding.
QString fromPath(const std::string &path);
std::string toPath(const QString &text);

// A path as the window shows it, with the platform's own separators: backslashes on Windows. Elsewhere
// it is fromPath() alone, for there a backslash is a character of a name.
QString shownPath(const std::string &path);
// What a box showed or the user typed there as a path, back in the core's form (forward slashes).
std::string typedPath(const QString &text);
// A message as the window shows it: on Windows with backslashes in the paths it names (see
// withBackslashPaths()); elsewhere fromPath() alone.
QString shownMessage(const std::string &message);
// The paths in a text that start at a drive ("C:/") or a share ("//server"), with backslashes. Such a
// path runs up to the first character that a Windows name cannot hold (a colon, a quote, a line
// break...), so that a message's own words after it ("Z:/a.pch: not a patch") stay as they are.
QString withBackslashPaths(QString text);

} // namespace korvel
