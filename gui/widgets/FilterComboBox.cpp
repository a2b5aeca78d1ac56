/*
 * Splits the filter string into descriptions, shown as the box's entries, and masks, kept at the
 * same index, then carries a user's choice to the linked list. QComboBox sends activated for a
 * user's choice but not for setCurrentIndex, so chosen() can put an entry back without being
 * called again.
 */
#include "FilterComboBox.h"

#include "ErrorGuard.h"
#include "FileListBox.h"

#include <QFile>

#include <algorithm>

namespace korvel {

FilterComboBox::FilterComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setFilter("All files (*.*)|*.*");
    connect(this, &QComboBox::activated, this, &FilterComboBox::chosen);
}

void FilterComboBox::setFilter(const std::string &filter)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With <= the empty part after a closing bar counts too: "A|" gives "A" and "", which makes an
    // entry with an empty mask.
    while (start <= filter.size()) {
        std::size_t end = filter.find('|', start);
        if (end == std::string::npos)
            end = filter.size();
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }

    m_filter = filter;
    m_masks.clear();
    clear();
    // A description left without a mask at the end is no entry.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        addItem(QFile::decodeName(QByteArray::fromStdString(parts[i])));
        m_masks.push_back(parts[i + 1]);
    }
    setCurrentIndex(m_masks.empty() ? -1 : 0);
}

std::string FilterComboBox::mask() const
{
    const int index = currentIndex();
    return index >= 0 && static_cast<std::size_t>(index) < m_masks.size() ? m_masks[static_cast<std::size_t>(index)]
                                                                          : std::string();
}

void FilterComboBox::setFileList(FileListBox *list)
{
    m_fileList = list;
}

FileListBox *FilterComboBox::fileList() const
{
    return m_fileList;
}

void FilterComboBox::chosen(int index)
{
    if (index < 0 || !m_fileList)
        return;
    // Back to the entry of the mask the list still has.
    auto keepListMask = [this] {
        // When two entries share the mask the first is chosen; when none has it the box stays as
        // it is.
        const auto kept = std::find(m_masks.begin(), m_masks.end(), m_fileList->mask());
        if (kept != m_masks.end())
            setCurrentIndex(static_cast<int>(kept - m_masks.begin()));
    };
    guarded([&] {
        const std::string &mask = m_masks[static_cast<std::size_t>(index)];
        try {
            if (mask != m_fileList->mask() && !m_fileList->mayChange()) {
                keepListMask();
                return;
            }
            m_fileList->setMask(mask);
        } catch (...) {
            // A failed read leaves the list on its old mask, so the box returns to that entry
            // before the error goes on to guarded.
            keepListMask();
            throw;
        }
    });
}

} // namespace korvel
