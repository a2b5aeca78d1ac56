/*
 * Drives a real main window inside the benchmark's own process by sending it the clicks and keys a
 * user would, then turning the event loop until the wanted state shows. The constructor redirects
 * process-wide hooks (message handler, configuration file name, error reporter) before the window
 * exists, and the destructor undoes them after it is gone. Errors the window reports gather in
 * m_errors and are raised as exceptions at the end of each browsing or stamping step. A folder has
 * to be browsed and selected before its stamp is timed.
 */
#include "MainWindowDriver.h"

#include "BenchSupport.h"

#include "core/config/ConfigFile.h"
#include "core/journal/JournalFolder.h"
#include "gui/FormMain.h"
#include "gui/StampMarker.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Far more than a state takes to come on a loaded machine: one that never comes fails the run.
constexpr int kStateTimeoutMs = 120000;

// Looks at visibility as well as the name, since a closed box can still be a child of the window.
QMessageBox *visibleBox(QWidget &window, const char *name)
{
    for (QMessageBox *box : window.findChildren<QMessageBox *>(QString::fromLatin1(name))) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

void click(QMessageBox &box, const QString &caption)
{
    for (QAbstractButton *button : box.buttons()) {
        // text() returns a copy, so stripping the mnemonic leaves the button alone: "&Stamp"
        // matches "Stamp".
        if (button->text().remove(QLatin1Char('&')) == caption) {
            button->click();
            return;
        }
    }
    throw std::runtime_error("the box \"" + box.text().toStdString() + "\" has no button " + caption.toStdString());
}

namespace {

// The offscreen platform says at each dialog shown that it cannot pass size hints on: that is no news.
QtMessageHandler g_standardHandler = nullptr;

void dropPlatformNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QStringLiteral("does not support propagateSizeHints")))
        return;
    if (g_standardHandler)
        g_standardHandler(type, context, message);
}

} // namespace

void waitForWindow(const std::function<bool()> &done, const char *what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The state is tested before the clock, so one that already holds returns without running
        // the loop.
        if (clock.elapsed() > kStateTimeoutMs)
            throw std::runtime_error(std::string("the window never ") + what);
        // Each turn handles events for about 5 ms before the next test, so a state may be noticed
        // that much late, which also counts in times taken after the wait.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

MainWindowDriver::MainWindowDriver(const fs::path &config, const fs::path &folder)
{
    g_standardHandler = qInstallMessageHandler(dropPlatformNotes);
    fs::create_directories(folder);
    const fs::path ini = folder / "korvel.INI";
    fs::copy_file(config, ini, fs::copy_options::overwrite_existing);
    korvel::setIniFileNameForTesting(ini.string());
    m_journals = korvel::JournalFolder::forConfigurationFile(ini.string());
    // The reporter captures this, so it must not outlive the driver.
    korvel::setErrorReporter([this](const std::string &message) { m_errors.push_back(message); });
    m_window = std::make_unique<korvel::TFormMain>();
    m_window->resize(900, 700);
    m_window->show();
}

MainWindowDriver::~MainWindowDriver()
{
    // The window goes first, while the reporter and m_errors can still take what it reports on
    // closing.
    m_window.reset();
    qInstallMessageHandler(g_standardHandler);
    korvel::setErrorReporter({});
    korvel::setIniFileNameForTesting({});
}

void MainWindowDriver::browseAway(const fs::path &folder)
{
    m_window->SetPatchRoot(folder.string());
}

void MainWindowDriver::browseAndSelectAll(const fs::path &folder, std::size_t patches)
{
    m_window->SetPatchRoot(folder.string());
    auto *list = m_window->findChild<korvel::FileListBox *>(QStringLiteral("FileListBox"));
    auto *marker = m_window->findChild<korvel::StampMarker *>();
    if (!list || !marker)
        throw std::runtime_error("the window has no file list or no marker");
    // Ctrl+A waits for the full count, as it can select only what is listed by then.
    waitForWindow([list, patches] { return list->fileNames().size() == patches; }, "listed the folder");
    // Ctrl+A, as the user selects them all.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(list, &press);
    waitForWindow([list, patches] { return list->SelCount() == static_cast<int>(patches); }, "selected every patch");
    // Marking still under way would otherwise run into the timed stamp.
    waitForWindow([marker] { return !marker->busy(); }, "showed every mark");
    checkNoErrors("browsing");
}

QString MainWindowDriver::stampSelection(double &seconds)
{
    // The question is modal: it is answered from the event loop it runs.
    std::chrono::steady_clock::time_point start;
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QMessageBox *question = visibleBox(*m_window, "StampQuestion")) {
            // Stopped before the click, so that events handled during it cannot answer twice or
            // move the start.
            answer.stop();
            answered = true;
            start = std::chrono::steady_clock::now();
            click(*question, QStringLiteral("Stamp"));
        }
    });
    // Started before the button is clicked, because that click does not return while the question
    // is open.
    answer.start(1);
    auto *stamp = m_window->findChild<QToolButton *>(QStringLiteral("SpeedButtonAppendCopyRight"));
    if (!stamp)
        throw std::runtime_error("the window has no Stamp patch button");
    stamp->click();
    QMessageBox *summary = nullptr;
    waitForWindow([&] { return answered && (summary = visibleBox(*m_window, "StampSummary")) != nullptr; },
        "showed the stamp's summary");
    seconds = secondsSince(start);
    QString text = summary->text();
    click(*summary, QStringLiteral("OK"));
    checkNoErrors("stamping");
    return text;
}

void MainWindowDriver::checkNoErrors(const char *during)
{
    if (m_errors.empty())
        return;
    // Copied, because clear() would leave a reference dangling.
    const std::string first = m_errors.front();
    m_errors.clear();
    throw std::runtime_error(std::string("the window reported, ") + during + ": " + first);
}
