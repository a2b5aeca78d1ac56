#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>
#include <vector>

namespace korvel {

class FileListBox;

// The file-type filter box. Its filter is a "|"-separated list of description and mask pairs, such as
// "Patch files (*.pch)|*.pch|All files|*.*"; the first entry is chosen when the filter is set. The
// user's choice of another entry sets the linked file list's mask, which reads the files again.
class FilterComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit FilterComboBox(QWidget *parent = nullptr);

    void setFilter(const std::string &filter);
    std::string filter() const { return m_filter; }
    // The mask of the chosen entry ("" when there is none).
    std::string mask() const;

    // Links the file list; linking leaves its mask as it is.
    void setFileList(FileListBox *list);
    FileListBox *fileList() const;

private:
    void chosen(int index);

    QPointer<FileListBox> m_fileList;
    std::string m_filter;
    std::vector<std::string> m_masks;
};

} // namespace korvel
