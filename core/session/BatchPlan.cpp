/*
 * Words the questions, titles and button labels shown around stamping many patches. BatchPlan
 * takes its numbers when it is built, either from a plain selection or from a folder tree, and its
 * methods only turn them into sentences; m_tree decides whether these speak of folders or of a
 * selection. WriteConsent does the same for files without the patch extension, which nonPatches()
 * picks out.
 */
#include "BatchPlan.h"

#include "core/files/PatchNames.h"
#include "core/io/PathName.h"
#include "core/io/Windows1252.h"
#include "core/session/RunSummary.h"

namespace korvel {

namespace {

// " 1 is …" or " 3 are …".
std::string countedSentence(std::size_t count, const std::string &rest)
{
    return " " + std::to_string(count) + (count == 1 ? " is " : " are ") + rest;
}

} // namespace

// The message name comes in as Windows-1252 and is converted once here, so that each sentence can
// use it as UTF-8.
BatchPlan::BatchPlan(std::size_t selected, StampCount count, const std::string &messageName)
    : m_selected(selected)
    , m_count(count)
    , m_message(windows1252ToUtf8(messageName))
{
}

BatchPlan::BatchPlan(const StampTree &tree, StampCount count, const std::string &messageName)
    : BatchPlan(tree.patches().size(), count, messageName)
{
    m_tree = true;
    m_folder = tree.folder();
    m_folders = tree.folders();
    m_unread = tree.failures().size();
    m_links = tree.linksNotFollowed().size();
}

std::string BatchPlan::patches() const
{
    if (!m_tree)
        return patchCount(m_selected);
    return patchCount(m_selected) + " in " + std::to_string(m_folders) + (m_folders == 1 ? " folder" : " folders");
}

std::string BatchPlan::allOfThem() const
{
    // One patch has its own wording, since "All" needs a plural.
    if (m_selected == 1)
        return m_tree ? "The only patch found is" : "The patch selected is";
    return "All " + patches() + (m_tree ? " are" : " selected are");
}

std::string BatchPlan::nothingToDoSentence() const
{
    if (m_selected == 0)
        return "There is no patch in " + m_folder + " or its subfolders: nothing to stamp.";
    return allOfThem() + " already stamped with '" + m_message + "': nothing to stamp.";
}

std::string BatchPlan::question() const
{
    // The count asked about is the count that the run will stamp: "Stamp 18 of 19 patches".
    const std::string quoted = "'" + m_message + "'";
    std::string question;
    if (toStamp() == m_selected)
        question = "Stamp " + patches() + " with " + quoted + "?";
    else if (toStamp() > 0)
        question = "Stamp " + std::to_string(toStamp()) + " of " + patches() + " with " + quoted + "?";
    else
        question = allOfThem() + " already stamped with " + quoted + ".";
    // Patches with an earlier year are counted within held, so earlierYear must not exceed it or
    // the unsigned result wraps. With held 5 and earlierYear 2, the text says that 3 are skipped
    // and 2 have an earlier year.
    const std::size_t thisYear = m_count.held - m_count.earlierYear;
    // With nothing to stamp, the opening sentence has already said that all are stamped.
    if (toStamp() > 0 && thisYear > 0)
        question += countedSentence(thisYear, "already stamped and will be skipped.");
    if (m_count.earlierYear > 0)
        question += countedSentence(m_count.earlierYear, "stamped with an earlier year.");
    if (m_unread > 0)
        question += " " + std::to_string(m_unread) + (m_unread == 1 ? " folder cannot" : " folders cannot")
            + " be read and " + (m_unread == 1 ? "is" : "are") + " left out.";
    if (m_links > 0)
        question += " " + std::to_string(m_links) + (m_links == 1 ? " link is" : " links are") + " not followed.";
    return question;
}

std::string BatchPlan::progressTitle(bool updateYear) const
{
    // The number depends on updateYear through toChange(), so it can differ from the one in
    // question().
    return "Stamping " + patchCount(toChange(updateYear)) + " with '" + m_message + "'";
}

// Keeps the order of the files and leaves reason unset. An empty names means that there is nothing
// to ask; question() is meant for at least one name.
WriteConsent WriteConsent::nonPatches(const std::vector<std::string> &files)
{
    WriteConsent consent;
    for (const std::string &file : files) {
        if (!hasPatchExtension(file))
            consent.names.push_back(nameOf(file));
    }
    return consent;
}

std::string WriteConsent::question() const
{
    // A reason is told only for a single file; with several names it is not used.
    if (names.size() == 1 && !reason.empty())
        return names.front() + " does not look like a patch: " + reason + ". Write into it all the same?";
    if (names.size() == 1)
        return names.front() + " is not a patch (*.pch). Write into it all the same?";
    constexpr std::size_t kNamed = 5;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        list += (i == 0 ? "" : ", ") + names[i];
    // Seven names give the first five and " and 2 more"; exactly five are listed without a
    // remainder.
    if (names.size() > kNamed)
        list += " and " + std::to_string(names.size() - kNamed) + " more";
    return std::to_string(names.size()) + " of the files are not patches (*.pch): " + list
        + ". Write into them all the same?";
}

std::string WriteConsent::choice() const
{
    // Follows the same singular test as question(), so that label and question agree.
    return names.size() == 1 ? "&Write into it" : "&Write into them";
}

} // namespace korvel
