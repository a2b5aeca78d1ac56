#pragma once

#include "core/io/TextFile.h"

#include <QDialog>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QRadioButton;

namespace korvel {

// "Export catalogue…": writes the catalogue of the patches of the browsed folder (see Catalogue and
// CatalogueWriter: each patch's name, notes, stamp and other authors' notices) to a file the user
// chooses, as JSON, CSV or one HTML page. The dialog asks for the patches (those the list holds, or
// the folder's tree, walked as korvel-stamp walks it) and the format, then a file dialog where to;
// the patches are read and the file written on a thread of their own, and a box says how it went.
// The file is replaced in one step: it holds its old or its whole new content, never a part.
class CatalogueExportDialog final : public QDialog {
    Q_OBJECT

public:
    explicit CatalogueExportDialog(QWidget *parent);
    // An export still going is waited for.
    ~CatalogueExportDialog() override;
    CatalogueExportDialog(const CatalogueExportDialog &) = delete;
    CatalogueExportDialog &operator=(const CatalogueExportDialog &) = delete;

    // Asks, then exports: the folder's files `names` (or its tree), with the stamp of the message
    // `lines` (none: no stamp is looked for) named `messageName` (Windows-1252) on `date`. Does
    // nothing while an export is going.
    void exportFrom(const std::string &folder, std::vector<std::string> names, const LineList &lines,
        const std::string &messageName, const std::string &date);
    bool isExporting() const { return m_thread.joinable(); }

signals:
    // The export has ended and its box is up.
    void exported();

private:
    struct Run;
    void finished();

    QLabel *m_folderLabel;
    QRadioButton *m_listed;
    QRadioButton *m_tree;
    QComboBox *m_format;
    std::unique_ptr<Run> m_run;
    std::thread m_thread;
};

} // namespace korvel
