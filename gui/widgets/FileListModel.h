#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace korvel {

// The names a file list shows, kept as the file system's bytes and turned into text only for the
// rows on screen: a folder of many thousands of patches costs one string per file and nothing more.
class FileListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setNames(std::vector<std::string> names);
    const std::vector<std::string> &names() const { return m_names; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::string> m_names;
};

} // namespace korvel
