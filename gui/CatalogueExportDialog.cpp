/*
 * Asks which patches of a folder to catalogue, in what format and to which file, then writes the
 * catalogue on a thread of its own. exportFrom() copies what the work needs into a Run,
 * Run::work() reads the patches and writes the file, and a queued call brings finished() to the
 * window's thread for the summary. The Run is handed over rather than locked: the window fills it
 * before the thread starts and reads its results after joining it.
 */
#include "CatalogueExportDialog.h"

#include "core/files/PatchCollector.h"
#include "core/io/PathName.h"
#include "core/io/WholeFile.h"
#include "core/stamp/Catalogue.h"
#include "core/stamp/CatalogueWriter.h"
#include "core/stamp/MessageTemplate.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/TextConversion.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace korvel {

namespace {

struct FormatChoice {
    CatalogueWriter::Format format;
    const char *label;
    const char *filter;
    const char *extension;
};

// The format box is filled from this table in order, and its index picks the row again in
// exportFrom(), so the two must keep the same order.
constexpr FormatChoice kFormats[] = {
    {CatalogueWriter::Format::Html, "HTML page, for a web site", "HTML page (*.html)", "html"},
    {CatalogueWriter::Format::Csv, "CSV table, for a spreadsheet", "CSV table (*.csv)", "csv"},
    {CatalogueWriter::Format::Json, "JSON document, for other programs", "JSON document (*.json)", "json"},
};

QString countOf(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(count);
}

} // namespace

// What the export's thread is given and what it leaves; the window reads it once the thread ended.
struct CatalogueExportDialog::Run {
    // The root of the walk with `tree`, otherwise the folder that `names` are joined to.
    std::string folder;
    std::vector<std::string> names; // empty with `tree`
    bool tree = false;
    // The message's lines; empty when the catalogue is made without a message.
    LineList lines;
    std::string messageName;
    std::string date;
    CatalogueWriter::Format format = CatalogueWriter::Format::Html;
    std::string file;

    // Counts the catalogue's entries, those that could not be read included.
    std::size_t patches = 0;
    std::size_t unreadable = 0;
    std::string error; // why the file could not be written; empty when it was

    // Runs on the export's thread, so it touches this Run alone and no widget. A patch that cannot
    // be read becomes an entry with its error and does not stop the others.
    void work()
    {
        // Stays empty for a list of names, so the loop over its failures then adds nothing.
        PatchCollector collector;
        std::vector<std::string> paths;
        if (tree) {
            collector.add(folder);
            for (const auto &patch : collector.patches())
                paths.push_back(patch.path);
        } else {
            for (const auto &name : names)
                paths.push_back(joinPath(folder, name));
        }
        const MessageTemplate message(lines);
        // Without lines the catalogue gets a null message. `message` is declared first and so
        // outlives the catalogue that is given its address.
        const Catalogue catalogue(lines.empty() ? nullptr : &message, date);
        std::vector<CatalogueEntry> entries;
        entries.reserve(collector.failures().size() + paths.size());
        // What the walk could not read comes first in the catalogue, ahead of the patches.
        for (const auto &failure : collector.failures()) {
            CatalogueEntry entry;
            entry.path = failure.path;
            entry.error = failure.message;
            entries.push_back(std::move(entry));
        }
        for (const auto &path : paths)
            entries.push_back(catalogue.entryFor(path));
        // Each entry with an error adds 1, whether it came from the walk or from entryFor(). With
        // 2 failures of the walk and 40 paths, 1 of them unreadable, `patches` is 42 and
        // `unreadable` 3.
        for (const auto &entry : entries)
            unreadable += !entry.error.empty();
        patches = entries.size();
        try {
            replaceWholeFile(file, CatalogueWriter::write(format, {!lines.empty(), messageName, date}, entries));
        } catch (const std::exception &failure) {
            error = failure.what();
        }
    }
};

CatalogueExportDialog::CatalogueExportDialog(QWidget *parent)
    : QDialog(parent)
    , m_folderLabel(new QLabel(this))
    , m_listed(new QRadioButton(QStringLiteral("The patches &listed"), this))
    , m_tree(new QRadioButton(QStringLiteral("The folder's patches and those of its &subfolders"), this))
    , m_format(new QComboBox(this))
{
    setUpDialog(this, "CatalogueExportDialog", "Export catalogue");
    m_folderLabel->setObjectName(QStringLiteral("LabelExportFolder"));
    // Plain text, so a folder name that looks like markup is shown as it is.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_listed->setObjectName(QStringLiteral("RadioExportListed"));
    m_tree->setObjectName(QStringLiteral("RadioExportTree"));
    m_format->setObjectName(QStringLiteral("ComboExportFormat"));
    for (const FormatChoice &choice : kFormats)
        m_format->addItem(QString::fromUtf8(choice.label));
    // Chosen here and not in exportFrom(), so a further export from the same dialog starts with
    // the choice made last.
    m_listed->setChecked(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *go = buttons->addButton(QStringLiteral("&Export…"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("ButtonExport"));
    go->setDefault(true);
    auto *form = new QFormLayout;
    auto *formatLabel = new QLabel(QStringLiteral("&Format:"), this);
    formatLabel->setBuddy(m_format);
    form->addRow(formatLabel, m_format);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_folderLabel);
    layout->addWidget(m_listed);
    layout->addWidget(m_tree);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Keeps the dialog at the size its contents ask for, which changes as exportFrom() puts
    // another folder's path in the label.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CatalogueExportDialog::~CatalogueExportDialog()
{
    // A std::thread destroyed while joinable ends the program. Joining here, before the members
    // go, also keeps the Run alive until work() is done; a finished() call still queued is dropped
    // with the object.
    if (m_thread.joinable())
        m_thread.join();
}

void CatalogueExportDialog::exportFrom(const std::string &folder, std::vector<std::string> names, const LineList &lines,
    const std::string &messageName, const std::string &date)
{
    if (isExporting())
        return;
    m_folderLabel->setText(QStringLiteral("The catalogue of the patches in %1:").arg(shownPath(folder)));
    m_listed->setText(QStringLiteral("The %1 &listed").arg(countOf(names.size())));
    if (exec() != QDialog::Accepted)
        return;
    // The index is -1 when nothing is chosen; the first format is taken then.
    const FormatChoice &choice = kFormats[std::max(0, m_format->currentIndex())];
    // The table's extensions carry no dot, as "catalogue." brings it: the CSV row suggests
    // "catalogue.csv" in the folder.
    const QString start = fromPath(joinPath(folder, "catalogue.")) + QString::fromLatin1(choice.extension);
    // The dialog has closed by now, so the file dialog, the busy cursor and the summary belong to
    // its parent.
    const std::optional<QString> file = FileDialog::getSaveFileName(
        parentWidget(), QStringLiteral("Export catalogue"), start, {QString::fromUtf8(choice.filter)});
    if (!file)
        return;
    m_run = std::make_unique<Run>();
    m_run->folder = folder;
    m_run->tree = m_tree->isChecked();
    // With the tree the names stay empty, and work() finds the patches itself.
    if (!m_run->tree)
        m_run->names = std::move(names);
    m_run->lines = lines;
    m_run->messageName = messageName;
    m_run->date = date;
    m_run->format = choice.format;
    m_run->file = toPath(*file);
    parentWidget()->setCursor(Qt::BusyCursor);
    // The thread gets the Run's address, taken here on the window's thread, and never reads m_run.
    // It uses `this` only to post the call below.
    m_thread = std::thread([this, run = m_run.get()] {
        run->work();
        // Queued, so that finished() runs on the window's thread; called directly it would have
        // this thread join itself.
        QMetaObject::invokeMethod(this, &CatalogueExportDialog::finished, Qt::QueuedConnection);
    });
}

void CatalogueExportDialog::finished()
{
    // The work is done by now, so this waits only for the thread's last steps. It comes before the
    // results are read, and leaves m_thread free for the next export.
    m_thread.join();
    parentWidget()->unsetCursor();
    const std::unique_ptr<Run> run = std::move(m_run);
    const QString file = shownPath(run->file);
    QString text;
    if (!run->error.empty())
        text = QStringLiteral("The catalogue could not be written to %1: %2.").arg(file, shownMessage(run->error));
    else
        text = QStringLiteral("Exported the catalogue of %1 to %2.").arg(countOf(run->patches), file);
    // Added only to a catalogue that was written, for example " 3 patches could not be read; the
    // catalogue says why."
    if (run->error.empty() && run->unreadable > 0)
        text += QStringLiteral(" %1 could not be read; the catalogue says why.").arg(countOf(run->unreadable));
    // Unreadable patches make the box a warning even though the file was written. The box is
    // released because it stays open after this method returns, and it deletes itself when closed.
    QMessageBox *box =
        messageBox(run->error.empty() && run->unreadable == 0 ? QMessageBox::Information : QMessageBox::Warning, text,
            QMessageBox::Ok, parentWidget())
            .release();
    box->setObjectName(QStringLiteral("ExportSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit exported();
}

} // namespace korvel
