#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char **environ;

bool initializeBenchmarks(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // The 38 characters compared are the flag's name without a value, so "=false" given by the
    // user also counts as given. argv must hold at least the program name, since the search starts
    // after it.
    const bool interleavingGiven = std::any_of(args.begin() + 1, args.end(),
        [](const char *arg) { return std::strncmp(arg, "--benchmark_enable_random_interleaving", 38) == 0; });
    if (!interleavingGiven)
        args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    // The terminating null is not counted: a bare program name gives count 2 and three entries.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Initialize takes the flags it knows out of args and lowers count, so what is left after the
    // program name is unknown.
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// The default for `err` is evaluated at the call, so a caller that omits it passes the errno of
// that moment.
[[noreturn]] void fail(const std::string &what, int err)
{
    throw std::system_error(err, std::generic_category(), what);
}

int openOrFail(const std::string &path, int flags, unsigned mode)
{
    // O_CLOEXEC keeps the descriptor out of programs started by runProgramStatus; `mode` matters
    // only when the flags create a file.
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail("open " + path);
    return fd;
}

void writeAllOrFail(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
        }
        // write may take fewer bytes than asked; of 100 bytes with 60 taken, the next round offers
        // the remaining 40.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string readWholeFile(const std::string &path)
{
    const int fd = openOrFail(path, O_RDONLY);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            fail("read " + path);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

void writeWholeFile(const std::string &path, const std::string &bytes)
{
    const int fd = openOrFail(path, O_WRONLY | O_CREAT | O_TRUNC);
    writeAllOrFail(fd, bytes.data(), bytes.size());
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        fail("close " + path);
}

int runProgramStatus(std::vector<std::string> args, std::string *out)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The output goes to a pipe when it is wanted, to /dev/null otherwise.
    int pipe[2] = {-1, -1};
    if (out && ::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipe[1]);
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            out->append(buffer, static_cast<std::size_t>(n));
        ::close(pipe[0]);
    }
    if (err != 0)
        throw std::system_error(err, std::generic_category(), "cannot run " + args[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        throw std::system_error(errno, std::generic_category(), "waitpid");
    if (!WIFEXITED(status))
        throw std::runtime_error(args[0] + " ended with status " + std::to_string(status));
    return WEXITSTATUS(status);
}

void runProgram(std::vector<std::string> args)
{
    // Copied because `args` is moved away before the message may need the name.
    const std::string program = args[0];
    if (const int status = runProgramStatus(std::move(args)); status != 0)
        throw std::runtime_error(program + " failed with exit status " + std::to_string(status));
}

double secondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

MedianReporter::MedianReporter(bool colour)
    : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular)
{
}

void MedianReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const auto &run : runs) {
        if (run.error_occurred)
            continue;
        // The adjusted time is in the run's own unit: 1500 in milliseconds, divided by the
        // multiplier 1000, gives 1.5 seconds.
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        // function_name leaves out suffixes such as "/iterations:1", so the name used at
        // registration finds the entry.
        const std::string &name = run.run_name.function_name;
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median")
                m_medians[name] = seconds;
        } else {
            m_samples[name].push_back(seconds);
        }
    }
    // Single repetitions of a repeated benchmark are dropped from the table only; their times are
    // already in m_samples. Failed runs stay visible.
    std::vector<Run> shown;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(shown),
        [](const Run &run) { return run.run_type == Run::RT_Aggregate || run.repetitions <= 1 || run.error_occurred; });
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

double MedianReporter::median(const std::string &name) const
{
    // The library's own median wins; the samples serve when no aggregate was reported, as with a
    // single repetition.
    if (const auto it = m_medians.find(name); it != m_medians.end())
        return it->second;
    const auto it = m_samples.find(name);
    if (it == m_samples.end() || it->second.empty())
        return -1;
    // Sorts a copy, as the method is const. Samples 3, 1, 2 give the middle one, 2; samples 4, 1,
    // 3, 2 give (2 + 3) / 2 = 2.5.
    std::vector<double> samples = it->second;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

std::pair<double, double> MedianReporter::range(const std::string &name) const
{
    const auto it = m_samples.find(name);
    if (it == m_samples.end() || it->second.empty())
        return {-1, -1};
    const auto [low, high] = std::minmax_element(it->second.begin(), it->second.end());
    return {*low, *high};
}

namespace {

// Colours on a terminal, unless --benchmark_color says otherwise.
bool wantsColour(int argc, char **argv)
{
    bool colour = ::isatty(STDOUT_FILENO) == 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // "auto" leaves the choice made so far, and the last other value wins; anything but
        // "false", "no" or "0" turns colours on.
        if (std::strncmp(arg, "--benchmark_color=", 18) == 0 && std::strcmp(arg + 18, "auto") != 0)
            colour = std::strcmp(arg + 18, "false") != 0 && std::strcmp(arg + 18, "no") != 0
                && std::strcmp(arg + 18, "0") != 0;
    }
    return colour;
}

} // namespace

int runBenchmarkProgram(int argc, char **argv, const char *name, const std::function<void()> &prepare,
    const std::function<void(const MedianReporter &)> &summarize, const std::function<void()> &cleanup)
{
    const bool colour = wantsColour(argc, argv);
    // Returns before `prepare`, so `cleanup` is not called on this path.
    if (!initializeBenchmarks(argc, argv))
        return 2;
    int status = 0;
    try {
        prepare();
        MedianReporter reporter(colour);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        summarize(reporter);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        status = 1;
    }
    // Outside the try block, so it also runs after a caught error; the reporter is gone by then.
    cleanup();
    benchmark::Shutdown();
    return status;
}

std::string formatTime(double seconds)
{
    // The unit is chosen before rounding: 0.0123 gives "12.30 ms", and 0.999999 gives "1000.00 ms"
    // rather than "1.00 s".
    char text[32];
    if (seconds < 0)
        return "not run";
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

std::string formatRatio(double a, double b)
{
    char text[32];
    // A zero `b` is refused because it would be divided by; a zero `a` gives "0.00x".
    if (a < 0 || b <= 0)
        return "n/a";
    std::snprintf(text, sizeof text, "%.2fx", a / b);
    return text;
}

bool takePatchCount(int &argc, char **argv, int &patches)
{
    static constexpr const char kOption[] = "--patches=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const char *value = argv[i] + sizeof kOption - 1;
        char *end = nullptr;
        errno = 0;
        const long count = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || errno != 0 || count < 1 || count > 1000000) {
            std::fprintf(
                stderr, "%s: --patches needs a number of patches from 1 to 1000000, not '%s'\n", argv[0], value);
            return false;
        }
        patches = static_cast<int>(count);
    }
    argc = kept;
    argv[kept] = nullptr;
    return true;
}

int runWholeRunProgram(int argc, char **argv, const WholeRunProgram &program)
{
    // The lambdas hold `program` by reference, which is enough because they are called only before
    // this function returns.
    return runBenchmarkProgram(
        argc, argv, program.name,
        [&program] {
            program.prepare();
            for (const auto &[name, function] : program.benchmarks) {
                // One iteration a repetition makes each sample one whole run, and manual time
                // counts only what the function reports through SetIterationTime.
                benchmark::RegisterBenchmark(name, function)
                    ->Iterations(1)
                    ->Repetitions(program.repetitions)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        },
        [&program](const MedianReporter &reporter) {
            std::vector<double> medians;
            for (const auto &benchmark : program.benchmarks)
                medians.push_back(reporter.median(benchmark.first));
            // A benchmark left out by a filter has median -1, which skips the summary, so
            // `summarize` can index the medians and divide by them.
            if (std::all_of(medians.begin(), medians.end(), [](double seconds) { return seconds > 0; }))
                program.summarize(medians);
        },
        program.cleanup);
}

void printGoal(const char *what, double value, double baseline, double goal, const char *relation, int decimals)
{
    const double ratio = value / baseline;
    // The unrounded ratio is judged: 1.1004 against "<=" 1.10 prints as 1.100 with three decimals,
    // yet is "NOT met". A relation other than "<" is treated as "<=".
    const bool met = std::strcmp(relation, "<") == 0 ? ratio < goal : ratio <= goal;
    std::printf("%s = %.*f (goal: %s %.2f) %s\n", what, decimals, ratio, relation, goal, met ? "met" : "NOT met");
}
