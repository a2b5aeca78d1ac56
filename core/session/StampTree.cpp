/*
 * Walks the folder once, in the constructor, and keeps copies of the patches, failures and links
 * found; the other methods work from those and do not go back to the disk.
 */
#include "StampTree.h"

#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <set>

namespace korvel {

StampTree::StampTree(std::string folder)
    : m_folder(std::move(folder))
{
    PatchCollector collector;
    collector.add(m_folder);
    m_patches = collector.patches();
    m_failures = collector.failures();
    m_links = collector.linksNotFollowed();
    // A set, so that a folder counts once however many patches it holds.
    std::set<std::string> holding;
    for (const PatchPath &patch : m_patches)
        holding.insert(folderOf(patch.path));
    m_folders = holding.size();
}

std::string StampTree::relative(const std::string &path) const
{
    if (m_folder.empty() || path.size() <= m_folder.size() || path.compare(0, m_folder.size(), m_folder) != 0)
        return path;
    // The folder's own "/" at its end (the root's) is part of it; otherwise one follows it.
    if (m_folder.back() == '/')
        return path.substr(m_folder.size());
    // The next byte must be a slash: with the folder "/a/bank", "/a/bank/p.pch" becomes "p.pch",
    // but "/a/bank2/p.pch" comes back whole.
    return path[m_folder.size()] == '/' ? path.substr(m_folder.size() + 1) : path;
}

std::vector<std::string> StampTree::leftOut() const
{
    std::vector<std::string> lines;
    for (const auto &failure : m_failures)
        lines.push_back(relative(failure.path) + ": " + failure.message);
    for (const auto &link : m_links)
        lines.push_back(relative(link) + ": " + kLinkNotFollowed);
    return lines;
}

} // namespace korvel
