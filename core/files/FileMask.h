#pragma once

#include <string>
#include <vector>

namespace korvel {

// A file-name mask such as "*.pch" or "*.pch;*.txt": wildcard patterns separated by ";", blanks
// around each ignored. They match as on Windows: "*" and "?" are the only wildcards, letters match
// without regard to case, and a pattern ending in ".*" also takes names without an extension, so "*.*"
// takes every name. An empty mask takes nothing.
class FileMask final {
public:
    explicit FileMask(const std::string &mask);

    bool matches(const char *name) const;

private:
    void add(const std::string &pattern);

    // Patterns in fnmatch() form, each Windows pattern giving one or two of them.
    std::vector<std::string> m_patterns;
    // The patterns that are "*" and then plain ASCII ("*.pch"), as their tails in lower case: an
    // ASCII name is matched against them by its end alone, as fnmatch() would match it.
    std::vector<std::string> m_tails;
};

} // namespace korvel
