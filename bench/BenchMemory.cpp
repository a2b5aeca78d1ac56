// How much memory reading and saving a huge patch takes, whatever its size and the length of its
// lines.
//
//   Two patches of 1 GiB each (--size-mib=N for another size), one at a time:
//     LF lines   dump lines with LF line ends and a small Notes section near the top;
//     one line   a single line of 1 GiB without a line end, and no Notes.
//   For each, ReadSection and WriteSection of the Notes run in a process of their own, this program
//   started again from this small one, and the peak resident size of that process (getrusage through
//   wait4, libraries included) is shown, next to that of the same program doing nothing. Goal: every
//   peak under 64 MiB. The written patch is checked against what the save must give.
//
// The patches are written in a folder under the system's temporary folder (TMPDIR), which needs twice
// their size free, and removed as soon as they have been measured. Options: --size-mib=N.

#include "core/patch/PatchFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr long kGoalKiB = 64 * 1024;
constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void fail(const std::string &what, int err = errno)
{
    throw std::system_error(err, std::generic_category(), what);
}

// Writes a file of `size` bytes from chunks that `next` fills, never holding more than one chunk.
void writeStreamed(const std::string &path, std::uint64_t size, const std::string &head,
    const std::function<void(std::string &chunk)> &next)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + path);
    std::string chunk = head;
    std::uint64_t written = 0;
    while (written < size) {
        if (chunk.empty())
            next(chunk);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, chunk.data() + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                fail("write " + path);
            done += static_cast<std::size_t>(w);
        }
        written += n;
        chunk.clear();
    }
    if (::close(fd) != 0)
        fail("close " + path);
}

// Dump lines of blank-separated numbers, each ended by LF.
void dumpLines(std::string &chunk)
{
    static unsigned seed = 1;
    while (chunk.size() < kChunk) {
        for (int i = 0; i < 16; ++i) {
            seed = seed * 1103515245 + 12345;
            chunk += std::to_string((seed >> 16) % 128);
            chunk += i < 15 ? ' ' : '\n';
        }
    }
}

// The same numbers with blanks only: one line, however long.
void oneLine(std::string &chunk)
{
    dumpLines(chunk);
    std::replace(chunk.begin(), chunk.end(), '\n', ' ');
}

std::uint64_t fileSize(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        fail("stat " + path);
    return static_cast<std::uint64_t>(st.st_size);
}

// The last `count` bytes of the file.
std::string tail(const std::string &path, std::size_t count)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    const std::uint64_t size = fileSize(path);
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size)), '\0');
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(size - bytes.size()));
    ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size()))
        fail("pread " + path, EIO);
    return bytes;
}

// Runs this program again with `task` and `path` and returns its peak resident size in KiB. A process
// forked from a large one keeps that one's peak across exec; this one stays small.
long peakKiBOf(const char *task, const std::string &path = {})
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        const char *argv[] = {"BenchMemory", task, path.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char *const *>(argv));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage { };
    if (::wait4(pid, &status, 0, &usage) != pid)
        fail("wait4");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the measured process failed: ") + task);
    return usage.ru_maxrss;
}

struct Measure {
    std::string label;
    long kib = 0;
};

const korvel::LineList &newNotes()
{
    static const korvel::LineList notes{"Stamped by the memory benchmark", "", "(c) 2026"};
    return notes;
}

// The measured process: what it does, in a process of its own.
int runTask(const std::string &task, const std::string &path)
{
    try {
        if (task == "--read") {
            korvel::LineList lines;
            korvel::TPatchFile(path).ReadSection("Notes", &lines);
        } else if (task == "--write") {
            korvel::TPatchFile(path).WriteSection("Notes", &newNotes());
        } else if (task != "--nothing") {
            return 2;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BenchMemory: %s\n", error.what());
        return 1;
    }
    return 0;
}

std::vector<Measure> measurePatch(const std::string &label, const std::string &path, bool hasNotes)
{
    std::vector<Measure> result;
    const std::uint64_t before = fileSize(path);
    korvel::LineList notes;
    korvel::TPatchFile(path).ReadSection("Notes", &notes);
    if (hasNotes != !notes.empty())
        throw std::runtime_error(label + ": ReadSection gave the wrong Notes");
    result.push_back({label + ": ReadSection Notes", peakKiBOf("--read", path)});
    result.push_back({label + ": WriteSection Notes", peakKiBOf("--write", path)});

    // The save must have kept the patch: a section near the top changes the size by the difference of
    // the sections; a patch without one gets it appended, after a line end of its own.
    const std::string block = "[Notes]\r\nStamped by the memory benchmark\r\n.\r\n(c) 2026\r\n[/Notes]\r\n";
    const std::uint64_t after = fileSize(path);
    if (hasNotes) {
        korvel::LineList back;
        korvel::TPatchFile(path).ReadSection("Notes", &back);
        if (back != korvel::LineList{"Stamped by the memory benchmark", ".", "(c) 2026"})
            throw std::runtime_error(label + ": the saved Notes read back wrong");
    } else if (after != before + 2 + block.size() || tail(path, block.size() + 2) != "\r\n" + block) {
        throw std::runtime_error(label + ": the save did not append the Notes as expected");
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strncmp(argv[1], "--size-mib=", 11) != 0)
        return runTask(argv[1], argv[2]);
    std::uint64_t sizeMiB = 1024;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0 && std::atoll(argv[i] + 11) > 0) {
            sizeMiB = static_cast<std::uint64_t>(std::atoll(argv[i] + 11));
        } else {
            std::fprintf(stderr, "usage: BenchMemory [--size-mib=N]\n");
            return 2;
        }
    }
    const std::uint64_t size = sizeMiB * kMiB;

    int status = 0;
    fs::path folder;
    try {
        const std::string pattern = (fs::temp_directory_path() / "korvel-bench-memory-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            fail("mkdtemp " + pattern);
        folder = name.data();
        const std::string patch = (folder / "Huge patch.pch").string();

        std::vector<Measure> measures;
        measures.push_back({"the same program doing nothing", peakKiBOf("--nothing")});

        std::printf("Writing a %llu MiB patch of LF lines in %s...\n", static_cast<unsigned long long>(sizeMiB),
            folder.c_str());
        writeStreamed(patch, size,
            "[Header]\nVersion=Nord Modular patch 3.0\n[/Header]\n[Notes]\nA huge patch\n[/Notes]\n", dumpLines);
        for (auto &m : measurePatch("LF lines", patch, true))
            measures.push_back(m);
        fs::remove(patch);

        std::printf("Writing a patch that is one line of %llu MiB...\n", static_cast<unsigned long long>(sizeMiB));
        writeStreamed(patch, size, "", oneLine);
        for (auto &m : measurePatch("one line", patch, false))
            measures.push_back(m);
        fs::remove(patch);

        std::printf(
            "\nPeak resident size (getrusage), patches of %llu MiB:\n", static_cast<unsigned long long>(sizeMiB));
        for (const auto &m : measures)
            std::printf("  %-34s %7.1f MiB\n", m.label.c_str(), static_cast<double>(m.kib) / 1024);
        bool met = true;
        for (std::size_t i = 1; i < measures.size(); ++i)
            met = met && measures[i].kib < kGoalKiB;
        const auto worst = std::max_element(
            measures.begin() + 1, measures.end(), [](const Measure &a, const Measure &b) { return a.kib < b.kib; });
        std::printf("Largest peak: %.1f MiB (%s) (goal < %ld MiB: %s)\n", static_cast<double>(worst->kib) / 1024,
            worst->label.c_str(), kGoalKiB / 1024, met ? "met" : "MISSED");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BenchMemory: %s\n", error.what());
        status = 1;
    }
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return status;
}
