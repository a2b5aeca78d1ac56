// How fast `korvel-stamp stamp` stamps a folder of patches, measured against a plain `sed -i` doing
// the same edit to the same files in the same run.
//
//   KorvelStamp  runs the real korvel-stamp on a folder of 10,000 patches of 3 to 8 KiB (ten
//                subfolders of 1,000): it walks the folder, appends a two-line message to each
//                patch's Notes and saves every patch crash-safe (all new contents on disk before any
//                patch is replaced).
//   KorvelStampAgain  runs the same command on a folder where every patch already holds the stamp:
//                it reads every patch, finds the message there and writes nothing.
//   SedInsert    runs /bin/sed -i on fresh copies of the same patches, inserting the same two lines
//                before each "[/Notes]", the file names handed over in argument lists of at most
//                2,000 names, one sed after the other, as xargs would. sed makes nothing durable.
//
// Every repetition works on fresh copies of the same generated set (or of the stamped set), flushed
// to disk before the clock starts, so neither side pays for the other's or the copy's dirty pages.
// Before timing, both outputs are compared byte for byte on every patch, and a second korvel-stamp
// run must leave every stamped patch as it is. Goals: KorvelStamp no slower than SedInsert (ratio
// <= 1), and KorvelStampAgain several times faster than SedInsert (ratio <= 1/3).

#include "BenchSupport.h"
#include "PatchBank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10;
constexpr int kPatchesPerFolder = 1000;
constexpr int kRepetitions = 5;
const char *const kKorvel = "KorvelStamp/10000";
const char *const kKorvelAgain = "KorvelStampAgain/10000";
constexpr double kAgainGoal = 1.0 / 3;
const char *const kSedName = "SedInsert/10000";

std::unique_ptr<PatchBank> g_bank;
fs::path g_stamped; // the generated set, every patch stamped once

void runKorvel(const fs::path &folder)
{
    runProgram({KORVEL_STAMP_BIN, "stamp", "--config", g_bank->config().string(), folder.string()});
}

// Both tools must leave the same bytes in every patch, or the race means nothing.
void checkSameResult()
{
    const fs::path a = g_bank->freshCopy("check-korvel");
    const fs::path b = g_bank->freshCopy("check-sed");
    runKorvel(a);
    PatchBank::insertWithSed(PatchBank::patchesIn(b));
    if (PatchBank::patchesIn(a).size() != std::size_t(kFolders) * kPatchesPerFolder)
        throw std::runtime_error("korvel-stamp left another set of files");
    PatchBank::checkSameFiles(a, b, "korvel-stamp and sed");
    // A second run finds the stamp in every patch and changes none.
    runKorvel(a);
    PatchBank::checkSameFiles(a, b, "korvel-stamp run twice and sed once");
    fs::remove_all(b);
    g_stamped = g_bank->path("stamped");
    fs::rename(a, g_stamped);
}

// A run on a fresh copy of the bank (or of the stamped set), with its patches listed as `find` would
// hand them to xargs.
template<class Run> void timed(benchmark::State &state, const fs::path &from, Run run)
{
    timeRuns(
        state,
        [&from] {
            fs::path copy = g_bank->freshCopy("run", from);
            return std::pair{copy, PatchBank::patchesIn(copy)};
        },
        [&run](const auto &input) { run(input.first, input.second); });
}

void BM_Korvel(benchmark::State &state)
{
    timed(state, g_bank->master(), [](const fs::path &copy, const auto &) { runKorvel(copy); });
}

void BM_KorvelAgain(benchmark::State &state)
{
    timed(state, g_stamped, [](const fs::path &copy, const auto &) { runKorvel(copy); });
}

void BM_Sed(benchmark::State &state)
{
    timed(state, g_bank->master(), [](const fs::path &, const auto &patches) { PatchBank::insertWithSed(patches); });
}

} // namespace

int main(int argc, char **argv)
{
    return runWholeRunProgram(argc, argv,
        {"BenchStamp",
            [] {
                g_bank = PatchBank::generate(kFolders, kPatchesPerFolder);
                checkSameResult();
                std::printf("korvel-stamp and sed -i leave the same bytes in every patch.\n");
                std::fflush(stdout);
            },
            {{kKorvel, &BM_Korvel}, {kKorvelAgain, &BM_KorvelAgain}, {kSedName, &BM_Sed}}, kRepetitions,
            [](const std::vector<double> &medians) {
                const double korvel = medians[0];
                const double again = medians[1];
                const double sed = medians[2];
                std::printf(
                    "\nMedians for %d patches: korvel-stamp %.0f ms on a fresh folder, %.0f ms on a folder "
                    "already stamped; sed -i %.0f ms\n",
                    kFolders * kPatchesPerFolder, korvel * 1000, again * 1000, sed * 1000);
                printGoal("korvel-stamp fresh / sed -i", korvel, sed, 1.00);
                std::printf("korvel-stamp already stamped / sed -i = %.2f (goal: <= %.2f, %.1f times faster) %s\n",
                    again / sed, kAgainGoal, sed / again, again <= kAgainGoal * sed ? "met" : "NOT met");
            },
            [] { g_bank.reset(); }});
}
