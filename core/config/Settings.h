#pragma once

#include <string>
#include <vector>

namespace korvel {

// The main window's settings, the keys of the section "Settings" in the configuration file,
// read and written as one unit. Strings are bytes: the title Windows-1252, the paths the file
// system's own.
struct Settings {
    static constexpr const char *kSection = "Settings";
    // The title a file without one gives, and the one an empty title gives.
    static constexpr const char *kDefaultTitle = "KoRvel - patch stamper";
    static constexpr const char *kFallbackTitle = "DE vavez everero";

    std::string patchRoot; // "PatchRoot": the folder the browser shows
    std::string title = kDefaultTitle; // "Title"
    std::string modularExe; // "ModularExe": the Nord Modular Editor
    int left = 0; // "Left", "Top", "Width", "Height": the whole window's place and size, frame included
    int top = 0;
    int width = 0;
    int height = 0;
    int leftPanel = 0; // "LeftPanel", "MidPanel": the widths of the browser's two columns
    int midPanel = 0;
    bool onlyUnstamped = false; // "OnlyUnstamped": the file list shows only patches without the stamp
    bool keepTimes = false; // "KeepTimes": stamping keeps the patches' modification times

    // The keys, in the order in which the file holds them.
    static std::vector<std::string> keyNames();

    // Reads every key in one pass; a key the file lacks keeps the value held (the caller's default).
    // An empty title reads as kFallbackTitle.
    void load(const std::string &iniFileName);
    // Writes every key in one pass; raises KorvelError "Unable to write to <path>" when the file
    // cannot be written, which is then unchanged.
    void save(const std::string &iniFileName) const;

    // A window stored off a screen of this size, or larger than it, comes back on it.
    void fitToScreen(int screenWidth, int screenHeight);
};

} // namespace korvel
