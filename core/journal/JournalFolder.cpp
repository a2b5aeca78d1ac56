/*
 * Chooses, creates and checks the folder that holds the journals, lists and reads the runs in it,
 * and removes the oldest ones. Creating, opening and listing all pass through checkedFolder(),
 * which refuses a link or a folder of another user. journals() returns paths sorted oldest first,
 * and runs(), lastToUndo() and prune() rely on that order. Before prune() deletes a journal,
 * removeJournal() consults the locks that running processes hold on it.
 */
#include "core/journal/JournalFolder.h"

#include "core/config/ConfigFile.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"
#include "core/io/UserNames.h"
#include "core/io/WriteTarget.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalLock.h"
#include "core/patch/SectionSave.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// The leading dot matters: Journal::create() builds a new journal under a hidden name with the
// same suffix, and that one must not be listed yet. A bare suffix with nothing before it is
// refused too.
bool isJournalName(std::string_view name)
{
    const std::string_view suffix = Journal::kSuffix;
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix && name[0] != '.';
}

// The name the folder is opened through: the folder of a file of that name in it, which WriteTarget
// reaches without following any link it does not trust. No file of the name is ever made.
constexpr const char *kProbeName = ".korvel-journal-folder";

// Opens the folder, if it exists, when it is a folder of the user running KoRvel reached through no
// link of another user's; a closed descriptor when it does not exist. Raises KorvelError naming it.
FileDescriptor checkedFolder(const std::string &path)
{
    struct stat st;
    // lstat() looks at the last part itself, so a link there is seen as a link and refused below.
    // Only ENOENT counts as "no folder"; any other failure raises.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        throw KorvelError("journal folder " + path + ": " + inOutMessage(inOutCodeFromErrno(errno)));
    }
    if (S_ISLNK(st.st_mode))
        throw KorvelError("The journal folder " + path + " is a symbolic link; it was left alone");
    FileDescriptor folder;
    try {
        folder = WriteTarget(joinPath(path, kProbeName)).folderDescriptor();
    } catch (const InOutError &error) {
        throw KorvelError("journal folder " + path + ": " + error.what());
    } catch (const KorvelError &error) {
        throw KorvelError("The journal folder " + path + " is left alone: " + error.what());
    }
    // Type and owner are read from the open descriptor, not from the path, so they describe the
    // very folder that is returned even if the path has since come to name another.
    if (::fstat(folder.get(), &st) != 0)
        throw KorvelError("journal folder " + path + ": " + inOutMessage(inOutCodeFromErrno(errno)));
    if (!S_ISDIR(st.st_mode))
        throw KorvelError("The journal folder " + path + " is no folder; it was left alone");
    if (st.st_uid != ::geteuid())
        throw KorvelError("The journal folder " + path + " belongs to " + ownerName(st.st_uid) + ", not to "
            + ownerName(::geteuid()) + "; it was left alone");
    return folder;
}

} // namespace

std::string JournalFolder::userStateFolder(const char *xdgStateHome, const char *home)
{
    // A relative value is passed over as if unset, and the home folder is used. With no home
    // folder either, the result is empty, which forConfigurationFile() takes as "no state folder".
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/korvel";
    const std::string homeFolder = userHomeFolder(home);
    return homeFolder.empty() ? std::string() : homeFolder + "/.local/state/korvel";
}

std::string JournalFolder::forConfigurationFile(const std::string &iniPath, const std::string &userConfigFolder,
    const std::string &userStateFolder, const std::function<bool(const std::string &folder)> &mayWrite)
{
    const std::string folder = folderOf(iniPath);
    // The folders are compared as text, so another spelling of the user's configuration folder
    // does not match and falls through to the portable case.
    if (!userStateFolder.empty() && !userConfigFolder.empty() && folder == userConfigFolder)
        return userStateFolder + "/journal";
    std::string portable = joinPath(folder, kPortableName);
    // Without `mayWrite`, or without a state folder to fall back on, the portable folder is
    // returned unasked.
    if (mayWrite && !userStateFolder.empty()) {
        struct stat st;
        const bool exists = ::lstat(portable.c_str(), &st) == 0;
        // A portable folder that exists has to be writable itself; one that does not exist yet
        // needs a writable parent to be made in.
        if (!mayWrite(exists ? portable : folder))
            return userStateFolder + "/journal";
    }
    return portable;
}

std::string JournalFolder::forConfigurationFile(const std::string &iniPath)
{
    // Adding a file to a folder needs both write and search permission on it, hence both flags.
    return forConfigurationFile(iniPath, userConfigFolder(), userStateFolder(),
        [](const std::string &folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; });
}

void JournalFolder::makeFolder(const std::string &path)
{
    // No folder is made where another user's link leads.
    try {
        // Built only for the check its constructor makes; the object is dropped at once.
        const WriteTarget trusted(joinPath(path, kProbeName));
    } catch (const KorvelError &error) {
        throw KorvelError("The journal folder " + path + " is left alone: " + error.what());
    } catch (const InOutError &) {
        // a part not made yet
    }
    // Makes each leading part in turn: "/a/b/c" gives "/a", "/a/b", "/a/b/c". The search starts at
    // 1 so that the leading slash is not taken for a part. Parts that exist are accepted and keep
    // their mode; new ones are open to their owner alone.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw KorvelError("journal folder " + part + ": " + inOutMessage(inOutCodeFromErrno(errno)));
        if (slash == std::string::npos)
            break;
    }
    // EEXIST above also accepts a link, a plain file or another user's folder, so the finished
    // path is checked once more. The descriptor is not needed here.
    checkedFolder(path);
}

FileDescriptor JournalFolder::openFolder(const std::string &path)
{
    FileDescriptor folder = checkedFolder(path);
    // Unlike checkedFolder(), this never returns a closed descriptor: a missing folder raises.
    if (!folder.isOpen())
        raiseInOutFromErrno(ENOENT);
    return folder;
}

std::vector<std::string> JournalFolder::journals() const
{
    std::vector<std::string> names;
    const FileDescriptor folder = checkedFolder(m_path);
    if (!folder.isOpen())
        return names;
    // closedir() also closes the descriptor given to fdopendir(), so the stream gets a duplicate
    // and `folder` keeps its own.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)), ::closedir);
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (isJournalName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    // The names begin with the run's start in UTC: their order is the runs'.
    std::sort(names.begin(), names.end());
    for (auto &name : names)
        name.insert(0, m_path + '/');
    return names;
}

std::vector<JournalRun> JournalFolder::runs(
    const std::function<void(const std::string &path, const std::string &message)> &refused) const
{
    std::vector<JournalRun> runs;
    for (const auto &path : journals()) {
        struct stat st;
        // Another user's journal is never read. checkOwned() is called for the exception it
        // raises, whose text goes to `refused`; the journal is skipped in either case.
        if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
            if (refused) {
                try {
                    JournalRun::checkOwned(path, st);
                } catch (const std::exception &error) {
                    refused(path, error.what());
                }
            }
            continue;
        }
        try {
            // One unreadable journal must not hide the others, so a failure here drops just that
            // one, without a call to `refused`.
            runs.push_back(JournalRun::read(path));
        } catch (const std::exception &) {
            // not a journal of ours, or gone meanwhile
        }
    }
    return runs;
}

std::optional<JournalRun> JournalFolder::lastToUndo(std::vector<JournalRun> runs)
{
    std::optional<JournalRun> last;
    for (auto &run : runs) {
        // Each match replaces the one before, so the newest wins only if `runs` is ordered oldest
        // first, as runs() returns it. If only the first two of three can be undone, the second is
        // returned.
        if (run.toUndo())
            last = std::move(run);
    }
    return last;
}

namespace {

// Removes a journal unless a run still writes it, an undo works on it or it is another user's.
bool removeJournal(const std::string &path)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // A journal that is already gone counts as removed, so that prune() takes it off its totals.
    if (!fd.isOpen())
        return errno == ENOENT;
    struct stat st;
    try {
        // Change is taken before Alive is asked about, and `fd` stays open until after the unlink,
        // so the lock is still held while the file is removed. A lock that cannot be had, or an
        // error on the way, leaves the journal in place.
        if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()
            || !JournalLock::take(fd.get(), JournalLock::Byte::Change, false, path)
            || JournalLock::heldElsewhere(fd.get(), JournalLock::Byte::Alive, path))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

void JournalFolder::prune(const std::string &keep, std::size_t maxRuns, std::uint64_t maxBytes) const
{
    std::vector<std::string> paths = journals();
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    for (const auto &path : paths) {
        struct stat st;
        // A journal that cannot be examined counts as 0 bytes but still counts as a run.
        sizes.push_back(::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
        total += sizes.back();
    }
    std::size_t left = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Both limits must be met before it stops. With maxRuns 2, five journals and bytes to
        // spare, the three oldest go.
        if (left <= maxRuns && total <= maxBytes)
            break;
        // `keep` is compared as text, so it must be spelled as journals() spells it. It still
        // counts towards both limits, which can therefore stay exceeded.
        if (paths[i] == keep)
            continue;
        // A journal that could not be removed stays in the totals, so a newer one is tried in its
        // place.
        if (removeJournal(paths[i])) {
            --left;
            total -= sizes[i];
        }
    }
}

} // namespace korvel
