// What the journal costs, and how fast an undo is, on the bank of 10,000 patches of 3 to 8 KiB (ten
// subfolders of 1,000):
//
//   StampNoJournal  runs `korvel-stamp stamp --no-journal` on a fresh copy of the bank: the baseline.
//   StampJournal    runs `korvel-stamp stamp` on a fresh copy: every patch's record (the bytes its
//                   save replaced, the new content's identity) written and flushed before the first
//                   rename.
//   Undo            runs `korvel-stamp undo` on a fresh copy that the stamp with the journal has just
//                   stamped (untimed): every patch checked against the journal (size, time, hash)
//                   and given back its old bytes and time, crash-safe.
//
// Before timing, a stamped and undone copy must equal the bank byte for byte. Goals: StampJournal at
// most 1.1 times StampNoJournal, Undo at most 1.0 times StampJournal. The journal's size per patch is
// printed too.

#include "BenchSupport.h"
#include "PatchBank.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10;
constexpr int kPatchesPerFolder = 1000;
constexpr int kRepetitions = 5;
const char *const kPlain = "StampNoJournal/10000";
const char *const kJournaled = "StampJournal/10000";
const char *const kUndo = "Undo/10000";

std::unique_ptr<PatchBank> g_bank;
double g_bytesPerPatch = 0; // the journal's size for each patch stamped

void stamp(const fs::path &folder, bool journal)
{
    std::vector<std::string> args{KORVEL_STAMP_BIN, "stamp", "--config", g_bank->config().string()};
    if (!journal)
        args.push_back("--no-journal");
    args.push_back(folder.string());
    runProgram(std::move(args));
}

void undo()
{
    runProgram({KORVEL_STAMP_BIN, "undo"});
}

// The journal korvel-stamp keeps beside the configuration file of its build folder.
fs::path newestJournal()
{
    const fs::path folder = fs::path(KORVEL_STAMP_BIN).parent_path() / "korvel-journal";
    fs::path newest;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".journal" && entry.path().filename() > newest.filename())
            newest = entry.path();
    }
    if (newest.empty())
        throw std::runtime_error("korvel-stamp kept no journal in " + folder.string());
    return newest;
}

// A stamp and its undo give the bank back, byte for byte.
double checkUndo()
{
    const fs::path copy = g_bank->freshCopy("check");
    stamp(copy, true);
    const double bytesPerPatch = double(fs::file_size(newestJournal())) / (kFolders * kPatchesPerFolder);
    undo();
    PatchBank::checkSameFiles(copy, g_bank->master(), "the bank stamped and undone, and the bank");
    fs::remove_all(copy);
    return bytesPerPatch;
}

void BM_Plain(benchmark::State &state)
{
    timeRuns(
        state, [] { return g_bank->freshCopy("run"); }, [](const fs::path &copy) { stamp(copy, false); });
}

void BM_Journaled(benchmark::State &state)
{
    timeRuns(
        state, [] { return g_bank->freshCopy("run"); }, [](const fs::path &copy) { stamp(copy, true); });
}

void BM_Undo(benchmark::State &state)
{
    timeRuns(
        state,
        [] {
            fs::path copy = g_bank->freshCopy("run");
            stamp(copy, true);
            return copy;
        },
        [](const fs::path &) { undo(); });
}

} // namespace

int main(int argc, char **argv)
{
    return runWholeRunProgram(argc, argv,
        {"BenchJournal",
            [] {
                g_bank = PatchBank::generate(kFolders, kPatchesPerFolder);
                g_bytesPerPatch = checkUndo();
                std::printf(
                    "A stamp and its undo give back every patch byte for byte; the journal holds %.0f "
                    "bytes a patch.\n",
                    g_bytesPerPatch);
                std::fflush(stdout);
            },
            {{kPlain, &BM_Plain}, {kJournaled, &BM_Journaled}, {kUndo, &BM_Undo}}, kRepetitions,
            [](const std::vector<double> &medians) {
                const double plain = medians[0];
                const double journaled = medians[1];
                const double undone = medians[2];
                std::printf(
                    "\nMedians for %d patches: stamp without a journal %.0f ms, with it %.0f ms; undo %.0f ms\n",
                    kFolders * kPatchesPerFolder, plain * 1000, journaled * 1000, undone * 1000);
                printGoal("stamp with journal / without", journaled, plain, 1.10);
                printGoal("undo / stamp with journal", undone, journaled, 1.00);
                std::printf("journal: %.0f bytes a patch\n", g_bytesPerPatch);
            },
            [] { g_bank.reset(); }});
}
