/*
 * Builds the editor's command line as text: editorParameter joins the slot switch and the escaped
 * path, and editorCommandLine puts the program in front.
 */
#include "EditorCommand.h"

#include "core/editor/Starter.h"

namespace korvel {

namespace {

std::string inQuotes(const std::string &fileName)
{
    return '"' + escapeForQuotes(fileName) + '"';
}

} // namespace

std::optional<std::string> editorParameter(int tag, const std::string &fileName)
{
    switch (tag) {
    case kCurrentSlot: return inQuotes(fileName);
    // quoteArgument would turn an empty path into a pair of quotes, so it is bypassed here.
    case kSlotA: return "/A " + (fileName.empty() ? fileName : quoteArgument(fileName));
    case kSlotB: return "/SlotB " + inQuotes(fileName);
    case kSlotC: return "/SlotC " + inQuotes(fileName);
    case kSlotD: return "/SlotD " + inQuotes(fileName);
    default: return std::nullopt;
    }
}

std::string editorCommandLine(const std::string &modularExe, const std::string &parameter)
{
    return modularExe + ' ' + parameter;
}

} // namespace korvel
