#pragma once

#include <string_view>

namespace korvel {

// Names in patches and in the configuration file are compared as Windows compares them: the ASCII
// letters without regard to case, every other byte (0x80 to 0xFF included) exactly.

constexpr char foldAsciiCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAsciiCase(a[i]) != foldAsciiCase(b[i]))
            return false;
    }
    return true;
}

} // namespace korvel
