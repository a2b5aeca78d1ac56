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
//                kSedBatch names, one sed after the other, as xargs would. sed makes nothing durable.
//
// Every repetition works on fresh copies of the same generated set (or of the stamped set), flushed
// to disk before the clock starts, so neither side pays for the other's or the copy's dirty pages.
// Before timing, both outputs are compared byte for byte on every patch, and a second korvel-stamp
// run must leave every stamped patch as it is. Goals: KorvelStamp no slower than SedInsert (ratio
// <= 1), and KorvelStampAgain several times faster than SedInsert (ratio <= 1/3).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10;
constexpr int kPatchesPerFolder = 1000;
constexpr std::size_t kSedBatch = 2000;
constexpr int kRepetitions = 5;
const char *const kSed = "/bin/sed";
const char *const kKorvel = "KorvelStamp/10000";
const char *const kKorvelAgain = "KorvelStampAgain/10000";
constexpr double kAgainGoal = 1.0 / 3;
const char *const kSedName = "SedInsert/10000";

// The message stamped: a copyright sign as the byte 0xA9, as the library stores it.
const std::string kLine1 = "\xA9 2026 KoRvel bench";
const std::string kLine2 = "All rights reserved";

fs::path g_root;
fs::path g_master;
fs::path g_stamped; // the generated set, every patch stamped once
fs::path g_config;
std::map<std::string, std::vector<double>> g_seconds;

[[noreturn]] void fail(const std::string &what, int err = errno)
{
    throw std::system_error(err, std::generic_category(), what);
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write " + path.string(), EIO);
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A patch as the synthesizer's editor writes them: a header, a few notes, then dump sections of
// blank-separated small numbers until the size is reached.
std::string makePatch(std::mt19937 &random, std::size_t size)
{
    std::uniform_int_distribution<int> number(0, 127);
    std::string text;
    auto line = [&](const std::string &l) { text += l + "\r\n"; };
    auto numbers = [&](int count) {
        std::string l;
        for (int i = 0; i < count; ++i)
            l += (i ? " " : "") + std::to_string(number(random));
        line(l);
    };
    line("[Header]");
    line("Version=Nord Modular patch 3.0");
    numbers(23);
    line("[/Header]");
    line("[Notes]");
    line("Pad for the slow part");
    line("Knob 1: filter");
    line("[/Notes]");
    const char *sections[] = {"ModuleDump", "CurrentNoteDump", "CableDump", "ParameterDump", "KnobMapDump"};
    for (int s = 0; text.size() < size; ++s) {
        const std::string name = sections[s % 5];
        line("[" + name + "]");
        line(std::to_string(s % 2));
        for (int i = 0; i < 12 && text.size() < size; ++i)
            numbers(8 + i % 7);
        line("[/" + name + "]");
    }
    return text;
}

void generate()
{
    g_root = fs::temp_directory_path() / ("korvel-bench-stamp-" + std::to_string(::getpid()));
    g_master = g_root / "master";
    std::mt19937 random(20260);
    std::uniform_int_distribution<std::size_t> size(3 * 1024, 8 * 1024);
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = g_master / ("Bank" + std::to_string(f));
        fs::create_directories(folder);
        for (int p = 0; p < kPatchesPerFolder; ++p)
            writeFile(
                folder / ("Patch" + std::to_string(p) + (p % 3 ? ".pch" : ".PCH")), makePatch(random, size(random)));
    }
    g_config = g_root / "korvel.INI";
    writeFile(g_config,
        "[Settings]\r\nNotesCount=1\r\nCurrentNotes=0\r\n[Notes0]\r\nName=Bench\r\nCount=2\r\nL0=" + kLine1
            + "\r\nL1=" + kLine2 + "\r\n");
}

// A fresh copy of the generated set (or of another), on disk before it is used.
fs::path freshCopy(const std::string &name, const fs::path &from = g_master)
{
    const fs::path copy = g_root / name;
    fs::remove_all(copy);
    fs::copy(from, copy, fs::copy_options::recursive);
    ::sync();
    return copy;
}

std::vector<std::string> patchesIn(const fs::path &folder)
{
    std::vector<std::string> patches;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            patches.push_back(entry.path().string());
    std::sort(patches.begin(), patches.end());
    return patches;
}

void runProgram(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        fail("cannot run " + args[0], err);
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        fail("waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed with status " + std::to_string(status));
}

void runKorvel(const fs::path &folder)
{
    runProgram({KORVEL_STAMP_BIN, "stamp", "--config", g_config.string(), folder.string()});
}

void runSed(const std::vector<std::string> &patches)
{
    const std::string script = "/^\\[\\/Notes\\]/i\\\n" + kLine1 + "\r\\\n" + kLine2 + "\r";
    for (std::size_t start = 0; start < patches.size(); start += kSedBatch) {
        std::vector<std::string> args{kSed, "-i", script};
        const std::size_t end = std::min(patches.size(), start + kSedBatch);
        args.insert(args.end(), patches.begin() + static_cast<long>(start), patches.begin() + static_cast<long>(end));
        runProgram(std::move(args));
    }
}

// Both tools must leave the same bytes in every patch, or the race means nothing.
void checkSameResult()
{
    const fs::path a = freshCopy("check-korvel");
    const fs::path b = freshCopy("check-sed");
    runKorvel(a);
    runSed(patchesIn(b));
    const auto left = patchesIn(a);
    const auto right = patchesIn(b);
    if (left.size() != right.size() || left.size() != std::size_t(kFolders) * kPatchesPerFolder)
        throw std::runtime_error("the two runs left different sets of files");
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (readFile(left[i]) != readFile(right[i]))
            throw std::runtime_error("korvel-stamp and sed disagree on " + left[i]);
    }
    // A second run finds the stamp in every patch and changes none.
    runKorvel(a);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (readFile(left[i]) != readFile(right[i]))
            throw std::runtime_error("korvel-stamp stamped " + left[i] + " a second time");
    }
    fs::remove_all(b);
    g_stamped = g_root / "stamped";
    fs::rename(a, g_stamped);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_Korvel(benchmark::State &state)
{
    for (auto _ : state) {
        const fs::path copy = freshCopy("korvel");
        const auto start = std::chrono::steady_clock::now();
        runKorvel(copy);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        g_seconds[kKorvel].push_back(elapsed);
    }
}

void BM_KorvelAgain(benchmark::State &state)
{
    for (auto _ : state) {
        const fs::path copy = freshCopy("korvel-again", g_stamped);
        const auto start = std::chrono::steady_clock::now();
        runKorvel(copy);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        g_seconds[kKorvelAgain].push_back(elapsed);
    }
}

void BM_Sed(benchmark::State &state)
{
    for (auto _ : state) {
        const fs::path copy = freshCopy("sed");
        const auto patches = patchesIn(copy); // as `find` would hand them to xargs, not timed
        const auto start = std::chrono::steady_clock::now();
        runSed(patches);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        g_seconds[kSedName].push_back(elapsed);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    int status = 0;
    try {
        std::printf("Generating %d patches...\n", kFolders * kPatchesPerFolder);
        std::fflush(stdout);
        generate();
        checkSameResult();
        std::printf("korvel-stamp and sed -i leave the same bytes in every patch.\n");
        std::fflush(stdout);
        for (const auto &[name, function] :
            {std::pair{kKorvel, &BM_Korvel}, std::pair{kKorvelAgain, &BM_KorvelAgain}, std::pair{kSedName, &BM_Sed}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RunSpecifiedBenchmarks();
        const double korvel = median(g_seconds[kKorvel]);
        const double again = median(g_seconds[kKorvelAgain]);
        const double sed = median(g_seconds[kSedName]);
        if (korvel > 0 && again > 0 && sed > 0) {
            std::printf(
                "\nMedians for %d patches: korvel-stamp %.0f ms on a fresh folder, %.0f ms on a folder "
                "already stamped; sed -i %.0f ms\n",
                kFolders * kPatchesPerFolder, korvel * 1000, again * 1000, sed * 1000);
            std::printf("korvel-stamp fresh / sed -i = %.2f (goal: <= 1.00) %s\n", korvel / sed,
                korvel <= sed ? "met" : "NOT met");
            std::printf("korvel-stamp already stamped / sed -i = %.2f (goal: <= %.2f, %.1f times faster) %s\n",
                again / sed, kAgainGoal, sed / again, again <= kAgainGoal * sed ? "met" : "NOT met");
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BenchStamp: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    if (!g_root.empty())
        fs::remove_all(g_root, ignored);
    benchmark::Shutdown();
    return status;
}
