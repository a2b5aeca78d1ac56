// How the cost of a pass over the configuration file grows with the file, measured against plain
// reads and writes of the same bytes in the same run.
//
// The configuration files are shaped like the one KoRvel keeps: a "Settings" section, then one
// "Notes%d" section per message with "Name", "Count" and one "L%d" key per line of text, the lines
// holding Windows-1252 bytes. One file holds 20,000 keys, the other 2,000.
//
//   Read        a pass that opens the file and reads every key.
//   Write       a pass that opens the file, gives every key a new value in place and commits: the
//               new content goes to a temporary file, is flushed to disk and renamed over the file.
//   Save        a pass as the message library saves: every "Notes%d" section is erased and written
//               anew, key by key, so that every section and key is a new one; then the commit.
//   WriteKeys   the Write pass without its commit: the cost of the writes alone.
//   PlainRead   the baseline of Read: the file read into one string.
//   PlainWrite  the baseline of Write and Save: the same bytes written to a temporary file, flushed
//               and renamed over a copy.
//
// The point is linear cost: a pass over 20,000 keys costs about ten times a pass over 2,000 keys
// and stays within a small factor of the plain read or write. A pass that searched the file for
// every key would cost a hundred times as much at ten times the size. The summary prints the ratios.
// The files are generated in a folder under the system's temporary folder and removed at the end.
// Google Benchmark's own flags work as usual; by default the repetitions are interleaved, so that a
// slow moment of the disk does not fall on one side of a ratio only.

#include "BenchSupport.h"
#include "core/config/IniFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLargeKeys = 20000;
constexpr int kSmallKeys = 2000;
constexpr int kKeysPerMessage = 40; // Name, Count and 38 lines
constexpr int kRepetitions = 15;

// ---- Plain file helpers

// The baseline of a commit: a temporary file beside the target, flushed, renamed over it.
void writeDurably(const std::string &path, const std::string &content)
{
    const std::string temp = path + ".~plain";
    const int fd = openOrFail(temp, O_WRONLY | O_CREAT | O_TRUNC);
    writeAllOrFail(fd, content.data(), content.size());
    if (::fsync(fd) != 0)
        fail("fsync " + temp);
    if (::close(fd) != 0)
        fail("close " + temp);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail("rename " + temp);
}

using Clock = std::chrono::steady_clock;

// ---- The configuration files

struct Key {
    std::string section;
    std::string name;
    std::string value;
};

struct Config {
    int keys = 0;
    std::string path; // the file the passes work on
    std::string copyPath; // the file the plain write replaces
    std::string text; // the file as generated
    std::vector<Key> entries;
    std::vector<std::string> notesSections;
    unsigned serial = 0; // makes every write pass change every value
};

fs::path g_folder;
std::map<int, Config> g_configs;

// A line of notes of the usual length, different for every key.
std::string noteLine(int message, int line)
{
    static const char *const kWords[] = {"Slow", "pad", "with", "a", "filter", "sweep", "on", "the", "mod", "wheel;",
        "velocity", "opens", "\xA9", "J\xF6rg", "M\xFCller", "\x93warm\x94", "envelope", "\x85"};
    std::string text;
    for (int w = 0; text.size() < 48; ++w)
        text += std::string(w ? " " : "") + kWords[(message * 7 + line * 3 + w * 5) % 18];
    return text + " " + std::to_string(message) + "." + std::to_string(line);
}

// The keys of a configuration of `keys` keys in file order, with the values as generated.
std::vector<Key> configKeys(int keys)
{
    std::vector<Key> entries = {
        {"Settings", "PatchRoot", "/home/musician/Nord Modular/Patches/Caf\xE9"},
        {"Settings", "Title", "KoRvel - patch stamper"},
        {"Settings", "ModularExe", "/home/musician/.wine/drive_c/Clavia/Nord Modular.exe"},
        {"Settings", "Left", "120"},
        {"Settings", "Top", "80"},
        {"Settings", "Width", "1024"},
        {"Settings", "Height", "700"},
        {"Settings", "LeftPanel", "169"},
        {"Settings", "MidPanel", "184"},
        {"Settings", "NotesCount", ""},
        {"Settings", "CurrentNotes", "0"},
    };
    int messages = 0;
    for (; static_cast<int>(entries.size()) < keys; ++messages) {
        const std::string section = "Notes" + std::to_string(messages);
        const int lines = std::min(kKeysPerMessage, keys - static_cast<int>(entries.size())) - 2;
        entries.push_back({section, "Name", "Copyright \xA9 message " + std::to_string(messages)});
        entries.push_back({section, "Count", std::to_string(std::max(lines, 0))});
        for (int line = 0; line < lines; ++line)
            entries.push_back({section, "L" + std::to_string(line), noteLine(messages, line)});
    }
    entries.resize(static_cast<std::size_t>(keys));
    entries[9].value = std::to_string(messages);
    return entries;
}

std::string configText(const std::vector<Key> &entries)
{
    std::string text;
    std::string section;
    for (const auto &entry : entries) {
        if (entry.section != section) {
            if (!section.empty())
                text += "\r\n";
            section = entry.section;
            text += "[" + section + "]\r\n";
        }
        text += entry.name + "=" + entry.value + "\r\n";
    }
    return text;
}

// Generates one configuration and checks once that every pass does its whole job, so that the
// figures below stand for correct work.
void prepareConfig(int keys)
{
    Config &config = g_configs[keys];
    config.keys = keys;
    config.path = (g_folder / ("korvel-" + std::to_string(keys) + ".INI")).string();
    config.copyPath = (g_folder / ("plain-" + std::to_string(keys) + ".INI")).string();
    config.entries = configKeys(keys);
    config.text = configText(config.entries);
    for (const auto &entry : config.entries) {
        if (entry.section != "Settings"
            && (config.notesSections.empty() || config.notesSections.back() != entry.section))
            config.notesSections.push_back(entry.section);
    }
    writeDurably(config.path, config.text);
    writeDurably(config.copyPath, config.text);

    {
        const korvel::TIniFile ini(config.path);
        for (const auto &entry : config.entries) {
            if (ini.ReadString(entry.section, entry.name, "<missing>") != entry.value)
                throw std::runtime_error("a read pass did not return the generated values");
        }
    }
    // Saved as the library saves, unchanged: the file must come out byte for byte as it was.
    {
        korvel::TIniFile ini(config.path);
        for (const auto &section : config.notesSections)
            ini.EraseSection(section);
        for (const auto &entry : config.entries)
            ini.WriteString(entry.section, entry.name, entry.value);
        ini.UpdateFile();
    }
    if (readWholeFile(config.path) != config.text)
        throw std::runtime_error("a save pass did not reproduce the file");
    // Every value replaced: a new pass reads the new values.
    {
        korvel::TIniFile ini(config.path);
        for (const auto &entry : config.entries)
            ini.WriteString(entry.section, entry.name, entry.value + " #check");
        ini.UpdateFile();
    }
    {
        const korvel::TIniFile ini(config.path);
        for (const auto &entry : config.entries) {
            if (ini.ReadString(entry.section, entry.name, "<missing>") != entry.value + " #check")
                throw std::runtime_error("a write pass did not store the new values");
        }
    }
    writeDurably(config.path, config.text);
}

void removeConfigs()
{
    if (g_folder.empty())
        return;
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
    g_folder.clear();
}

// New values for every key, made outside the timed part.
std::vector<std::string> newValues(Config &config)
{
    const std::string mark = " #" + std::to_string(++config.serial);
    std::vector<std::string> values;
    values.reserve(config.entries.size());
    for (const auto &entry : config.entries)
        values.push_back(entry.value + mark);
    return values;
}

// ---- Benchmarks

void BM_Read(benchmark::State &state, Config *config)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        const korvel::TIniFile ini(config->path);
        for (const auto &entry : config->entries) {
            std::string value = ini.ReadString(entry.section, entry.name, std::string());
            benchmark::DoNotOptimize(value.data());
        }
        state.SetIterationTime(secondsSince(start));
    }
}

void BM_PlainRead(benchmark::State &state, Config *config)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string text = readWholeFile(config->path);
        benchmark::DoNotOptimize(text.data());
        state.SetIterationTime(secondsSince(start));
    }
}

void BM_Write(benchmark::State &state, Config *config)
{
    for (auto _ : state) {
        const std::vector<std::string> values = newValues(*config);
        const auto start = Clock::now();
        korvel::TIniFile ini(config->path);
        for (std::size_t i = 0; i < values.size(); ++i)
            ini.WriteString(config->entries[i].section, config->entries[i].name, values[i]);
        ini.UpdateFile();
        state.SetIterationTime(secondsSince(start));
    }
}

void BM_WriteKeys(benchmark::State &state, Config *config)
{
    for (auto _ : state) {
        const std::vector<std::string> values = newValues(*config);
        const auto start = Clock::now();
        {
            korvel::TIniFile ini(config->path);
            for (std::size_t i = 0; i < values.size(); ++i)
                ini.WriteString(config->entries[i].section, config->entries[i].name, values[i]);
        } // released without a commit: nothing is written
        state.SetIterationTime(secondsSince(start));
    }
}

void BM_Save(benchmark::State &state, Config *config)
{
    for (auto _ : state) {
        const std::vector<std::string> values = newValues(*config);
        const auto start = Clock::now();
        korvel::TIniFile ini(config->path);
        for (const auto &section : config->notesSections)
            ini.EraseSection(section);
        for (std::size_t i = 0; i < values.size(); ++i)
            ini.WriteString(config->entries[i].section, config->entries[i].name, values[i]);
        ini.UpdateFile();
        state.SetIterationTime(secondsSince(start));
    }
}

void BM_PlainWrite(benchmark::State &state, Config *config)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        writeDurably(config->copyPath, config->text);
        state.SetIterationTime(secondsSince(start));
    }
}

using Function = void (*)(benchmark::State &, Config *);
const std::pair<const char *, Function> kBenchmarks[] = {
    {"Read", &BM_Read},
    {"PlainRead", &BM_PlainRead},
    {"Write", &BM_Write},
    {"WriteKeys", &BM_WriteKeys},
    {"Save", &BM_Save},
    {"PlainWrite", &BM_PlainWrite},
};

std::string benchmarkName(const char *what, int keys)
{
    return std::string(what) + "/" + std::to_string(keys);
}

void registerBenchmarks()
{
    for (const int keys : {kLargeKeys, kSmallKeys}) {
        for (const auto &[what, function] : kBenchmarks) {
            benchmark::RegisterBenchmark(benchmarkName(what, keys).c_str(), function, &g_configs[keys])
                ->Repetitions(kRepetitions)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// ---- Collecting the medians for the summary

void printSummary(const MedianReporter &reporter)
{
    auto median = [&](const char *what, int keys) { return reporter.median(benchmarkName(what, keys)); };
    const Config &large = g_configs.at(kLargeKeys);
    const Config &small = g_configs.at(kSmallKeys);

    std::printf("\nSummary (medians, all measured in this run; files in %s)\n", g_folder.c_str());
    std::printf("  Files: %d keys in %zu bytes, %d keys in %zu bytes\n", large.keys, large.text.size(), small.keys,
        small.text.size());
    std::printf("  %-11s %12s %12s %14s\n", "", "20,000 keys", "2,000 keys", "20k / 2k");
    for (const auto &[what, function] : kBenchmarks) {
        (void)function;
        const double big = median(what, kLargeKeys);
        const double little = median(what, kSmallKeys);
        std::printf("  %-11s %12s %12s %14s\n", what, formatTime(big).c_str(), formatTime(little).c_str(),
            formatRatio(big, little).c_str());
    }

    std::printf("\nAgainst the plain read and write of the same bytes:\n");
    for (const int keys : {kLargeKeys, kSmallKeys}) {
        std::printf("  %5d keys: Read / PlainRead %s, Write / PlainWrite %s, Save / PlainWrite %s\n", keys,
            formatRatio(median("Read", keys), median("PlainRead", keys)).c_str(),
            formatRatio(median("Write", keys), median("PlainWrite", keys)).c_str(),
            formatRatio(median("Save", keys), median("PlainWrite", keys)).c_str());
    }

    // Ten times the keys: linear work costs about ten times as much, work that searches the file for
    // every key about a hundred times. The commit's flush to disk costs the same for both sizes, so
    // the full write passes grow by less than ten.
    std::printf("\nScaling from 2,000 to 20,000 keys (linear: about 10x; a search per key: about 100x):\n");
    for (const char *what : {"Read", "WriteKeys", "Write", "Save"}) {
        const double big = median(what, kLargeKeys);
        const double little = median(what, kSmallKeys);
        const char *verdict = "n/a";
        if (big >= 0 && little > 0)
            verdict = big / little <= 20 ? "linear" : "GROWS FASTER THAN THE FILE";
        std::printf("  %-9s %s (%s)\n", what, formatRatio(big, little).c_str(), verdict);
    }
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarkProgram(
        argc, argv, "BenchIniFile",
        [] {
            const std::string pattern = (fs::temp_directory_path() / "korvel-bench-ini-XXXXXX").string();
            std::vector<char> folder(pattern.begin(), pattern.end());
            folder.push_back('\0');
            if (!::mkdtemp(folder.data()))
                fail("mkdtemp " + pattern);
            g_folder = folder.data();
            std::printf("Generating and checking the configuration files...\n");
            std::fflush(stdout);
            prepareConfig(kLargeKeys);
            prepareConfig(kSmallKeys);
            registerBenchmarks();
        },
        printSummary, removeConfigs);
}
