/*
 * Decides where run journals are kept, creates that folder, and lists, reads and prunes what is in
 * it. The listing is sorted by name, which puts the oldest run first; reading and pruning both
 * build on that order.
 */
#include "JournalFolder.h"

#include "Journal.h"
#include "core/config/ConfigFile.h"
#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

bool isJournalName(std::string_view name)
{
    // A name that is nothing but the suffix is no journal, and neither is a hidden file.
    const std::string_view suffix = Journal::kSuffix;
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix && name[0] != '.';
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // "/a/b.ini" gives "/a", "/b.ini" gives "/" and "b.ini" gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

std::string JournalFolder::userStateFolder(const char *xdgStateHome, const char *home)
{
    // A relative path is ignored, as the XDG base directory rules ask.
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/korvel";
    const std::string homeFolder = userHomeFolder(home);
    // An empty result means there is no state folder; forConfigurationFile() then puts the
    // journals beside the configuration file.
    return homeFolder.empty() ? std::string() : homeFolder + "/.local/state/korvel";
}

std::string JournalFolder::forConfigurationFile(
    const std::string &iniPath, const std::string &userConfigFolder, const std::string &userStateFolder)
{
    const std::string folder = folderOf(iniPath);
    // The folders are compared as text, so another spelling of the user's configuration folder
    // counts as a different place.
    if (!userConfigFolder.empty() && folder == userConfigFolder && !userStateFolder.empty())
        return userStateFolder + "/journal";
    // The root is dropped here so that the path does not begin with two slashes.
    return (folder == "/" ? "" : folder) + "/" + kPortableName;
}

std::string JournalFolder::forConfigurationFile(const std::string &iniPath)
{
    return forConfigurationFile(iniPath, userConfigFolder(), userStateFolder());
}

void JournalFolder::makeFolder(const std::string &path)
{
    // Makes each parent before its child: "/a/b" makes "/a", then "/a/b". The search starts at 1
    // to pass over the leading slash.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // New folders are open to their owner alone; a part that is already there keeps its mode.
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw KorvelError("journal folder " + part + ": " + inOutMessage(inOutCodeFromErrno(errno)));
        if (slash == std::string::npos)
            return;
    }
}

std::vector<std::string> JournalFolder::journals() const
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(m_path.c_str());
    // A folder that cannot be opened, such as one not made yet, counts as holding no journals.
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (isJournalName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // The names begin with the run's start in UTC: their order is the runs'.
    std::sort(names.begin(), names.end());
    for (auto &name : names)
        name.insert(0, m_path + '/');
    return names;
}

std::vector<JournalRun> JournalFolder::runs() const
{
    std::vector<JournalRun> runs;
    for (const auto &path : journals()) {
        try {
            runs.push_back(JournalRun::read(path));
        } catch (const std::exception &) {
            // not a journal of ours, or gone meanwhile
        }
    }
    return runs;
}

// Deletes the oldest journals until both limits are met. `keep` must be spelled as journals()
// spells its paths, or it is not recognised.
void JournalFolder::prune(const std::string &keep, std::size_t maxRuns, std::uint64_t maxBytes) const
{
    std::vector<std::string> paths = journals();
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    for (const auto &path : paths) {
        struct stat st;
        // A file that cannot be examined counts as 0 bytes but still as a run.
        sizes.push_back(::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
        total += sizes.back();
    }
    std::size_t left = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (left <= maxRuns && total <= maxBytes)
            break;
        // The kept journal still counts towards both limits, so newer ones may go in its place.
        // With maxRuns 1 and `keep` the oldest of three, the other two are removed.
        if (paths[i] == keep)
            continue;
        // One that has already vanished counts as removed. After any other failure the counts
        // stay, and the next journal is tried instead.
        if (::unlink(paths[i].c_str()) == 0 || errno == ENOENT) {
            --left;
            total -= sizes[i];
        }
    }
}

} // namespace korvel
