/*
 * Holds a fixed table of licences and turns an entry, with a holder's name, into the three lines
 * of a message.
 */
#include "LicencePreset.h"

namespace korvel {

LineList LicencePreset::lines(const std::string &holder) const
{
    // CC0 gives the rights away rather than licensing them.
    const std::string_view how = spdx == "CC0-1.0" ? "Dedicated to the public domain under " : "Licensed under ";
    return {"\xA9 {year} " + holder, std::string(how) + std::string(licence) + " (" + std::string(spdx) + ")",
        std::string(url)};
}

const std::vector<LicencePreset> &licencePresets()
{
    // Built once, on the first call, so the returned reference stays valid. The fields are views
    // that own no text; string literals outlive them.
    static const std::vector<LicencePreset> presets{
        {"CC BY 4.0", "Creative Commons Attribution 4.0 International", "CC-BY-4.0",
            "https://creativecommons.org/licenses/by/4.0/"},
        {"CC BY-SA 4.0", "Creative Commons Attribution-ShareAlike 4.0 International", "CC-BY-SA-4.0",
            "https://creativecommons.org/licenses/by-sa/4.0/"},
        {"CC BY-NC 4.0", "Creative Commons Attribution-NonCommercial 4.0 International", "CC-BY-NC-4.0",
            "https://creativecommons.org/licenses/by-nc/4.0/"},
        {"CC BY-NC-SA 4.0", "Creative Commons Attribution-NonCommercial-ShareAlike 4.0 International",
            "CC-BY-NC-SA-4.0", "https://creativecommons.org/licenses/by-nc-sa/4.0/"},
        {"CC0 1.0", "CC0 1.0 Universal", "CC0-1.0", "https://creativecommons.org/publicdomain/zero/1.0/"},
    };
    return presets;
}

} // namespace korvel
