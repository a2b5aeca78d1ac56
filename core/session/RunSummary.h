#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {

// What became of the patches of one run over many (a stamp, an unstamp, a dry run of either), and the
// one sentence that tells it. The window's summary and korvel-stamp's both print headline(): "Stamped
// 120 patches, updated the year of 3 patches, 380 already stamped, 2 failed". The sentence ends
// without a full stop, which each caller adds as its medium needs (a line end, or ":" before a list).
struct RunSummary {
    enum class Kind { Stamp, Unstamp, Repair };

    Kind kind = Kind::Stamp;
    bool dryRun = false; // "Would stamp 3 patches", "would update the year of …"
    std::size_t changed = 0; // stamped (or unstamped), year updates not counted
    std::size_t yearUpdated = 0;
    std::size_t skipped = 0; // already stamped (unstamp: without the stamp; repair: not damaged)
    // Of the skipped, those that hold the message with an earlier year: "(3 with an earlier year)";
    // with withForeignNotice, told of a stamp only.
    std::size_t withEarlierYear = 0;
    std::size_t withForeignNotice = 0; // patches that hold another author's notice
    // Files left as they were because they are no patches by their content, as the run said it
    // would: "1 file is not a patch", told apart from the failures.
    std::size_t notPatch = 0;
    std::size_t failed = 0;
    std::size_t linksNotFollowed = 0;
    // A run that was stopped: how many patches it never reached, and by what ("Interrupt"), which is
    // empty for a user's Cancel.
    bool stopped = false;
    std::size_t notReached = 0;
    std::string stoppedBy;

    // The sentence, from its first capital to its last clause, without a full stop.
    std::string headline() const;

private:
    // The sentence's parts in their order, each beginning in lower case.
    std::vector<std::string> clauses() const;
};

// "1 patch", "3 patches".
std::string patchCount(std::size_t count);

} // namespace korvel
