#pragma once

#include <optional>
#include <string>

// The command line that hands a patch to the Nord Modular Editor.
namespace korvel {

// The Tags of the send buttons, one for each way of sending a patch.
enum EditorSlot : int {
    kCurrentSlot = 0,
    kSlotA = 1,
    kSlotB = 2,
    kSlotC = 3,
    kSlotD = 4,
};

// The editor parameter that sends the patch `fileName` through the send button with the given Tag:
//   0  "P"          the current slot
//   1  /A P         slot A
//   2  /SlotB "P"   slot B, and /SlotC "P", /SlotD "P" for Tags 3 and 4
// and nothing for any other Tag. The path is sent whatever it holds, also when empty or naming no
// file. It always reaches the editor as one argument, exactly its bytes: a double quote in it, or a
// backslash in front of one or at its end, is escaped, and in the slot A form a path with a blank,
// tab or double quote is put between double quotes. Every other path is sent as it is.
std::optional<std::string> editorParameter(int tag, const std::string &fileName);

// The editor's command line: its path exactly as held (no quotes added, also when it holds blanks),
// one blank, and the parameter. An empty editor path gives a line that begins with the blank, which
// starts nothing.
std::string editorCommandLine(const std::string &modularExe, const std::string &parameter);

} // namespace korvel
