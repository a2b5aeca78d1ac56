#pragma once

#include <QString>

#include <functional>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;

namespace korvel {
class TFormMain;
}

// The real main window of korvel in a benchmark's own process (under Qt's offscreen platform, which
// the benchmark sets before its QApplication), driven as a user drives it: with its own
// configuration file, holding the message of the bank, and its journals beside it. What it would
// show in an error box is collected instead (an error fails the run that met it). Nothing waits for
// a fixed time: each wait runs the event loop until the state comes, and raises when it has not
// after a bound far beyond what a loaded machine needs.
class MainWindowDriver final {
public:
    // The window, shown, with `config` (a copy is made in `folder`, the window's configuration folder).
    MainWindowDriver(const std::filesystem::path &config, const std::filesystem::path &folder);
    ~MainWindowDriver();
    MainWindowDriver(const MainWindowDriver &) = delete;
    MainWindowDriver &operator=(const MainWindowDriver &) = delete;

    korvel::TFormMain &window() { return *m_window; }
    // Where the window keeps its journals.
    const std::filesystem::path &journals() const { return m_journals; }

    // Browses `folder`, which holds `patches` patches, selects them all with Ctrl+A and waits until
    // every mark is shown, as a user leaves the window before a batch.
    void browseAndSelectAll(const std::filesystem::path &folder, std::size_t patches);
    // Browses a folder that stays as it is (before the folder browsed is removed).
    void browseAway(const std::filesystem::path &folder);

    // Clicks "Stamp patch", answers its question with Stamp and waits until the summary is up;
    // returns the summary's text, with the box closed. The clock runs from the answer on.
    QString stampSelection(double &seconds);

    // Raises, naming the first one, when the window reported errors; forgets them.
    void checkNoErrors(const char *during);

private:
    std::unique_ptr<korvel::TFormMain> m_window;
    std::filesystem::path m_journals;
    std::vector<std::string> m_errors;
};

// Clicks the box's button of that caption (without its "&"); raises when it has none.
void click(QMessageBox &box, const QString &caption);

// Runs the event loop until `done()` holds; raises, saying that the window never did `what`, when
// it does not within a bound far beyond a loaded machine's pace.
void waitForWindow(const std::function<bool()> &done, const char *what);
