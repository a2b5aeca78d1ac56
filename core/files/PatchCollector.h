#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvel {

// Gathers the patches that a command works on from the paths it was given: a folder is searched,
// with its sub-folders, for "*.pch" in any case, names beginning with "." and lists of patches
// (".pchlist") passed over; any other path is taken as a patch. The patches come in the order given,
// each folder's in byte order of their names, and every file once, however many names reach it.
class PatchCollector final {
public:
    // A path that cannot be a patch or a folder that cannot be read, with the reason.
    struct Failure {
        std::string path;
        std::string message;
    };

    void add(const std::string &path);

    const std::vector<std::string> &patches() const { return m_patches; }
    const std::vector<Failure> &failures() const { return m_failures; }

private:
    void addPatch(const std::string &path);
    void walk(const std::string &folder);

    std::vector<std::string> m_patches;
    std::vector<Failure> m_failures;
    std::set<std::pair<dev_t, ino_t>> m_seen;
    std::set<std::pair<dev_t, ino_t>> m_seenFolders;
};

} // namespace korvel
