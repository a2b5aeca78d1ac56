#pragma once

#include "core/patch/PatchPath.h"

#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvel {

class FolderScan;

// Gathers the patches that a command works on from the paths it was given: a folder is searched,
// with its sub-folders, for "*.pch" in any case, names beginning with "." and lists of patches
// (".pchlist") passed over; any other path is taken as a patch. The patches come in the order given,
// each folder's in byte order of their names, and every file once, however many names reach it.
// A path given is taken as the user means it, its links followed; a walk follows no symbolic link, to
// a patch or to a folder: each folder is opened through the one above it, never through a link, and
// the links it meets (named "*.pch", or leading to a folder) are listed as not followed.
class PatchCollector final {
public:
    // A path that cannot be a patch or a folder that cannot be read, with the reason.
    struct Failure {
        std::string path;
        std::string message;
    };

    void add(const std::string &path);

    const std::vector<PatchPath> &patches() const { return m_patches; }
    const std::vector<Failure> &failures() const { return m_failures; }
    // The symbolic links that a walk met and did not follow, in the order met.
    const std::vector<std::string> &linksNotFollowed() const { return m_links; }

    // Tests step in here: told of each folder as the walk has listed it, before any entry of it is
    // looked at further.
    static void setWalkHookForTesting(std::function<void(const std::string &folder)> hook);

private:
    // A patch named (no `name`), or found by a walk as `name` in the open folder `folderFd`.
    void addPatch(const std::string &path, std::size_t walkedFrom, int folderFd = -1, const char *name = nullptr);
    void walk(FolderScan &scan, const std::string &folder, std::size_t walkedFrom);

    std::vector<PatchPath> m_patches;
    std::vector<Failure> m_failures;
    std::vector<std::string> m_links;
    std::set<std::pair<dev_t, ino_t>> m_seen;
    std::set<std::pair<dev_t, ino_t>> m_seenFolders;
};

} // namespace korvel
