/*
 * Tells patches and patch lists apart by the name alone, without touching the disk.
 */
#include "PatchNames.h"

#include "core/io/AsciiCase.h"

namespace korvel {

namespace {

std::string extensionOf(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = fileName.rfind('.');
    // A dot in a folder's name doesn't count: "/a.pch/b" has its last dot at 2 but nameStart 7, so
    // no extension.
    if (dot == std::string::npos || dot < nameStart)
        return {};
    return fileName.substr(dot);
}

} // namespace

bool isPatchList(const std::string &fileName)
{
    return equalIgnoringAsciiCase(extensionOf(fileName), ".PCHLIST");
}

bool hasPatchExtension(const std::string &fileName)
{
    return equalIgnoringAsciiCase(extensionOf(fileName), ".PCH");
}

} // namespace korvel
