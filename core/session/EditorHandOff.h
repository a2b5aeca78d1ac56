#pragma once

#include <string>

namespace korvel {

// Handing the chosen patch to the Nord Modular Editor, as one result: the editor started, or why
// not, in the sentence the user is told. Nothing here asks anything: the window shows the sentence
// and, where a program must be chosen, opens Options.
class EditorHandOff final {
public:
    enum class Outcome {
        Started,
        StartedThroughWine, // a Windows program, which Wine takes a while to show
        NotSet, // no program is set
        NotFound, // the program set does not exist
        WineMissing, // a Windows program, and no Wine to run it
        Failed, // the system could not start the program
    };

    // What the notice says while Wine starts the editor.
    static constexpr const char *kWineNotice = "Starting the Nord Modular Editor through Wine\xE2\x80\xA6";

    // Whether `modularExe` names a program at all: it holds something besides blanks and tabs.
    static bool isSet(const std::string &modularExe);
    // Whether the program set is there to start; otherwise NotSet or NotFound, saying why.
    static EditorHandOff check(const std::string &modularExe);
    // Starts the editor of `modularExe` with the patch through the send button `slot` (an
    // EditorSlot), or on its own when `patch` is empty; never waits for it and never uses a shell.
    static EditorHandOff start(const std::string &modularExe, int slot, const std::string &patch);

    Outcome outcome() const { return m_outcome; }
    bool started() const { return m_outcome == Outcome::Started || m_outcome == Outcome::StartedThroughWine; }
    // Whether choosing another program in Options mends it: every failure but a missing Wine.
    bool needsAnotherProgram() const { return !started() && m_outcome != Outcome::WineMissing; }
    // What the user is told, UTF-8; empty once started. A failure that another program mends ends
    // with "Choose the editor's program in Options."
    const std::string &sentence() const { return m_sentence; }

private:
    EditorHandOff(Outcome outcome, std::string why);

    Outcome m_outcome;
    std::string m_sentence;
};

} // namespace korvel
