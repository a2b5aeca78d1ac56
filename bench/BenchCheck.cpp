// How fast korvel-stamp recognises and stamps a message with fields, measured against the plain
// tools doing the nearest job in the same run.
//
//   KorvelCheck   runs `korvel-stamp check` with the message "© {year} KoRvel bench" on a folder of
//                 10,000 patches of 3 to 8 KiB, all stamped but ten: it walks the folder, reads each
//                 patch's Notes, matches the message with any year there, and lists the ten.
//   GrepL         runs `grep -L -F -r` for the same literal line (as stamped) on the same folder.
//                 Both read the same tree, left in the page cache (warm) by the runs before.
//   KorvelStampFields  runs `korvel-stamp stamp` with the message "© {year} KoRvel bench {patch}"
//                 and a second line on fresh copies of the bank: each patch gets its own name and the
//                 year, crash-safe (all new contents on disk before any patch is replaced).
//   SedInsert     runs /bin/sed -i on fresh copies, inserting two fixed lines before each "[/Notes]"
//                 (BenchStamp's baseline: sed cannot put each patch's name in one script).
//
// Before timing, check and grep must name the same ten patches, and the stamped patches must hold
// their own names. Goals: KorvelCheck at most 1.5 times GrepL's time; KorvelStampFields no slower
// than SedInsert.

#include "BenchSupport.h"
#include "PatchBank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10;
constexpr int kPatchesPerFolder = 1000;
constexpr int kRepetitions = 5;
constexpr int kLacking = 10;
constexpr double kCheckGoal = 1.5;
const char *const kGrep = "/bin/grep";
const char *const kCheck = "KorvelCheck/10000";
const char *const kGrepName = "GrepL/10000";
const char *const kStampFields = "KorvelStampFields/10000";
const char *const kSedName = "SedInsert/10000";
const char *const kDate = "2026-06-01";

std::unique_ptr<PatchBank> g_bank;
fs::path g_checked; // the bank stamped, but for kLacking patches
fs::path g_fieldsConfig; // the library whose message holds {year} and {patch}
fs::path g_yearConfig; // the library whose message holds {year}

fs::path library(const std::string &name, const std::string &line1)
{
    const fs::path path = g_bank->path(name);
    writeWholeFile(path,
        "[Settings]\r\nNotesCount=1\r\nCurrentNotes=0\r\n[Notes0]\r\nName=Bench\r\nCount=2\r\nL0=" + line1
            + "\r\nL1=" + PatchBank::kLine2 + "\r\n");
    return path;
}

// The lines a program printed, sorted.
std::vector<std::string> sortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string runCheck(std::string *out = nullptr)
{
    const int status = runProgramStatus(
        {KORVEL_STAMP_BIN, "check", "--config", g_yearConfig.string(), "--date", kDate, g_checked.string()}, out);
    if (status != 1)
        throw std::runtime_error("korvel-stamp check ended with " + std::to_string(status));
    return out ? *out : std::string();
}

std::string runGrep(std::string *out = nullptr)
{
    const int status = runProgramStatus({kGrep, "-L", "-F", "-r", PatchBank::kLine1, g_checked.string()}, out);
    if (status != 0)
        throw std::runtime_error("grep -L ended with " + std::to_string(status));
    return out ? *out : std::string();
}

void runStampFields(const fs::path &folder)
{
    runProgram({KORVEL_STAMP_BIN, "stamp", "--config", g_fieldsConfig.string(), "--date", kDate, folder.string()});
}

// The bank stamped by sed, and then kLacking patches taken back to their unstamped bytes; check and
// grep must name those same patches.
void prepareCheckedFolder()
{
    g_checked = g_bank->freshCopy("checked");
    const auto patches = PatchBank::patchesIn(g_checked);
    PatchBank::insertWithSed(patches);
    std::vector<std::string> lacking;
    for (int i = 0; i < kLacking; ++i) {
        const std::string &patch = patches[static_cast<std::size_t>(i) * patches.size() / kLacking];
        const fs::path original = g_bank->master() / fs::relative(patch, g_checked);
        writeWholeFile(patch, readWholeFile(original));
        lacking.push_back(patch);
    }
    std::sort(lacking.begin(), lacking.end());
    std::string checkOut;
    std::string grepOut;
    runCheck(&checkOut);
    runGrep(&grepOut);
    if (sortedLines(checkOut) != lacking || sortedLines(grepOut) != lacking)
        throw std::runtime_error("korvel-stamp check and grep -L do not name the same patches");
}

// Each patch stamped with the fields holds its own name.
void checkFieldsStamp()
{
    const fs::path copy = g_bank->freshCopy("check-fields");
    runStampFields(copy);
    for (const auto &patch : PatchBank::patchesIn(copy)) {
        const std::string line = "\xA9 2026 KoRvel bench " + fs::path(patch).stem().string() + "\r\n";
        if (readWholeFile(patch).find(line) == std::string::npos)
            throw std::runtime_error(patch + " does not hold its own stamp");
    }
    fs::remove_all(copy);
}

void BM_Check(benchmark::State &state)
{
    timeRuns(
        state, [] { return 0; }, [](int) { runCheck(); });
}

void BM_Grep(benchmark::State &state)
{
    timeRuns(
        state, [] { return 0; }, [](int) { runGrep(); });
}

template<class Run> void onFreshCopy(benchmark::State &state, Run run)
{
    timeRuns(
        state,
        [] {
            fs::path copy = g_bank->freshCopy("run");
            return std::pair{copy, PatchBank::patchesIn(copy)};
        },
        [&run](const auto &input) { run(input.first, input.second); });
}

void BM_StampFields(benchmark::State &state)
{
    onFreshCopy(state, [](const fs::path &copy, const auto &) { runStampFields(copy); });
}

void BM_Sed(benchmark::State &state)
{
    onFreshCopy(state, [](const fs::path &, const auto &patches) { PatchBank::insertWithSed(patches); });
}

} // namespace

int main(int argc, char **argv)
{
    // grep compares bytes, as korvel-stamp does; the copyright sign is the byte 0xA9.
    ::setenv("LC_ALL", "C", 1);
    return runWholeRunProgram(argc, argv,
        {"BenchCheck",
            [] {
                g_bank = PatchBank::generate(kFolders, kPatchesPerFolder);
                g_yearConfig = library("year.INI", "\xA9 {year} KoRvel bench");
                g_fieldsConfig = library("fields.INI", "\xA9 {year} KoRvel bench {patch}");
                prepareCheckedFolder();
                checkFieldsStamp();
                std::printf("check and grep -L name the same patches; each stamped patch holds its own name.\n");
                std::fflush(stdout);
            },
            {{kCheck, &BM_Check}, {kGrepName, &BM_Grep}, {kStampFields, &BM_StampFields}, {kSedName, &BM_Sed}},
            kRepetitions,
            [](const std::vector<double> &medians) {
                const double check = medians[0];
                const double grep = medians[1];
                const double stamp = medians[2];
                const double sed = medians[3];
                std::printf(
                    "\nMedians for %d patches: korvel-stamp check %.0f ms, grep -L -F -r %.0f ms; "
                    "korvel-stamp stamp with {year} and {patch} %.0f ms, sed -i %.0f ms\n",
                    kFolders * kPatchesPerFolder, check * 1000, grep * 1000, stamp * 1000, sed * 1000);
                printGoal("korvel-stamp check / grep -L", check, grep, kCheckGoal);
                printGoal("korvel-stamp stamp with fields / sed -i", stamp, sed, 1.0);
            },
            [] { g_bank.reset(); }});
}
