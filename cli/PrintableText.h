#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Text made safe to show on a terminal or in a plain-text list: every control character (C0, DEL, and
// C1 in UTF-8) becomes a visible escape, "\x1B" for a byte and "\u009B" for a C1 character, and every
// byte that is not part of valid UTF-8 becomes "\xHH"; all else, backslashes included, stays as it is.
// A newline in a name so never breaks a one-name-a-line list, and no escape sequence reaches the
// terminal.
std::string printableText(std::string_view text);

} // namespace korvel
