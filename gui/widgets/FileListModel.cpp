#include "FileListModel.h"

#include <QFile>

namespace korvel {

void FileListModel::setNames(std::vector<std::string> names)
{
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return QFile::decodeName(QByteArray::fromStdString(m_names[static_cast<std::size_t>(index.row())]));
}

} // namespace korvel
