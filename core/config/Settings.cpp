#include "Settings.h"

#include "IniFile.h"

namespace korvel {

void Settings::load(const std::string &iniFileName)
{
    TIniFile ini(iniFileName);
    patchRoot = ini.ReadFileName(kSection, "PatchRoot", patchRoot);
    title = ini.ReadString(kSection, "Title", title);
    modularExe = ini.ReadFileName(kSection, "ModularExe", modularExe);
    left = ini.ReadInteger(kSection, "Left", left);
    top = ini.ReadInteger(kSection, "Top", top);
    width = ini.ReadInteger(kSection, "Width", width);
    height = ini.ReadInteger(kSection, "Height", height);
    leftPanel = ini.ReadInteger(kSection, "LeftPanel", leftPanel);
    midPanel = ini.ReadInteger(kSection, "MidPanel", midPanel);
    onlyUnstamped = ini.ReadInteger(kSection, "OnlyUnstamped", onlyUnstamped ? 1 : 0) != 0;
    if (title.empty())
        title = kFallbackTitle;
}

void Settings::save(const std::string &iniFileName) const
{
    TIniFile ini(iniFileName);
    ini.WriteFileName(kSection, "PatchRoot", patchRoot);
    ini.WriteString(kSection, "Title", title);
    ini.WriteFileName(kSection, "ModularExe", modularExe);
    ini.WriteInteger(kSection, "Left", left);
    ini.WriteInteger(kSection, "Top", top);
    ini.WriteInteger(kSection, "Width", width);
    ini.WriteInteger(kSection, "Height", height);
    ini.WriteInteger(kSection, "LeftPanel", leftPanel);
    ini.WriteInteger(kSection, "MidPanel", midPanel);
    ini.WriteInteger(kSection, "OnlyUnstamped", onlyUnstamped ? 1 : 0);
    ini.UpdateFile();
}

void Settings::fitToScreen(int screenWidth, int screenHeight)
{
    if (left < 0 || left > screenWidth - 50)
        left = 0;
    if (top < 0 || top > screenHeight - 20)
        top = 0;
    if (width < 0 || width > screenWidth)
        width = screenWidth;
    if (height < 0 || height > screenHeight)
        height = screenHeight;
}

} // namespace korvel
