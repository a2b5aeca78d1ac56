#pragma once

#include "core/config/Settings.h"

#include <string>

namespace korvel {

// Where the browser starts: the settings stored for the window, with the user's home folder for a
// first run, and the patch that `korvel PATCH` names. Paths are the file system's bytes; sentences
// are UTF-8.
class BrowserStart final {
public:
    // How the browser opens a patch given on the command line (an absolute path).
    struct OpenPlan {
        // The folder the browser shows, or empty when it stays where it is.
        std::string folder;
        // The folder is itself what was given: it is shown as it is, and failure() says so.
        bool folderGiven = false;
        // The file the list chooses in that folder, when nothing stood in the way before.
        std::string name;
        // What the user is told, once the folder (if any) is shown; empty while the file may be chosen.
        std::string failure;
    };

    // The stored settings: what the file `iniFileName` lacks stays as `current` holds it, the title
    // the designed one. With no folder stored, the browser starts in `home` when that is a folder.
    static Settings loadSettings(Settings current, const std::string &iniFileName, const std::string &home);
    // Writes them, making the configuration folder first; raises as Settings::save() does.
    static void saveSettings(const Settings &settings, const std::string &iniFileName);
    // What the user is told when the stored folder cannot be shown (`why`, the error's text), and the
    // browser starts in `shown` instead: a folder that is gone is told apart from one that cannot be
    // opened.
    static std::string folderNotShown(const std::string &folder, const std::string &why, const std::string &shown);

    // Looks at what the command line names and says how the browser shows it.
    static OpenPlan planOpen(const std::string &patch);
    // Why the list does not hold the file that planOpen() named: hidden, or not named as a patch.
    static std::string notListed(const std::string &patch);
};

} // namespace korvel
