#pragma once

#include "core/io/TextFile.h"

#include <cstddef>
#include <vector>

namespace korvel {

// The line lists of the library's messages, in library order. The list owns its entries.
class TNotesList final {
public:
    TNotesList() = default;
    // Frees every entry, through Clear().
    ~TNotesList();
    TNotesList(const TNotesList &) = default;
    TNotesList &operator=(const TNotesList &) = default;
    TNotesList(TNotesList &&) noexcept = default;
    TNotesList &operator=(TNotesList &&) noexcept = default;

    // Frees the entries from the last one down to the first; the list ends empty.
    void Clear();
    std::size_t Count() const { return FItems.size(); }
    // Appends the lines as a new last entry and returns its position.
    std::size_t Add(LineList Lines);
    // The entry at position Index, which must be below Count().
    const LineList &Items(std::size_t Index) const { return FItems.at(Index); }
    LineList &Items(std::size_t Index) { return FItems.at(Index); }
    // Frees the entry at position Index; the entries after it move up one place.
    void Delete(std::size_t Index);

private:
    std::vector<LineList> FItems;
};

} // namespace korvel
