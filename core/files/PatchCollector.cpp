#include "PatchCollector.h"

#include "FolderScan.h"
#include "PatchNames.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>

namespace korvel {

namespace {

std::function<void(const std::string &)> &walkHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

} // namespace

void PatchCollector::setWalkHookForTesting(std::function<void(const std::string &folder)> hook)
{
    walkHook() = std::move(hook);
}

void PatchCollector::add(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        addPatch(path, 0);
        return;
    }
    try {
        FolderScan scan(path);
        walk(scan, path, path.size());
    } catch (const std::exception &error) {
        m_failures.push_back({path, failureMessage(error)});
    }
}

void PatchCollector::addPatch(const std::string &path, std::size_t walkedFrom, int folderFd, const char *name)
{
    if (isPatchList(path)) {
        m_failures.push_back({path, "A list of patches, never stamped"});
        return;
    }
    // Files reached twice (by two operands, or by links) are taken once. What cannot be looked at is
    // kept, to fail with its error when it is read. A walk looks at its entries through their folder.
    struct stat st;
    const bool known = name ? ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 : ::stat(path.c_str(), &st) == 0;
    if (known && !m_seen.insert({st.st_dev, st.st_ino}).second)
        return;
    m_patches.push_back({path, walkedFrom});
}

void PatchCollector::walk(FolderScan &scan, const std::string &folder, std::size_t walkedFrom)
{
    struct stat st;
    if (::fstat(scan.fd(), &st) == 0 && !m_seenFolders.insert({st.st_dev, st.st_ino}).second)
        return;
    std::vector<FolderScan::Entry> entries = scan.entries();
    if (const auto &hook = walkHook())
        hook(folder);
    std::sort(entries.begin(), entries.end(),
        [](const FolderScan::Entry &a, const FolderScan::Entry &b) { return a.name < b.name; });
    for (const auto &entry : entries) {
        const std::string path = joinPath(folder, entry.name);
        if (entry.isLink) {
            // Neither followed nor passed over in silence: a link to a patch or to a folder.
            struct stat target;
            if (hasPatchExtension(entry.name)
                || (::fstatat(scan.fd(), entry.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)))
                m_links.push_back(path);
        } else if (entry.isFolder) {
            try {
                FolderScan below(scan.fd(), entry.name);
                walk(below, path, walkedFrom);
            } catch (const std::exception &error) {
                m_failures.push_back({path, failureMessage(error)});
            }
        } else if (hasPatchExtension(entry.name)) {
            addPatch(path, walkedFrom, scan.fd(), entry.name.c_str());
        }
    }
}

} // namespace korvel
