// How much memory the journal costs on a huge patch, against the same stamp without it.
//
//   The patch: dump lines with LF line ends, a small Notes section at the top and a second one at the
//   end, so that the stamp's save replaces nearly every byte (the second section is dropped) and the
//   journal must keep all of them. Two sizes: a quarter of --size-mib=N and N (256 MiB by default).
//   For each size, in processes of their own (started from a small copy of this program, whose peak
//   they do not inherit), the peak resident size (getrusage through wait4) of:
//     stamp --no-journal   the baseline: the same stamp without a journal;
//     stamp                the stamp with its journal, which holds the old bytes;
//     undo --list          the runs read from the journal;
//     undo                 the patch given back its old bytes from the journal.
//   and korvel-stamp --version, the program doing nothing. Goal: every journaled peak at most 8 MiB
//   over the baseline of its size, so that the journal's cost does not grow with the patch. Checked
//   besides: both stamps give the same bytes, and the undo gives back the patch byte for byte.
//
// korvel-stamp is copied into a folder under the system's temporary folder (TMPDIR) with a library
// beside it, so that its journals are kept there and nowhere else; the folder needs about three times
// the patch's size free, and is removed at the end. Options: --size-mib=N; --before=PROGRAM measures
// another build of korvel-stamp first, the same way, for a comparison in the same run.

#include "core/patch/ContentHash.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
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
constexpr long kGoalExtraKiB = 8 * 1024;
constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void fail(const std::string &what, int err = errno)
{
    throw std::system_error(err, std::generic_category(), what);
}

void writeAll(int fd, const std::string &bytes, const std::string &path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write " + path);
        done += static_cast<std::size_t>(n);
    }
}

// The patch of about `size` bytes, always the same bytes for one size, written a chunk at a time.
void writePatch(const std::string &path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + path);
    writeAll(fd, "[Header]\nVersion=Nord Modular patch 3.0\n[/Header]\n[Notes]\nA huge patch\n[/Notes]\n", path);
    unsigned seed = 1;
    std::string chunk;
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        chunk.clear();
        while (chunk.size() < kChunk) {
            for (int i = 0; i < 16; ++i) {
                seed = seed * 1103515245 + 12345;
                chunk += std::to_string((seed >> 16) % 128);
                chunk += i < 15 ? ' ' : '\n';
            }
        }
        writeAll(fd, chunk, path);
    }
    writeAll(fd, "[Notes]\nA second Notes section, which the save drops\n[/Notes]\n", path);
    if (::close(fd) != 0)
        fail("close " + path);
}

korvel::ContentHash::Digest hashOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        fail("stat " + path);
    const auto digest = korvel::ContentHash::ofFile(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    return digest;
}

// Runs `argv` with its output thrown away and returns its peak resident size in KiB; raises unless it
// exits with 0. Run from the small copy of this program that main() starts for each measure.
int peakOf(char **argv, const char *report)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return 126;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage { };
    if (::wait4(pid, &status, 0, &usage) != pid)
        return 126;
    if (FILE *out = std::fopen(report, "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

struct Measure {
    std::string label;
    long kib = 0;
    long baselineKib = -1; // the baseline it is held against; -1 for none
};

// Starts this program again, small, to run and measure korvel-stamp with `args`.
long measure(const fs::path &folder, const std::string &stamp, const std::vector<std::string> &args)
{
    const std::string report = (folder / "peak.txt").string();
    std::vector<std::string> all{"BenchJournalMemory", "--peak-of", report, stamp};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        fail("waitpid");
    std::string command = "korvel-stamp";
    for (const auto &arg : args)
        command += " " + arg;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command + " failed (status " + std::to_string(status) + ")");
    FILE *in = std::fopen(report.c_str(), "r");
    long kib = -1;
    if (!in || std::fscanf(in, "%ld", &kib) != 1)
        throw std::runtime_error("no peak for " + command);
    std::fclose(in);
    return kib;
}

std::vector<Measure> measureSize(const fs::path &folder, const std::string &stamp, std::uint64_t sizeMiB)
{
    const std::string patch = (folder / "Huge patch.pch").string();
    const std::string size = std::to_string(sizeMiB) + " MiB";
    std::printf("Stamping and undoing a patch of %s...\n", size.c_str());
    std::vector<Measure> result;

    writePatch(patch, sizeMiB * kMiB);
    const auto original = hashOf(patch);
    const long plain = measure(folder, stamp, {"stamp", "--no-journal", patch});
    result.push_back({size + ": stamp --no-journal", plain});
    const auto stamped = hashOf(patch);
    if (stamped == original)
        throw std::runtime_error("the stamp left the patch as it was");

    writePatch(patch, sizeMiB * kMiB);
    result.push_back({size + ": stamp", measure(folder, stamp, {"stamp", patch}), plain});
    if (!(hashOf(patch) == stamped))
        throw std::runtime_error("the stamp with the journal gave other bytes than the one without");
    result.push_back({size + ": undo --list", measure(folder, stamp, {"undo", "--list"}), plain});
    result.push_back({size + ": undo", measure(folder, stamp, {"undo"}), plain});
    if (!(hashOf(patch) == original))
        throw std::runtime_error("the undo did not give the patch back byte for byte");
    fs::remove(patch);
    fs::remove_all(folder / "bin" / "korvel-journal");
    return result;
}

// Copies korvel-stamp into a folder of its own with a library beside it: a portable copy, whose
// journals are kept beside it too. Returns the copy.
std::string portableCopy(const fs::path &folder, const std::string &program)
{
    fs::create_directories(folder / "bin");
    const std::string stamp = (folder / "bin" / "korvel-stamp").string();
    fs::copy_file(program, stamp);
    FILE *ini = std::fopen((folder / "bin" / "korvel.INI").c_str(), "w");
    if (!ini)
        fail("create korvel.INI");
    std::fputs(
        "[Settings]\r\nNotesCount=1\r\nCurrentNotes=0\r\n[Notes0]\r\nName=Bench\r\nCount=2\r\n"
        "L0=(c) {year} The memory benchmark\r\nL1=All rights reserved\r\n",
        ini);
    std::fclose(ini);
    return stamp;
}

// Measures one build of korvel-stamp at both sizes and prints its peaks and whether it meets the goal.
void measureProgram(const fs::path &folder, const std::string &label, const std::string &program, std::uint64_t sizeMiB)
{
    const std::string stamp = portableCopy(folder, program);
    std::vector<Measure> measures;
    measures.push_back({"korvel-stamp --version", measure(folder, stamp, {"--version"})});
    for (const std::uint64_t size : {sizeMiB / 4, sizeMiB}) {
        for (auto &m : measureSize(folder, stamp, size))
            measures.push_back(m);
    }
    fs::remove_all(folder);

    std::printf(
        "\n%s: peak resident size (getrusage), and what the journal adds to the stamp without it:\n", label.c_str());
    bool met = true;
    long worst = 0;
    for (const auto &m : measures) {
        std::printf("  %-32s %7.1f MiB", m.label.c_str(), static_cast<double>(m.kib) / 1024);
        if (m.baselineKib >= 0) {
            const long extra = m.kib - m.baselineKib;
            worst = std::max(worst, extra);
            met = met && extra <= kGoalExtraKiB;
            std::printf("   %+7.1f MiB  (%.2fx)", static_cast<double>(extra) / 1024,
                static_cast<double>(m.kib) / static_cast<double>(m.baselineKib));
        }
        std::printf("\n");
    }
    std::printf("Most the journal adds: %.1f MiB (goal <= %ld MiB at every size: %s)\n",
        static_cast<double>(worst) / 1024, kGoalExtraKiB / 1024, met ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--peak-of") == 0)
        return peakOf(argv + 3, argv[2]);
    std::uint64_t sizeMiB = 256;
    std::string before;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0 && std::atoll(argv[i] + 11) >= 4) {
            sizeMiB = static_cast<std::uint64_t>(std::atoll(argv[i] + 11));
        } else if (std::strncmp(argv[i], "--before=", 9) == 0 && argv[i][9] != '\0') {
            before = argv[i] + 9;
        } else {
            std::fprintf(stderr, "usage: BenchJournalMemory [--size-mib=N (at least 4)] [--before=KORVEL-STAMP]\n");
            return 2;
        }
    }

    int status = 0;
    fs::path folder;
    try {
        const std::string pattern = (fs::temp_directory_path() / "korvel-bench-journal-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            fail("mkdtemp " + pattern);
        folder = name.data();
        if (!before.empty())
            measureProgram(folder / "before", "Before (" + before + ")", before, sizeMiB);
        measureProgram(folder / "this", "This build", KORVEL_STAMP_BIN, sizeMiB);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BenchJournalMemory: %s\n", error.what());
        status = 1;
    }
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return status;
}
