/*
 * Holds the message library between its configuration file and the application, and words what a
 * read could not keep. Two flags steer the write at the end of the run: load() sets both, and
 * saveAtEnd() writes only a library that was loaded and is not marked damaged.
 */
#include "MessageStore.h"

#include "core/config/ConfigFile.h"
#include "core/io/Windows1252.h"

#include <utility>

namespace korvel {

namespace {

// What the user must know about a library that was not read as the file stands, or nothing.
std::string libraryNotice(const std::string &iniFileName, const MessageLibrary &library)
{
    std::string notice;
    if (library.Damaged)
        notice = "The message library in " + iniFileName
            + " is damaged: a message count asks for more than the file holds, and only what it holds was "
              "read. It is not written back when KoRvel ends unless you change or save the library.";
    if (!library.LostCharacters.empty()) {
        notice += notice.empty() ? "In " + iniFileName + ", " : "\n\n";
        notice += library.LostCharacters.size() == 1 ? "the message " : "the messages ";
        // LostCharacters holds indexes into Names; two of them read as “A”, “B”.
        for (std::size_t k = 0; k < library.LostCharacters.size(); ++k) {
            notice += k == 0 ? "" : ", ";
            notice += "\xE2\x80\x9C" + windows1252ToUtf8(library.Names[library.LostCharacters[k]]) + "\xE2\x80\x9D";
        }
        notice += " held characters that Windows-1252 cannot hold; they read as \"?\" and are saved so.";
    }
    return notice;
}

} // namespace

MessageStore::MessageStore(std::string iniFileName)
    : m_iniFileName(std::move(iniFileName))
{
}

std::string MessageStore::load()
{
    // If this raises on the first load, m_loaded stays false and saveAtEnd() writes nothing.
    m_library = LoadMessages(m_iniFileName);
    m_loaded = true;
    m_damaged = m_library.Damaged;
    return libraryNotice(m_iniFileName, m_library);
}

void MessageStore::save()
{
    makeConfigurationFolder();
    SaveMessages(m_iniFileName, m_library);
    // Cleared only once the write has returned: after a save that raises, a damaged library is
    // still kept from being written at the end.
    m_damaged = false;
}

void MessageStore::saveAtEnd()
{
    if (m_loaded && !m_damaged)
        save();
}

void MessageStore::eraseSection(int index)
{
    // Changes the file alone; m_library and both flags stay as they are.
    makeConfigurationFolder();
    EraseMessageSection(m_iniFileName, index);
}

} // namespace korvel
