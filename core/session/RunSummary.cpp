/*
 * Turns the counts of one run into a sentence. clauses() chooses the words for the kind of run and
 * lists the parts that have something to tell; headline() joins them with commas, then either
 * capitalises the first or puts them all after "Stopped". The order of the parts in clauses() is
 * the order in the sentence.
 */
#include "RunSummary.h"

#include <vector>

namespace korvel {

std::string patchCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " patch" : " patches");
}

namespace {

// ", 3 hold another author's notice": a count, then the verb or noun that agrees with it.
std::string counted(std::size_t count, const char *one, const char *many, const char *rest)
{
    return std::to_string(count) + " " + (count == 1 ? one : many) + rest;
}

} // namespace

std::vector<std::string> RunSummary::clauses() const
{
    const bool stamp = kind == Kind::Stamp;
    // The clauses below form the past by adding "ed", so a new kind needs a verb that takes it
    // unchanged.
    const std::string verb = stamp ? "stamp" : kind == Kind::Unstamp ? "unstamp" : "repair";
    const char *left = stamp ? " already stamped" : kind == Kind::Unstamp ? " without the stamp" : " not damaged";
    std::vector<std::string> parts;
    // A run that only brought years up to date says so, without "stamped 0 patches" before it.
    if (changed > 0 || yearUpdated == 0)
        parts.push_back((dryRun ? "would " + verb : verb + "ed") + " " + patchCount(changed));
    if (yearUpdated > 0)
        parts.push_back(std::string(dryRun ? "would update" : "updated") + " the year of " + patchCount(yearUpdated));
    if (stopped)
        parts.push_back(std::to_string(notReached) + " not " + verb + "ed");
    if (skipped > 0) {
        parts.push_back(std::to_string(skipped) + left);
        // Appended to the skipped clause just pushed, so the count goes untold when nothing was
        // skipped.
        if (stamp && withEarlierYear > 0)
            parts.back() += " (" + std::to_string(withEarlierYear) + " with an earlier year)";
    }
    if (stamp && withForeignNotice > 0)
        parts.push_back(counted(withForeignNotice, "holds", "hold", " another author's notice"));
    if (notPatch > 0)
        parts.push_back(counted(notPatch, "file is not a patch", "files are not patches", ""));
    if (failed > 0)
        parts.push_back(std::to_string(failed) + " failed");
    if (linksNotFollowed > 0)
        parts.push_back(counted(linksNotFollowed, "link", "links", " not followed"));
    return parts;
}

std::string RunSummary::headline() const
{
    std::string sentence;
    for (const std::string &part : clauses())
        sentence += (sentence.empty() ? "" : ", ") + part;
    if (stopped)
        return "Stopped" + (stoppedBy.empty() ? std::string() : " by " + stoppedBy) + ": " + sentence;
    // Whatever the counts, clauses() begins with the changed or the year clause, so the sentence
    // is not empty and starts with a lower-case ASCII letter, as this shift needs.
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence;
}

} // namespace korvel
