#pragma once

#include <string>

namespace korvel {

// Text that people read and type (notes, message lines and names, the title) is stored as
// Windows-1252 bytes, the code page Nord Modular files are written in. Every byte maps to exactly one
// character and back, the five bytes the code page leaves unassigned included (to U+0081, U+008D,
// U+008F, U+0090, U+009D), so that any byte survives a round trip through a text box.

// The character that stands for a byte.
char32_t windows1252ToUnicode(unsigned char byte);

// The byte that stands for a character; false when the code page has none for it.
bool unicodeToWindows1252(char32_t character, unsigned char &byte);

// Appends the character's UTF-8 bytes (surrogates too, in their three-byte form).
void appendUtf8(std::string &out, char32_t character);

// UTF-8 text from Windows-1252 bytes, and back. The way back raises KorvelError naming the first
// character that the code page cannot hold.
std::string windows1252ToUtf8(const std::string &bytes);
std::string utf8ToWindows1252(const std::string &utf8);

// The message for a character that cannot be saved, e.g. "The character “€” (U+20AC) cannot ...".
std::string unencodableCharacterMessage(char32_t character);

} // namespace korvel
