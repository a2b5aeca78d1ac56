/*
 * Keeps the line lists in one vector, so a position is a plain vector index.
 */
#include "NotesList.h"

#include <stdexcept>

namespace korvel {

TNotesList::~TNotesList()
{
    Clear();
}

void TNotesList::Clear()
{
    while (!FItems.empty())
        FItems.pop_back();
}

std::size_t TNotesList::Add(LineList Lines)
{
    FItems.push_back(std::move(Lines));
    return FItems.size() - 1;
}

void TNotesList::Delete(std::size_t Index)
{
    // Vector erase checks nothing itself, and a bad index would be undefined behaviour.
    if (Index >= FItems.size())
        throw std::out_of_range("TNotesList::Delete: index out of range");
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

} // namespace korvel
