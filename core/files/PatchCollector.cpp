#include "PatchCollector.h"

#include "FolderScan.h"
#include "PatchNames.h"
#include "core/files/FolderPath.h"

#include <algorithm>
#include <exception>
#include <sys/stat.h>

namespace korvel {

void PatchCollector::add(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        walk(path);
    else
        addPatch(path);
}

void PatchCollector::addPatch(const std::string &path)
{
    if (isPatchList(path)) {
        m_failures.push_back({path, "A list of patches, never stamped"});
        return;
    }
    // Files reached twice (by two operands, or by links) are taken once. What cannot be looked at is
    // kept, to fail with its error when it is read.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !m_seen.insert({st.st_dev, st.st_ino}).second)
        return;
    m_patches.push_back(path);
}

void PatchCollector::walk(const std::string &folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && !m_seenFolders.insert({st.st_dev, st.st_ino}).second)
        return;
    std::vector<FolderScan::Entry> entries;
    try {
        entries = FolderScan(folder).entries();
    } catch (const std::exception &error) {
        m_failures.push_back({folder, error.what()});
        return;
    }
    std::sort(entries.begin(), entries.end(),
        [](const FolderScan::Entry &a, const FolderScan::Entry &b) { return a.name < b.name; });
    for (const auto &entry : entries) {
        // Folders are walked, links to folders are not (they could lead in circles); any other entry
        // named "*.pch" is a patch, a link that leads nowhere included (it fails).
        const std::string path = joinPath(folder, entry.name);
        if (entry.isFolder)
            walk(path);
        else if (hasPatchExtension(entry.name))
            addPatch(path);
    }
}

} // namespace korvel
