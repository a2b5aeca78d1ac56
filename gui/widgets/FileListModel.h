#pragma once

#include "core/stamp/PatchMark.h"

#include <QAbstractListModel>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

// The names a file list shows, kept as the file system's bytes and turned into text only for the
// rows on screen: a folder of many thousands of patches costs one string per file and nothing more.
// Each name may carry a stamp mark (kMarkRole, with its tooltip), kept by name until cleared; the mark
// also tells of other authors' notices in the patch (kNoticeRole, the notices named in the tooltip)
// and whether the patch can be saved (kAccessRole); the tooltip is also the row's accessible
// description.
class FileListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // PatchMark::State as an int; kMarkDetailRole: the mark's years or the reason it is unreadable.
    static constexpr int kMarkRole = Qt::UserRole + 2;
    static constexpr int kMarkDetailRole = Qt::UserRole + 3;
    // How many of another author's notices the patch's notes hold (0 when its mark is not known).
    static constexpr int kNoticeRole = Qt::UserRole + 4;
    // WriteAccess as an int: whether a save could write the patch (0, Allowed, when its mark is not
    // known).
    static constexpr int kAccessRole = Qt::UserRole + 5;

    using QAbstractListModel::QAbstractListModel;

    void setNames(std::vector<std::string> names);
    const std::vector<std::string> &names() const { return m_names; }

    // The marks of files by name; rows whose name has none show none.
    void setMarks(const std::vector<std::pair<std::string, PatchMark>> &marks);
    void clearMarks();
    // The state of a name's mark (Unknown when it has none).
    PatchMark::State markOf(const std::string &name) const;
    // Whether a name's mark says that its notes hold the text searched for (false when it has none).
    bool holdsText(const std::string &name) const;
    // The message that the marks are about, as their tooltips name it.
    void setMarkSubject(const QString &messageName);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString toolTipOf(const PatchMark &mark) const;
    QString stampTipOf(const PatchMark &mark) const;
    void marksChanged();

    std::vector<std::string> m_names;
    std::unordered_map<std::string, PatchMark> m_marks;
    QString m_subject;
};

} // namespace korvel
