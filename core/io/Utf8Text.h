#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Text bound for documents that other programs read (JSON, CSV, HTML): those want UTF-8, and a path
// of the file system may be any bytes.

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes as UTF-8 text, each byte that begins no UTF-8 sequence shown as U+FFFD.
std::string displayText(std::string_view bytes);

// The bytes in lower-case hexadecimal, two digits a byte.
std::string hexBytes(std::string_view bytes);

} // namespace korvel
