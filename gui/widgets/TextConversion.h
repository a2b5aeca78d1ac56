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

} // namespace korvel
