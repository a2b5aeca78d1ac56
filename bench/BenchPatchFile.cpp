// How fast a patch's section is written and read, measured against a plain copy of the same file in
// the same run.
//
//   WriteSection  replaces the Notes section of a 64 MiB patch, once with the Notes near the top and
//                 once with the Notes at the end: the patch is read, its new content written to a
//                 temporary file (the bytes around the section copied as whole ranges), flushed to
//                 disk and renamed over the patch. The baseline is a durable copy of the same file:
//                 copied to a new file, flushed to disk with fsync and renamed over the copy before,
//                 done both through 1 MiB buffers and in the kernel (copy_file_range); the faster of
//                 the two counts. std::filesystem::copy_file (no fsync) is shown for information only.
//                 Goal: WriteSection within 1.2 times the durable copy, for both patches.
//   ReadSection   reads a small Notes section near the top of a 1 MiB and of a 64 MiB patch. Reading
//                 stops at the section's end marker, so the size of the rest must not matter.
//
// The patches are generated in a folder under the system's temporary folder and removed at the end.
// Google Benchmark's own flags work as usual (--benchmark_filter, --benchmark_format, ...); by default
// the repetitions of the benchmarks are interleaved so that a slow moment of the disk does not fall on
// one side of a ratio only.

#include "BenchSupport.h"
#include "core/patch/PatchFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kBigPatchSize = 64 * kMiB;
constexpr std::size_t kSmallPatchSize = 1 * kMiB;
constexpr std::size_t kCopyBufferSize = 1 * kMiB; // the buffer size of the core's reader and writer
constexpr int kFileRepetitions = 11;
constexpr int kReadRepetitions = 7;

constexpr double kWriteGoal = 1.2;

const char *const kWriteSection = "WriteSection/64MiB";
const char *const kWriteSectionAtEnd = "WriteSection/64MiB-NotesAtEnd";
const char *const kCopyFsync = "CopyFsync/64MiB";
const char *const kKernelCopyFsync = "KernelCopyFsync/64MiB";
const char *const kCopyFile = "StdCopyFile/64MiB";
const char *const kReadSmall = "ReadSection/1MiB";
const char *const kReadBig = "ReadSection/64MiB";

// ---- Patch generation

// Lines of blank-separated small numbers, as the dump sections of a patch hold them.
class PatchGenerator {
public:
    explicit PatchGenerator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // The text of a patch of at least `size` bytes: a header, a small Notes section, then dump
    // sections until the size is reached. `notesBegin`/`notesEnd` receive the byte range of the Notes
    // section, markers included.
    std::string patch(std::size_t size, std::size_t &notesBegin, std::size_t &notesEnd)
    {
        std::string text;
        text.reserve(size + 64 * 1024);
        line(text, "[Header]");
        line(text, "Version=Nord Modular patch 3.0");
        numbers(text, 23, 0, 127);
        line(text, "[/Header]");
        notesBegin = text.size();
        line(text, "[Notes]");
        line(text, "Slow pad with a filter sweep on the mod wheel.");
        line(text, "Velocity opens the envelope; aftertouch adds vibrato.");
        line(text, "Made for the evening set.");
        line(text, "[/Notes]");
        notesEnd = text.size();
        while (text.size() < size)
            dumpBlock(text);
        return text;
    }

private:
    static void line(std::string &text, const char *content)
    {
        text += content;
        text += "\r\n";
    }

    int below(int limit) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(limit)); }

    void number(std::string &text, int value)
    {
        char digits[12];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        text.append(digits, result.ptr);
    }

    void numbers(std::string &text, int count, int low, int high)
    {
        for (int i = 0; i < count; ++i) {
            if (i)
                text += ' ';
            number(text, low + below(high - low + 1));
        }
        text += "\r\n";
    }

    // One round of the dump sections of a patch, for the poly and the common area in turn.
    void dumpBlock(std::string &text)
    {
        for (int area = 1; area >= 0; --area) {
            const int modules = 8 + below(40);
            line(text, "[ModuleDump]");
            number(text, area);
            text += "\r\n";
            for (int m = 1; m <= modules; ++m) {
                number(text, m);
                text += ' ';
                numbers(text, 3, 0, 120); // type, column, row
            }
            line(text, "[/ModuleDump]");

            line(text, "[CableDump]");
            number(text, area);
            text += "\r\n";
            for (int c = 0, cables = modules + below(modules); c < cables; ++c)
                numbers(text, 6, 0, modules); // colour, destination, input, source, output, kind
            line(text, "[/CableDump]");

            line(text, "[ParameterDump]");
            number(text, area);
            text += "\r\n";
            for (int m = 1; m <= modules; ++m) {
                number(text, m);
                text += ' ';
                number(text, below(120));
                text += ' ';
                const int count = 1 + below(12);
                number(text, count);
                text += ' ';
                numbers(text, count, 0, 127);
            }
            line(text, "[/ParameterDump]");
        }
        line(text, "[CurrentNoteDump]");
        numbers(text, 6, 0, 127);
        line(text, "[/CurrentNoteDump]");
    }

    std::mt19937 m_random;
};

// ---- Plain file helpers

void writeFileDurably(const std::string &path, const std::string &content)
{
    const int fd = openOrFail(path, O_WRONLY | O_CREAT | O_TRUNC);
    writeAllOrFail(fd, content.data(), content.size());
    if (::fsync(fd) != 0)
        fail("fsync " + path);
    ::close(fd);
}

// The baseline: the same file copied to a new file, made durable and renamed over `to`, as a save
// does; the bytes go through the 1 MiB `buffer`, or through the kernel (copy_file_range) without one.
void durableCopy(const std::string &from, const std::string &to, std::vector<char> *buffer)
{
    const std::string temp = to + ".new";
    const int in = openOrFail(from, O_RDONLY);
    const int out = openOrFail(temp, O_WRONLY | O_CREAT | O_EXCL);
    for (;;) {
        const ssize_t n = buffer ? ::read(in, buffer->data(), buffer->size())
                                 : ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail((buffer ? "read " : "copy_file_range ") + from);
        }
        if (n == 0)
            break;
        if (buffer)
            writeAllOrFail(out, buffer->data(), static_cast<std::size_t>(n));
    }
    if (::fsync(out) != 0)
        fail("fsync " + temp);
    ::close(in);
    if (::close(out) != 0)
        fail("close " + temp);
    if (::rename(temp.c_str(), to.c_str()) != 0)
        fail("rename " + temp);
}

void removeIfThere(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail("unlink " + path);
}

using Clock = std::chrono::steady_clock;

// ---- The benchmark folder

struct BenchFiles {
    fs::path folder;
    std::string bigPatch;
    std::string bigPatchAtEnd; // the same patch with its Notes moved to the end
    std::string smallPatch;
    std::string copyTarget;
    std::size_t bigSize = 0;
    std::size_t smallSize = 0;
    std::size_t bigLines = 0;
};

BenchFiles g_files;

// Notes of the same length every time, with a different text on every write.
korvel::LineList stampNotes(unsigned serial)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Stamped by the benchmark, write %08u", serial);
    return {"Slow pad with a filter sweep on the mod wheel.", stamp, "",
        "Velocity opens the envelope; aftertouch adds vibrato."};
}

std::string notesSection(const korvel::LineList &notes)
{
    std::string text = "[Notes]\r\n";
    for (const auto &line : notes)
        text += (line.empty() ? std::string(".") : line) + "\r\n";
    return text + "[/Notes]\r\n";
}

// Generates both patches and checks once that the writer and the reader do the whole job, so that
// the figures below stand for correct work.
void preparePatches()
{
    char pattern[] = "korvel-bench-XXXXXX";
    const std::string folderPattern = (fs::temp_directory_path() / pattern).string();
    std::vector<char> folderName(folderPattern.begin(), folderPattern.end());
    folderName.push_back('\0');
    if (!::mkdtemp(folderName.data()))
        fail("mkdtemp " + folderPattern);
    g_files.folder = folderName.data();
    g_files.bigPatch = (g_files.folder / "Big patch.pch").string();
    g_files.bigPatchAtEnd = (g_files.folder / "Big patch, notes at the end.pch").string();
    g_files.smallPatch = (g_files.folder / "Small patch.pch").string();
    g_files.copyTarget = (g_files.folder / "Copy of big patch.pch").string();

    std::size_t notesBegin = 0, notesEnd = 0;
    PatchGenerator generator(20240611);
    const std::string big = generator.patch(kBigPatchSize, notesBegin, notesEnd);
    writeFileDurably(g_files.bigPatch, big);
    g_files.bigSize = big.size();
    g_files.bigLines = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\r'));

    // The small patch is the head of the same text, cut after a whole line.
    std::size_t cut = big.find("\r\n[ModuleDump]\r\n", kSmallPatchSize);
    if (cut == std::string::npos)
        cut = big.size();
    else
        cut += 2;
    writeFileDurably(g_files.smallPatch, big.substr(0, cut));
    g_files.smallSize = cut;

    const korvel::LineList notes = stampNotes(0);
    korvel::TPatchFile(g_files.bigPatch).WriteSection("Notes", &notes);
    const std::string expected = big.substr(0, notesBegin) + notesSection(notes) + big.substr(notesEnd);
    if (readWholeFile(g_files.bigPatch) != expected)
        throw std::runtime_error("WriteSection did not produce the expected patch");

    korvel::LineList back;
    korvel::TPatchFile(g_files.bigPatch).ReadSection("Notes", &back);
    korvel::LineList stored = notes;
    std::replace(stored.begin(), stored.end(), std::string(), std::string("."));
    if (back != stored)
        throw std::runtime_error("ReadSection did not return the Notes just written");
    korvel::TPatchFile(g_files.smallPatch).ReadSection("Notes", &back);
    if (back.size() != 3)
        throw std::runtime_error("ReadSection did not return the Notes of the small patch");

    const std::string atEnd =
        big.substr(0, notesBegin) + big.substr(notesEnd) + big.substr(notesBegin, notesEnd - notesBegin);
    writeFileDurably(g_files.bigPatchAtEnd, atEnd);
    korvel::TPatchFile(g_files.bigPatchAtEnd).WriteSection("Notes", &notes);
    if (readWholeFile(g_files.bigPatchAtEnd)
        != atEnd.substr(0, atEnd.size() - (notesEnd - notesBegin)) + notesSection(notes))
        throw std::runtime_error("WriteSection did not produce the expected patch with the Notes at the end");
}

void removePatches()
{
    if (g_files.folder.empty())
        return;
    std::error_code ignored;
    fs::remove_all(g_files.folder, ignored);
    g_files.folder.clear();
}

// ---- Benchmarks

// Each file-heavy run starts with nothing left for the disk to do, and times itself.
void settleDisk()
{
    ::sync();
}

void BM_WriteSection(benchmark::State &state, const std::string *patch)
{
    unsigned serial = 1;
    for (auto _ : state) {
        const korvel::LineList notes = stampNotes(serial++);
        settleDisk();
        const auto start = Clock::now();
        korvel::TPatchFile(*patch).WriteSection("Notes", &notes);
        state.SetIterationTime(secondsSince(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_files.bigSize));
}

// The copies are renamed over a copy made before, as a save is renamed over its patch.
void BM_CopyFsync(benchmark::State &state)
{
    std::vector<char> buffer(kCopyBufferSize);
    durableCopy(g_files.bigPatch, g_files.copyTarget, &buffer);
    for (auto _ : state) {
        settleDisk();
        const auto start = Clock::now();
        durableCopy(g_files.bigPatch, g_files.copyTarget, &buffer);
        state.SetIterationTime(secondsSince(start));
    }
    removeIfThere(g_files.copyTarget);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_files.bigSize));
}

void BM_KernelCopyFsync(benchmark::State &state)
{
    durableCopy(g_files.bigPatch, g_files.copyTarget, nullptr);
    for (auto _ : state) {
        settleDisk();
        const auto start = Clock::now();
        durableCopy(g_files.bigPatch, g_files.copyTarget, nullptr);
        state.SetIterationTime(secondsSince(start));
    }
    removeIfThere(g_files.copyTarget);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_files.bigSize));
}

void BM_StdCopyFile(benchmark::State &state)
{
    for (auto _ : state) {
        removeIfThere(g_files.copyTarget);
        settleDisk();
        const auto start = Clock::now();
        fs::copy_file(g_files.bigPatch, g_files.copyTarget, fs::copy_options::overwrite_existing);
        state.SetIterationTime(secondsSince(start));
        // Written back outside the timing, so that the next run does not pay for it.
        state.PauseTiming();
        settleDisk();
        state.ResumeTiming();
    }
    removeIfThere(g_files.copyTarget);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_files.bigSize));
}

void BM_ReadSection(benchmark::State &state, const std::string *patch)
{
    korvel::LineList notes;
    for (auto _ : state) {
        korvel::TPatchFile(*patch).ReadSection("Notes", &notes);
        benchmark::DoNotOptimize(notes.data());
    }
    if (notes.size() < 3)
        state.SkipWithError("the Notes section was not read");
}

// ---- Collecting the medians for the summary

std::string formatMiB(std::size_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / kMiB);
    return text;
}

void printSummary(const MedianReporter &reporter)
{
    const double write = reporter.median(kWriteSection);
    const double writeAtEnd = reporter.median(kWriteSectionAtEnd);
    const double bufferCopy = reporter.median(kCopyFsync);
    const double kernelCopy = reporter.median(kKernelCopyFsync);
    const double stdCopy = reporter.median(kCopyFile);
    const double readSmall = reporter.median(kReadSmall);
    const double readBig = reporter.median(kReadBig);
    // The baseline is the faster durable copy: the one a save has to keep up with.
    const double copy =
        bufferCopy > 0 && kernelCopy > 0 ? std::min(bufferCopy, kernelCopy) : std::max(bufferCopy, kernelCopy);
    const char *copyName = copy == kernelCopy ? kKernelCopyFsync : kCopyFsync;

    std::printf("\nSummary (medians, all measured in this run; patches in %s)\n", g_files.folder.c_str());
    std::printf("  Big patch:   %s, %zu lines; small patch: %s\n", formatMiB(g_files.bigSize).c_str(), g_files.bigLines,
        formatMiB(g_files.smallSize).c_str());
    std::printf("  WriteSection Notes near the top, 64 MiB patch:      %s\n", formatTime(write).c_str());
    std::printf("  WriteSection Notes at the end, 64 MiB patch:        %s\n", formatTime(writeAtEnd).c_str());
    std::printf("  Durable copy 64 MiB, 1 MiB buffers:                 %s\n", formatTime(bufferCopy).c_str());
    std::printf("  Durable copy 64 MiB, copy_file_range:               %s\n", formatTime(kernelCopy).c_str());
    std::printf("  std::filesystem::copy_file 64 MiB, no fsync (info): %s\n", formatTime(stdCopy).c_str());
    std::printf("  ReadSection Notes, 1 MiB patch:                     %s\n", formatTime(readSmall).c_str());
    std::printf("  ReadSection Notes, 64 MiB patch:                    %s\n", formatTime(readBig).c_str());

    const auto [copyLow, copyHigh] = reporter.range(copyName);
    for (const char *name : {kWriteSection, kWriteSectionAtEnd}) {
        const auto [writeLow, writeHigh] = reporter.range(name);
        if (writeLow > 0 && copyLow > 0)
            std::printf("  Spread: %s %s .. %s, %s %s .. %s\n", name, formatTime(writeLow).c_str(),
                formatTime(writeHigh).c_str(), copyName, formatTime(copyLow).c_str(), formatTime(copyHigh).c_str());
    }
    if (copyLow > 0 && copyHigh > 1.5 * copyLow)
        std::printf(
            "  Note: the disk's speed varied a lot during this run (something else was "
            "using it); the write ratios below are uncertain, run again on a quiet machine.\n");
    for (const auto &[label, time] : {std::pair{"WriteSection 64 MiB, Notes near the top", write},
             std::pair{"WriteSection 64 MiB, Notes at the end", writeAtEnd}}) {
        if (time > 0 && copy > 0) {
            const double ratio = time / copy;
            std::printf("%s / durable copy (%s): %.2fx (goal <= %.1fx: %s)\n", label, copyName, ratio, kWriteGoal,
                ratio <= kWriteGoal ? "met" : "MISSED");
        } else {
            std::printf("%s / durable copy: n/a (both must run)\n", label);
        }
    }
    if (write > 0 && bufferCopy > 0 && kernelCopy > 0)
        std::printf("WriteSection 64 MiB / durable copy through buffers (info): %.2fx\n", write / bufferCopy);
    if (write > 0 && stdCopy > 0)
        std::printf(
            "WriteSection 64 MiB / std::filesystem::copy_file 64 MiB (no fsync, info): %.2fx\n", write / stdCopy);
    if (readSmall > 0 && readBig > 0) {
        const double ratio = readBig / readSmall;
        std::printf("ReadSection 64 MiB / ReadSection 1 MiB: %.2fx (%s / %s; %s)\n", ratio, formatTime(readBig).c_str(),
            formatTime(readSmall).c_str(),
            ratio <= 1.5 && ratio >= 1 / 1.5 ? "alike: the read stops at the end marker"
                                             : "NOT alike: the read depends on the patch size");
    } else {
        std::printf("ReadSection 64 MiB / ReadSection 1 MiB: n/a (both must run)\n");
    }
}

void registerBenchmarks()
{
    for (const auto &[name, patch] :
        {std::pair{kWriteSection, &g_files.bigPatch}, std::pair{kWriteSectionAtEnd, &g_files.bigPatchAtEnd}}) {
        benchmark::RegisterBenchmark(name, BM_WriteSection, patch)
            ->Iterations(1)
            ->Repetitions(kFileRepetitions)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &[name, function] : {std::pair{kCopyFsync, &BM_CopyFsync},
             std::pair{kKernelCopyFsync, &BM_KernelCopyFsync}, std::pair{kCopyFile, &BM_StdCopyFile}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Repetitions(kFileRepetitions)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(kReadSmall, BM_ReadSection, &g_files.smallPatch)
        ->Repetitions(kReadRepetitions)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kReadBig, BM_ReadSection, &g_files.bigPatch)
        ->Repetitions(kReadRepetitions)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarkProgram(
        argc, argv, "BenchPatchFile",
        [] {
            std::printf("Generating the patches...\n");
            std::fflush(stdout);
            preparePatches();
            registerBenchmarks();
        },
        printSummary, removePatches);
}
