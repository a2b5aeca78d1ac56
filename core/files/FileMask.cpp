#include "FileMask.h"

#include <algorithm>
#include <fnmatch.h>
#include <optional>
#include <string_view>

namespace korvel {

namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// fnmatch() treats "[" as the start of a set; on Windows it is an ordinary character.
std::string withLiteralBrackets(const std::string &pattern)
{
    std::string result;
    for (const char c : pattern) {
        // "a[1]" becomes "a[[]1]": a set holding just "[". The "]" left over has no set to close
        // and matches itself.
        if (c == '[')
            result += "[[]";
        else
            result += c;
    }
    return result;
}

// The tail of a pattern "*TAIL" whose tail holds no wildcard and only ASCII, in lower case.
std::optional<std::string> plainTail(const std::string &pattern)
{
    if (pattern.empty() || pattern[0] != '*')
        return std::nullopt;
    std::string tail = pattern.substr(1);
    for (char &c : tail) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || c == '*' || c == '?' || c == '[')
            return std::nullopt;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return tail;
}

bool endsWithFolded(std::string_view name, std::string_view tail)
{
    if (name.size() < tail.size())
        return false;
    const char *end = name.data() + name.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = end[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

bool isAscii(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

FileMask::FileMask(const std::string &mask)
{
    std::size_t start = 0;
    while (start <= mask.size()) {
        std::size_t end = mask.find(';', start);
        if (end == std::string::npos)
            end = mask.size();
        const std::string pattern = trimmed(mask.substr(start, end - start));
        if (!pattern.empty()) {
            add(pattern);
            if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
                add(pattern.substr(0, pattern.size() - 2));
        }
        start = end + 1;
    }
}

void FileMask::add(const std::string &pattern)
{
    m_patterns.push_back(withLiteralBrackets(pattern));
    if (std::optional<std::string> tail = plainTail(pattern))
        m_tails.push_back(std::move(*tail));
}

bool FileMask::matches(const char *name) const
{
    // Most masks are "*.pch": matching a folder of thousands of names by their ends spares fnmatch()'s
    // conversion of each name to wide characters. A name beyond ASCII goes the whole way.
    const std::string_view text(name);
    if (!m_tails.empty() && isAscii(text)) {
        if (std::any_of(
                m_tails.begin(), m_tails.end(), [&](const std::string &tail) { return endsWithFolded(text, tail); }))
            return true;
        if (m_tails.size() == m_patterns.size())
            return false;
    }
    for (const auto &pattern : m_patterns) {
        if (::fnmatch(pattern.c_str(), name, FNM_NOESCAPE | FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

} // namespace korvel
