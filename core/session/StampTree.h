#pragma once

#include "core/files/PatchCollector.h"
#include "core/patch/PatchPath.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {

// A folder and its subfolders as a stamp of the whole tree takes them: the patches that
// `korvel-stamp stamp FOLDER` finds in it (see PatchCollector: no link followed, names beginning
// with "." and lists of patches passed over), how many folders they lie in, and what the walk left
// out. Below the folder, each is named by its path from there ("bank/p01.pch").
class StampTree final {
public:
    // No folder: no patch.
    StampTree() = default;
    // Walks `folder` and its subfolders; a folder that cannot be read is among failures(), never
    // raised.
    explicit StampTree(std::string folder);

    const std::string &folder() const { return m_folder; }
    // In the walk's order: each folder's patches in byte order of their names.
    const std::vector<PatchPath> &patches() const { return m_patches; }
    // The folders that hold at least one of the patches, the folder itself among them when it does.
    std::size_t folders() const { return m_folders; }
    // The folders that could not be read, with the reason, and the links that the walk did not
    // follow (to a patch or to a folder).
    const std::vector<PatchCollector::Failure> &failures() const { return m_failures; }
    const std::vector<std::string> &linksNotFollowed() const { return m_links; }

    // `path` named from the folder when it lies below it ("bank/p01.pch"), as it is otherwise.
    std::string relative(const std::string &path) const;
    // What the walk left out, one line each in the walk's order, the failures first:
    // "locked: Permission denied", "bank/old.pch: A symbolic link, not followed".
    std::vector<std::string> leftOut() const;

private:
    std::string m_folder;
    std::vector<PatchPath> m_patches;
    std::size_t m_folders = 0;
    std::vector<PatchCollector::Failure> m_failures;
    std::vector<std::string> m_links;
};

} // namespace korvel
