#pragma once

#include "core/io/FileDescriptor.h"
#include "core/journal/JournalRun.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The folder of the runs' journals, and the rule of where it is: it follows the configuration file.
// A KoRvel that keeps korvel.INI beside its executable (a build folder, a portable copy) keeps its
// journals beside it too, in "korvel-journal"; one that keeps it in the user's configuration folder
// keeps them in the user's state folder, $XDG_STATE_HOME/korvel/journal
// (~/.local/state/korvel/journal when the variable is unset). It keeps the journals of the last
// kMaxRuns runs, at most kMaxBytes in all.
class JournalFolder final {
public:
    static constexpr std::size_t kMaxRuns = 20;
    static constexpr std::uint64_t kMaxBytes = 64ull * 1024 * 1024;
    static constexpr const char *kPortableName = "korvel-journal";

    explicit JournalFolder(std::string path)
        : m_path(std::move(path))
    {
    }
    const std::string &path() const { return m_path; }

    // The user's state folder for KoRvel: $XDG_STATE_HOME/korvel when the variable holds an absolute
    // path, else ~/.local/state/korvel; empty without a home folder.
    static std::string userStateFolder(const char *xdgStateHome, const char *home);
    // The same from this process's environment; on Windows %LOCALAPPDATA%\\KoRvel.
    static std::string userStateFolder();
    // The journal folder for a configuration file, after the rule above. A portable copy shared by
    // several users may keep its folder where this user cannot write (`mayWrite`, asked of the
    // folder, or of the configuration file's folder while it does not exist, says so): its journals
    // are then kept in the user's state folder, as an installed KoRvel keeps them.
    static std::string forConfigurationFile(const std::string &iniPath, const std::string &userConfigFolder,
        const std::string &userStateFolder, const std::function<bool(const std::string &folder)> &mayWrite = {});
    // The same from this process's environment and rights.
    static std::string forConfigurationFile(const std::string &iniPath);

    // Creates the folder with its parents, each readable by its owner alone; raises KorvelError,
    // also for a folder that is a link or belongs to another user than the one running KoRvel (root
    // included), naming it.
    static void makeFolder(const std::string &path);
    // Opens the folder for *at() calls, reached through no link of another user's (see WriteTarget):
    // raises as makeFolder() does, and InOutError "File not found" when it does not exist.
    static FileDescriptor openFolder(const std::string &path);

    // The journal files, oldest first; none when the folder does not exist. Raises KorvelError for a
    // folder that is a link or another user's.
    std::vector<std::string> journals() const;
    // The runs, oldest first; a file that is no journal is passed over, and one that belongs to
    // another user is refused: told to `refused`, when given, with the reason.
    std::vector<JournalRun> runs(
        const std::function<void(const std::string &path, const std::string &message)> &refused = {}) const;
    // The last run that a plain undo takes (see JournalRun::toUndo), if any.
    static std::optional<JournalRun> lastToUndo(std::vector<JournalRun> runs);
    // Removes the journals older than the last `maxRuns`, then the oldest while they hold more than
    // `maxBytes` in all; `keep` (the run just made), a run still going and another user's file are
    // never removed.
    void prune(const std::string &keep, std::size_t maxRuns = kMaxRuns, std::uint64_t maxBytes = kMaxBytes) const;

private:
    std::string m_path;
};

} // namespace korvel
