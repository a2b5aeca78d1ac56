#pragma once

#include "core/session/StampTree.h"
#include "core/stamp/StampJob.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {

// What stamping a selection of patches (or those of a folder tree) will do, before it starts, and the
// question that asks for it: how many it stamps, how many it skips as already stamped, how many hold
// the message with an earlier year (whose year the user may have brought up to date) and which of
// the files are not named as patches. Sentences are UTF-8; the message's name is taken as
// Windows-1252 bytes.
class BatchPlan final {
public:
    // `count` is what countStampedPatches() found among the `selected` patches.
    BatchPlan(std::size_t selected, StampCount count, const std::string &messageName);
    // The same for the patches of a folder and its subfolders: the sentences count the folders they
    // lie in in place of "selected", and tell what the walk left out.
    BatchPlan(const StampTree &tree, StampCount count, const std::string &messageName);

    std::size_t selected() const { return m_selected; }
    // The patches that lack the message and will be stamped.
    std::size_t toStamp() const { return m_selected - m_count.held; }
    // Those that hold it with an earlier year, which the question offers to update.
    std::size_t earlierYear() const { return m_count.earlierYear; }
    // Every patch holds the message with this year already: nothing to ask, nothing to do.
    bool nothingToDo() const { return toStamp() == 0 && earlierYear() == 0; }
    // What the user is told then: "All 5 patches selected are already stamped with 'Mine': nothing
    // to stamp." (of a tree: "All 5 patches in 2 folders are …", and of a tree without patches
    // "There is no patch in FOLDER or its subfolders: nothing to stamp.").
    std::string nothingToDoSentence() const;
    // "Stamp 4 of 5 patches with 'Mine'? 1 is already stamped and will be skipped." (of a tree:
    // "Stamp 4 of 5 patches in 2 folders with 'Mine'? …", ending with " 1 folder cannot be read and
    // is left out. 2 links are not followed." when the walk left them out).
    std::string question() const;

    // The question's choices besides Cancel: with earlier years, "&Update their year" and "&Leave
    // them as they are"; otherwise only "&Stamp".
    bool offersYearUpdate() const { return earlierYear() > 0; }
    static constexpr const char *kUpdateChoice = "&Update their year";
    static constexpr const char *kLeaveChoice = "&Leave them as they are";
    static constexpr const char *kStampChoice = "&Stamp";

    // The patches the run changes once the user chose whether years are updated; 0 means there is
    // no run to start.
    std::size_t toChange(bool updateYear) const { return toStamp() + (updateYear ? earlierYear() : 0); }
    // The progress window's title: "Stamping 4 patches with 'Mine'".
    std::string progressTitle(bool updateYear) const;

private:
    // "5 patches" (of a tree: "5 patches in 2 folders"), and "All 5 patches selected are" (or "The
    // patch selected is") before "already stamped".
    std::string patches() const;
    std::string allOfThem() const;

    std::size_t m_selected;
    StampCount m_count;
    std::string m_message; // UTF-8
    // Of a tree only: its folder, the folders holding the patches, those not read, the links.
    bool m_tree = false;
    std::string m_folder;
    std::size_t m_folders = 0;
    std::size_t m_unread = 0;
    std::size_t m_links = 0;
};

// Writing into files not named as patches (*.pch) asks first, naming them.
struct WriteConsent {
    std::vector<std::string> names; // the files' names (no folder), in their order
    // Why the one file named does not look like a patch though named as one (UTF-8), or empty.
    std::string reason;

    // Those of `files` (paths) that are not named as patches.
    static WriteConsent nonPatches(const std::vector<std::string> &files);
    bool needed() const { return !names.empty(); }
    // "a.txt is not a patch (*.pch). Write into it all the same?" ("a.pch does not look like a
    // patch: REASON. Write …" with a reason), or for several "3 of the files are
    // not patches (*.pch): a.txt, b.txt, c.txt. Write into them all the same?", the first five named.
    std::string question() const;
    // "&Write into it" or "&Write into them".
    std::string choice() const;
};

} // namespace korvel
