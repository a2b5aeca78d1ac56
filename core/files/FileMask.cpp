/*
 * Compiles a mask into fnmatch() patterns once, at construction, so that testing a name is a loop
 * that stops at the first pattern that fits. Each piece between semicolons is trimmed, and empty
 * pieces are dropped.
 */
#include "FileMask.h"

#include <fnmatch.h>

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
            m_patterns.push_back(withLiteralBrackets(pattern));
            // "*.*" is stored as "*.*" and "*", "read.*" as "read.*" and "read".
            if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
                m_patterns.push_back(withLiteralBrackets(pattern.substr(0, pattern.size() - 2)));
        }
        start = end + 1;
    }
}

bool FileMask::matches(const char *name) const
{
    for (const auto &pattern : m_patterns) {
        // FNM_NOESCAPE keeps a backslash an ordinary character.
        if (::fnmatch(pattern.c_str(), name, FNM_NOESCAPE | FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

} // namespace korvel
