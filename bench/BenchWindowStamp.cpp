// How fast the window stamps many selected patches, against `korvel-stamp stamp` on the same folder,
// and what the "already stamped" check costs, all measured in the same run.
//
//   WindowJob         the window's path after its question: the selected patches (listed before the
//                     clock starts, as the file list holds them) stamped by BackgroundStamp on its own
//                     thread, its progress signals delivered through an event loop as the progress
//                     window gets them, until it reports the end.
//   KorvelStamp       the real korvel-stamp on the folder: it starts, walks the folder, checks each
//                     patch for the stamp and stamps them all.
//   KorvelStampForce  the same with --force, which stamps without the check.
//
// Each run stamps a fresh copy of 10,000 patches of 3 to 8 KiB (ten folders of 1,000), flushed to
// disk before the clock starts; none holds the stamp yet. Before timing, the window's job and
// korvel-stamp are checked to leave the same bytes in every patch. Goals: WindowJob at most 10% slower
// than KorvelStamp; the check adds under 5% (KorvelStamp / KorvelStampForce < 1.05).

#include "BenchSupport.h"
#include "PatchBank.h"

#include "core/files/PatchCollector.h"
#include "core/stamp/MessageTemplate.h"
#include "gui/BackgroundStamp.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRepetitions = 5;
const char *const kWindow = "WindowJob/10000";
const char *const kKorvel = "KorvelStamp/10000";
const char *const kForce = "KorvelStampForce/10000";

std::unique_ptr<PatchBank> g_bank;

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
        args.push_back("--force");
    args.push_back(folder.string());
    runProgram(args);
}

// A run on a fresh copy of the bank, with its patches listed as the window's selection holds them.
template<class Run> void timed(benchmark::State &state, Run run)
{
    timeRuns(
        state,
        [] {
            fs::path copy = g_bank->freshCopy("run");
            return std::pair{copy, collect(copy)};
        },
        [&run](const auto &input) { run(input.first, input.second); });
}

void BM_Window(benchmark::State &state)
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
    const fs::path window = g_bank->freshCopy("check-window");
    const fs::path korvel = g_bank->freshCopy("check-korvel");
    runWindowJob(collect(window));
    runKorvel(korvel, false);
    PatchBank::checkSameFiles(window, korvel, "the window's job and korvel-stamp");
    fs::remove_all(window);
    fs::remove_all(korvel);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runWholeRunProgram(argc, argv,
        {"BenchWindowStamp",
            [] {
                g_bank = PatchBank::generate(10, 1000);
                checkSameResult();
                std::printf("The window's job and korvel-stamp leave the same bytes in every patch.\n");
                std::fflush(stdout);
            },
            {{kWindow, &BM_Window}, {kKorvel, &BM_Korvel}, {kForce, &BM_Force}}, kRepetitions,
            [](const std::vector<double> &medians) {
                const double window = medians[0];
                const double korvel = medians[1];
                const double force = medians[2];
                std::printf(
                    "\nMedians for %d patches: window's job %.0f ms, korvel-stamp %.0f ms, korvel-stamp "
                    "--force %.0f ms\n",
                    g_bank->size(), window * 1000, korvel * 1000, force * 1000);
                printGoal("window's job / korvel-stamp", window, korvel, 1.10, "<=", 3);
                printGoal("korvel-stamp / korvel-stamp --force (the check's cost)", korvel, force, 1.05, "<", 3);
            },
            [] { g_bank.reset(); }});
}
