// How fast the window stamps many selected patches, against `korvel-stamp stamp` on the same folder,
// and what the "already stamped" check costs, all measured in the same run.
//
//   Window            the real main window (MainWindowDriver: Qt's offscreen platform) browsing the
//                     folder, every patch selected and every mark shown: "Stamp patch", its question
//                     answered with Stamp, timed from the answer until the summary is up (the run
//                     journaled, its progress window following it, the window following the patches
//                     changing on disk).
//   WindowJob         the window's job alone after its question: the selected patches (listed before
//                     the clock starts, as the file list holds them) stamped by BackgroundStamp on its
//                     own thread, its progress signals delivered through an event loop as the progress
//                     window gets them, until it reports the end.
//   KorvelStamp       the real korvel-stamp on the folder: it starts, walks the folder, checks each
//                     patch for the stamp and stamps them all, journaled.
//   KorvelStampForce  the same with --force, which stamps without the check.
//
// Each run stamps a fresh copy of 3,000 patches of 3 to 8 KiB in one folder (the window stamps the
// selection of one folder), flushed to disk before the clock starts; none holds the stamp yet. Before
// timing, the window, its job and korvel-stamp are checked to leave the same bytes in every patch.
// Goals: Window and WindowJob each at most 10% slower than KorvelStamp; the check adds under 5%
// (KorvelStamp / KorvelStampForce < 1.05). Option: --patches=N (default 3000).

#include "BenchSupport.h"
#include "MainWindowDriver.h"
#include "PatchBank.h"

#include "core/files/PatchCollector.h"
#include "core/stamp/MessageTemplate.h"
#include "gui/BackgroundStamp.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRepetitions = 5;

int g_patches = 3000;
std::string g_windowName;
std::string g_jobName;
std::string g_korvelName;
std::string g_forceName;
std::unique_ptr<PatchBank> g_bank;
std::unique_ptr<MainWindowDriver> g_window;

std::vector<std::string> collect(const fs::path &folder)
{
    korvel::PatchCollector collector;
    collector.add(folder.string());
    if (!collector.failures().empty())
        throw std::runtime_error("cannot walk " + folder.string());
    std::vector<std::string> patches;
    for (const auto &patch : collector.patches())
        patches.push_back(patch.path);
    return patches;
}

void runWindowJob(const std::vector<std::string> &patches)
{
    korvel::BackgroundStamp job(
        korvel::MessageTemplate({PatchBank::kLine1, PatchBank::kLine2}), korvel::stampDateToday(), patches);
    QEventLoop loop;
    unsigned long long reports = 0;
    QObject::connect(&job, &korvel::BackgroundStamp::progress, &loop, [&reports] { ++reports; });
    QObject::connect(&job, &korvel::BackgroundStamp::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (!job.failures().empty() || job.stamped() != patches.size())
        throw std::runtime_error("the window's job did not stamp every patch");
}

void runKorvel(const fs::path &folder, bool force)
{
    std::vector<std::string> args{KORVEL_STAMP_BIN, "stamp", "--config", g_bank->config().string()};
    if (force)
        args.emplace_back("--force");
    args.push_back(folder.string());
    runProgram(args);
}

// A fresh copy of the bank under that name, which the window does not browse.
fs::path freshCopy(const std::string &name)
{
    // The window leaves the folder that goes: it would follow its removal.
    g_window->browseAway(g_bank->path("empty"));
    return g_bank->freshCopy(name);
}

// The window browsing a fresh copy, every patch selected, stamps them: timed from the answer to the
// question until the summary is up.
double stampInWindow(const std::string &name)
{
    const fs::path copy = freshCopy(name);
    g_window->browseAndSelectAll(copy / "Bank0", static_cast<std::size_t>(g_patches));
    // The run starts with the disk flushed, as the others do: the flush of its new contents writes
    // out whatever else waits for the disk, too.
    ::sync();
    double seconds = 0;
    const QString summary = g_window->stampSelection(seconds);
    if (summary != QStringLiteral("Stamped %1 patches.").arg(g_patches))
        throw std::runtime_error("the window's stamp said \"" + summary.toStdString() + "\"");
    return seconds;
}

// A run on a fresh copy of the bank, with its patches listed as the window's selection holds them.
template<class Run> void timed(benchmark::State &state, Run run)
{
    timeRuns(
        state,
        [] {
            fs::path copy = freshCopy("run");
            return std::pair{copy, collect(copy)};
        },
        [&run](const auto &input) { run(input.first, input.second); });
}

void BM_Window(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(stampInWindow("run"));
}

void BM_Job(benchmark::State &state)
{
    timed(state, [](const fs::path &, const std::vector<std::string> &patches) { runWindowJob(patches); });
}

void BM_Korvel(benchmark::State &state)
{
    timed(state, [](const fs::path &copy, const std::vector<std::string> &) { runKorvel(copy, false); });
}

void BM_Force(benchmark::State &state)
{
    timed(state, [](const fs::path &copy, const std::vector<std::string> &) { runKorvel(copy, true); });
}

void checkSameResult()
{
    stampInWindow("check-window");
    g_window->browseAway(g_bank->path("empty"));
    const fs::path window = g_bank->path("check-window");
    const fs::path job = g_bank->freshCopy("check-job");
    const fs::path korvel = g_bank->freshCopy("check-korvel");
    runWindowJob(collect(job));
    runKorvel(korvel, false);
    PatchBank::checkSameFiles(window, korvel, "the window and korvel-stamp");
    PatchBank::checkSameFiles(job, korvel, "the window's job and korvel-stamp");
    fs::remove_all(window);
    fs::remove_all(job);
    fs::remove_all(korvel);
}

} // namespace

int main(int argc, char **argv)
{
    if (!takePatchCount(argc, argv, g_patches))
        return 2;
    const std::string count = "/" + std::to_string(g_patches);
    g_windowName = "Window" + count;
    g_jobName = "WindowJob" + count;
    g_korvelName = "KorvelStamp" + count;
    g_forceName = "KorvelStampForce" + count;
    // The window runs in this process, on no display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return runWholeRunProgram(argc, argv,
        {"BenchWindowStamp",
            [] {
                g_bank = PatchBank::generate(1, g_patches);
                fs::create_directories(g_bank->path("empty"));
                g_window = std::make_unique<MainWindowDriver>(g_bank->config(), g_bank->path("config"));
                checkSameResult();
                std::printf("The window, its job and korvel-stamp leave the same bytes in every patch.\n");
                std::fflush(stdout);
            },
            {{g_windowName.c_str(), &BM_Window}, {g_jobName.c_str(), &BM_Job}, {g_korvelName.c_str(), &BM_Korvel},
                {g_forceName.c_str(), &BM_Force}},
            kRepetitions,
            [](const std::vector<double> &medians) {
                const double window = medians[0];
                const double job = medians[1];
                const double korvel = medians[2];
                const double force = medians[3];
                std::printf(
                    "\nMedians for %d patches: the window %.0f ms, its job %.0f ms, korvel-stamp %.0f ms, "
                    "korvel-stamp --force %.0f ms\n",
                    g_bank->size(), window * 1000, job * 1000, korvel * 1000, force * 1000);
                printGoal("window / korvel-stamp", window, korvel, 1.10, "<=", 3);
                printGoal("window's job / korvel-stamp", job, korvel, 1.10, "<=", 3);
                printGoal("korvel-stamp / korvel-stamp --force (the check's cost)", korvel, force, 1.05, "<", 3);
            },
            [] {
                g_window.reset();
                g_bank.reset();
            }});
}
