// How fast the window undoes a batch of many patches, against `korvel-stamp undo` on the same run,
// measured in the same run of this program.
//
//   Window       the real main window (MainWindowDriver: Qt's offscreen platform) browsing the
//                folder of the run, every patch selected and every mark shown, does what follows the
//                answer Undo to "Undo last batch…": BatchUndo reads the run's journal, shows its
//                progress window and undoes the run on a thread of its own, the progress signals
//                delivered through the window's event loop as the progress window gets them, while the
//                window follows the patches changing on disk; timed until the summary is up.
//   KorvelStamp  the real `korvel-stamp undo RUN`: it starts, reads its journals and undoes the run.
//
// Each run undoes a fresh copy of 3,000 patches of 3 to 8 KiB in one folder (the window stamps the
// selection of one folder), stamped untimed by `korvel-stamp stamp` with its journal, and flushed to
// disk just before the clock starts; for the window, the run's journal is moved to the window's journal folder, where
// "Undo last batch…" finds it. Before timing, the window and korvel-stamp are checked to leave the same bytes in every
// patch, those the bank held before the stamp. Goal: Window at most 10% slower than KorvelStamp. Option: --patches=N
// (default 3000).

#include "BenchSupport.h"
#include "MainWindowDriver.h"
#include "PatchBank.h"

#include "core/journal/JournalFolder.h"
#include "gui/BatchUndo.h"
#include "gui/FormMain.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRepetitions = 7;

int g_patches = 3000;
std::string g_windowName;
std::string g_korvelName;
std::unique_ptr<PatchBank> g_bank;
std::unique_ptr<MainWindowDriver> g_window;

fs::path korvelJournals()
{
    return fs::path(KORVEL_STAMP_BIN).parent_path() / korvel::JournalFolder::kPortableName;
}

// The journal that korvel-stamp wrote last.
fs::path newestJournal()
{
    fs::path newest;
    for (const auto &entry : fs::directory_iterator(korvelJournals())) {
        if (entry.path().extension() == ".journal" && entry.path().filename() > newest.filename())
            newest = entry.path();
    }
    if (newest.empty())
        throw std::runtime_error("korvel-stamp kept no journal in " + korvelJournals().string());
    return newest;
}

// A run to undo: a fresh copy of the bank, stamped by korvel-stamp with its journal.
struct StampedRun {
    fs::path folder;
    fs::path journal;
};

// The run, its journal in the window's journal folder when `forWindow`.
StampedRun stampedCopy(const std::string &name, bool forWindow)
{
    // The window leaves the folder that goes: it would follow its removal.
    g_window->browseAway(g_bank->path("empty"));
    StampedRun run{g_bank->freshCopy(name), {}};
    runProgram({KORVEL_STAMP_BIN, "stamp", "--config", g_bank->config().string(), run.folder.string()});
    run.journal = newestJournal();
    if (forWindow) {
        fs::create_directories(g_window->journals());
        const fs::path moved = g_window->journals() / run.journal.filename();
        fs::rename(run.journal, moved);
        run.journal = moved;
    }
    return run;
}

// The run ready for the window's undo: the window browses its folder, every patch selected.
StampedRun runForWindow(const std::string &name)
{
    StampedRun run = stampedCopy(name, true);
    g_window->browseAndSelectAll(run.folder / "Bank0", static_cast<std::size_t>(g_patches));
    // Each undo starts with the disk flushed, the window's as korvel-stamp's: the flush of the
    // undo's new contents writes out whatever else waits for the disk, too.
    ::sync();
    return run;
}

// What the window runs once "Undo last batch…" is answered with Undo, until its summary is up; the
// summary is closed afterwards. Raises unless the undo restored every patch.
void undoInWindow(const fs::path &journal)
{
    korvel::BatchUndo *undo = g_window->window().batchUndo();
    QEventLoop loop;
    const QMetaObject::Connection quit = QObject::connect(undo, &korvel::BatchUndo::undone, &loop, &QEventLoop::quit);
    undo->startUndo(journal.string());
    loop.exec();
    QObject::disconnect(quit);
    QString summary;
    for (QMessageBox *box : g_window->window().findChildren<QMessageBox *>(QStringLiteral("UndoSummary"))) {
        if (box->isVisible()) {
            summary = box->text();
            click(*box, QStringLiteral("OK"));
        }
    }
    g_window->checkNoErrors("undoing");
    if (summary != QStringLiteral("Restored %1 patches.").arg(g_patches))
        throw std::runtime_error("the window's undo said \"" + summary.toStdString() + "\"");
}

void undoWithKorvel(const fs::path &journal)
{
    runProgram({KORVEL_STAMP_BIN, "undo", journal.stem().string()});
}

void BM_Window(benchmark::State &state)
{
    timeRuns(
        state, [] { return runForWindow("run"); }, [](const StampedRun &run) { undoInWindow(run.journal); });
}

void BM_Korvel(benchmark::State &state)
{
    timeRuns(
        state,
        [] {
            StampedRun run = stampedCopy("run", false);
            ::sync();
            return run;
        },
        [](const StampedRun &run) { undoWithKorvel(run.journal); });
}

void checkSameResult()
{
    const StampedRun window = runForWindow("check-window");
    undoInWindow(window.journal);
    const StampedRun korvel = stampedCopy("check-korvel", false);
    undoWithKorvel(korvel.journal);
    PatchBank::checkSameFiles(window.folder, korvel.folder, "the window's undo and korvel-stamp undo");
    PatchBank::checkSameFiles(window.folder, g_bank->master(), "the window's undo and the bank before the stamp");
    g_window->browseAway(g_bank->path("empty"));
    fs::remove_all(window.folder);
    fs::remove_all(korvel.folder);
}

void prepare()
{
    g_bank = PatchBank::generate(1, g_patches);
    fs::create_directories(g_bank->path("empty"));
    g_window = std::make_unique<MainWindowDriver>(g_bank->config(), g_bank->path("config"));
    checkSameResult();
    std::printf("The window's undo and korvel-stamp undo leave the same bytes in every patch.\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (!takePatchCount(argc, argv, g_patches))
        return 2;
    g_windowName = "Window/" + std::to_string(g_patches);
    g_korvelName = "KorvelStamp/" + std::to_string(g_patches);
    // The window runs in this process, on no display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return runWholeRunProgram(argc, argv,
        {"BenchWindowUndo", &prepare, {{g_windowName.c_str(), &BM_Window}, {g_korvelName.c_str(), &BM_Korvel}},
            kRepetitions,
            [](const std::vector<double> &medians) {
                std::printf("\nMedians for %d patches: the window's undo %.0f ms, korvel-stamp undo %.0f ms\n",
                    g_patches, medians[0] * 1000, medians[1] * 1000);
                printGoal("window's undo / korvel-stamp undo", medians[0], medians[1], 1.10, "<=", 3);
            },
            [] {
                g_window.reset();
                g_bank.reset();
            }});
}
