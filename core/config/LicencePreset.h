#pragma once

#include "core/io/TextFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A Creative Commons licence that a message can be made from: the message's name ("CC BY 4.0"), the
// licence's full name, its SPDX identifier and the address of its deed.
struct LicencePreset {
    std::string_view title;
    std::string_view licence;
    std::string_view spdx;
    std::string_view url;

    // The message's lines, Windows-1252: "© {year} HOLDER", "Licensed under LICENCE (SPDX)", the
    // address. `holder` is Windows-1252 bytes.
    LineList lines(const std::string &holder) const;
};

// CC BY 4.0, CC BY-SA 4.0, CC BY-NC 4.0, CC BY-NC-SA 4.0 and CC0 1.0, in that order.
const std::vector<LicencePreset> &licencePresets();

} // namespace korvel
