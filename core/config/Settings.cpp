/*
 * Moves the settings between memory and the configuration file through one table, kKeys, which
 * pairs each key name with a typed pointer to a member. The type of that pointer picks the ini
 * call, so load and save visit the same keys in the same order and differ only in direction.
 * fitToScreen works on the held values alone and touches no file.
 */
#include "Settings.h"

#include "IniFile.h"

#include <variant>

namespace korvel {

namespace {

// A path, stored in the file system's own bytes, as opposed to a text in Windows-1252.
struct FileNameField {
    std::string Settings::*member;
};
// Same pointer type as in FileNameField; only the separate struct lets the visitor tell a text
// from a path.
struct TextField {
    std::string Settings::*member;
};
struct NumberField {
    int Settings::*member;
};
// A switch, stored as 0 or 1; any other whole number reads as on.
struct FlagField {
    bool Settings::*member;
};

struct Key {
    const char *name;
    std::variant<FileNameField, TextField, NumberField, FlagField> field;
};

// The keys of the section, in the order in which they are read and written: the one list that both
// passes go through.
constexpr Key kKeys[] = {
    {"PatchRoot", FileNameField{&Settings::patchRoot}},
    {"Title", TextField{&Settings::title}},
    {"ModularExe", FileNameField{&Settings::modularExe}},
    {"Left", NumberField{&Settings::left}},
    {"Top", NumberField{&Settings::top}},
    {"Width", NumberField{&Settings::width}},
    {"Height", NumberField{&Settings::height}},
    {"LeftPanel", NumberField{&Settings::leftPanel}},
    {"MidPanel", NumberField{&Settings::midPanel}},
    {"OnlyUnstamped", FlagField{&Settings::onlyUnstamped}},
    {"KeepTimes", FlagField{&Settings::keepTimes}},
};

// Merges the lambdas into one callable, from which std::visit picks the overload for the
// alternative held; an alternative without a lambda does not compile.
template<class... Visit> struct Overloaded : Visit... {
    using Visit::operator()...;
};
template<class... Visit> Overloaded(Visit...) -> Overloaded<Visit...>;

void readKey(const TIniFile &ini, const Key &key, Settings &settings)
{
    const char *section = Settings::kSection;
    std::visit(
        Overloaded{
            [&](const FileNameField &f) {
                settings.*f.member = ini.ReadFileName(section, key.name, settings.*f.member);
            },
            [&](const TextField &f) { settings.*f.member = ini.ReadString(section, key.name, settings.*f.member); },
            [&](const NumberField &f) { settings.*f.member = ini.ReadInteger(section, key.name, settings.*f.member); },
            [&](const FlagField &f) {
                // The held switch goes in as the default, 1 or 0. A stored 2 gives true and is
                // written back as 1.
                settings.*f.member = ini.ReadInteger(section, key.name, settings.*f.member ? 1 : 0) != 0;
            },
        },
        key.field);
}

void writeKey(TIniFile &ini, const Key &key, const Settings &settings)
{
    const char *section = Settings::kSection;
    std::visit(Overloaded{
                   [&](const FileNameField &f) { ini.WriteFileName(section, key.name, settings.*f.member); },
                   [&](const TextField &f) { ini.WriteString(section, key.name, settings.*f.member); },
                   [&](const NumberField &f) { ini.WriteInteger(section, key.name, settings.*f.member); },
                   [&](const FlagField &f) { ini.WriteInteger(section, key.name, settings.*f.member ? 1 : 0); },
               },
        key.field);
}

} // namespace

std::vector<std::string> Settings::keyNames()
{
    std::vector<std::string> names;
    for (const Key &key : kKeys)
        names.emplace_back(key.name);
    return names;
}

void Settings::load(const std::string &iniFileName)
{
    const TIniFile ini(iniFileName);
    for (const Key &key : kKeys)
        readKey(ini, key, *this);
    // Checked after the pass, so it also covers an empty title that was held before loading a file
    // without the key.
    if (title.empty())
        title = kFallbackTitle;
}

void Settings::save(const std::string &iniFileName) const
{
    TIniFile ini(iniFileName);
    for (const Key &key : kKeys)
        writeKey(ini, key, *this);
    ini.UpdateFile();
}

void Settings::fitToScreen(int screenWidth, int screenHeight)
{
    // On a screen 1920 wide a left of 1870 stays and 1871 becomes 0, so at least 50 units remain
    // to the right of the edge.
    if (left < 0 || left > screenWidth - 50)
        left = 0;
    if (top < 0 || top > screenHeight - 20)
        top = 0;
    // Zero passes unchanged; a negative size becomes the full screen size, just like one that is
    // too large.
    if (width < 0 || width > screenWidth)
        width = screenWidth;
    if (height < 0 || height > screenHeight)
        height = screenHeight;
}

} // namespace korvel
