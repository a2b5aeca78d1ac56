#include "RunSummary.h"

#include <vector>

namespace korvel {

std::string patchCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " patch" : " patches");
}

std::string RunSummary::headline() const
{
    const bool unstamp = kind == Kind::Unstamp;
    const std::string verb = unstamp ? "unstamp" : "stamp";
    const std::string done = dryRun ? "would " + verb : verb + "ed";
    std::vector<std::string> parts;
    // A run that only brought years up to date says so, without "stamped 0 patches" before it.
    if (changed > 0 || yearUpdated == 0)
        parts.push_back(done + " " + patchCount(changed));
    if (yearUpdated > 0)
        parts.push_back(std::string(dryRun ? "would update" : "updated") + " the year of " + patchCount(yearUpdated));
    if (stopped)
        parts.push_back(std::to_string(notReached) + " not " + verb + "ed");
    if (skipped > 0) {
        std::string part = std::to_string(skipped) + (unstamp ? " without the stamp" : " already stamped");
        if (!unstamp && withEarlierYear > 0)
            part += " (" + std::to_string(withEarlierYear) + " with an earlier year)";
        parts.push_back(part);
    }
    if (!unstamp && withForeignNotice > 0)
        parts.push_back(std::to_string(withForeignNotice) + (withForeignNotice == 1 ? " holds" : " hold")
            + " another author's notice");
    if (failed > 0)
        parts.push_back(std::to_string(failed) + " failed");
    if (linksNotFollowed > 0)
        parts.push_back(
            std::to_string(linksNotFollowed) + (linksNotFollowed == 1 ? " link" : " links") + " not followed");

    std::string sentence;
    for (const std::string &part : parts)
        sentence += (sentence.empty() ? "" : ", ") + part;
    if (stopped)
        return "Stopped" + (stoppedBy.empty() ? std::string() : " by " + stoppedBy) + ": " + sentence;
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence;
}

} // namespace korvel
