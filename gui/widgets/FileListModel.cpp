/*
 * Serves a view the rows of a file list from two separate stores: the ordered names and a hash map
 * of marks keyed by name. data() goes from the row to its name and from there to the mark, so
 * marks outlive a change of names and may be there before their file is listed. New names reset
 * the model, while new marks announce only changed data, which leaves a view's selection and
 * current item alone. The tooltip is put together on request from the mark and the current
 * subject.
 */
#include "FileListModel.h"

#include "TextConversion.h"

#include <QFile>
#include <QStringList>

namespace korvel {

// A reset invalidates the views' indexes, so a caller that wants to keep the current item and the
// selection must note them by name first.
void FileListModel::setNames(std::vector<std::string> names)
{
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

void FileListModel::setMarks(const std::vector<std::pair<std::string, PatchMark>> &marks)
{
    // The batch is merged in: marks of names outside it stay, and a name that comes twice keeps
    // its last mark.
    for (const auto &[name, mark] : marks)
        m_marks[name] = mark;
    marksChanged();
}

void FileListModel::clearMarks()
{
    m_marks.clear();
    marksChanged();
}

PatchMark::State FileListModel::markOf(const std::string &name) const
{
    const auto found = m_marks.find(name);
    return found == m_marks.end() ? PatchMark::State::Unknown : found->second.state;
}

bool FileListModel::holdsText(const std::string &name) const
{
    const auto found = m_marks.find(name);
    return found != m_marks.end() && found->second.holdsText;
}

// Emits nothing itself; tooltips asked for from now on use the new name.
void FileListModel::setMarkSubject(const QString &messageName)
{
    m_subject = messageName;
}

void FileListModel::marksChanged()
{
    // One signal for a whole batch: the view repaints only the rows on screen.
    if (!m_names.empty())
        emit dataChanged(index(0), index(rowCount() - 1),
            {kMarkRole, kMarkDetailRole, kNoticeRole, kAccessRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::string &name = m_names[static_cast<std::size_t>(index.row())];
    // Answered before the marks are looked up, so that a file without a mark still shows its name.
    if (role == Qt::DisplayRole)
        return QFile::decodeName(QByteArray::fromStdString(name));
    if (role != kMarkRole && role != kMarkDetailRole && role != kNoticeRole && role != kAccessRole
        && role != Qt::ToolTipRole && role != Qt::AccessibleDescriptionRole)
        return {};
    const auto found = m_marks.find(name);
    // The invalid QVariant reads as 0 or an empty string through toInt() and toString().
    if (found == m_marks.end())
        return {};
    const PatchMark &mark = found->second;
    switch (role) {
    case kMarkRole: return static_cast<int>(mark.state);
    // Years are Windows-1252 digits and dashes; a reason may carry a path.
    case kMarkDetailRole: return QFile::decodeName(QByteArray::fromStdString(mark.detail));
    case kNoticeRole: return static_cast<int>(mark.notices.size());
    case kAccessRole: return static_cast<int>(mark.access);
    default: return toolTipOf(mark);
    }
}

QString FileListModel::toolTipOf(const PatchMark &mark) const
{
    QString tip = stampTipOf(mark);
    // The line break goes in only after a stamp line, so the tooltip does not open with an empty
    // line.
    if (const std::string reason = writeAccessReason(mark.access); !reason.empty())
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("Cannot be saved: ")
            + QString::fromStdString(reason);
    if (mark.notices.empty())
        return tip;
    // The notices as the notes show them, a line each.
    QStringList lines{mark.notices.size() == 1 ? QStringLiteral("Holds another author's notice:")
                                               : QStringLiteral("Holds other authors' notices:")};
    constexpr std::size_t kNoticesShown = 5;
    for (std::size_t i = 0; i < mark.notices.size() && i < kNoticesShown; ++i)
        lines << QStringLiteral("  ") + fromAnsi(mark.notices[i]);
    // Seven notices give five lines and then "… and 2 more"; exactly five give no such line.
    if (mark.notices.size() > kNoticesShown)
        lines << QStringLiteral("  … and %1 more").arg(mark.notices.size() - kNoticesShown);
    return (tip.isEmpty() ? QString() : tip + QLatin1Char('\n')) + lines.join(QLatin1Char('\n'));
}

QString FileListModel::stampTipOf(const PatchMark &mark) const
{
    const QString detail = QFile::decodeName(QByteArray::fromStdString(mark.detail));
    switch (mark.state) {
    case PatchMark::State::Held: return QStringLiteral("Holds the stamp '%1'").arg(m_subject);
    case PatchMark::State::EarlierYear:
        return QStringLiteral("Holds the stamp '%1' with an earlier year (%2)").arg(m_subject, detail);
    case PatchMark::State::NotHeld: return QStringLiteral("Lacks the stamp '%1'").arg(m_subject);
    case PatchMark::State::Unreadable: return QStringLiteral("Cannot be read: %1").arg(detail);
    // Leads to the empty string, on which toolTipOf() adds no line break.
    case PatchMark::State::Unknown: break;
    }
    return {};
}

} // namespace korvel
