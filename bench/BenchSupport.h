#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What the benchmarks that time whole runs share.

// Hands the command line to Google Benchmark, with the runs of the benchmarks interleaved at random
// (unless the command line says otherwise) so that a slow spell of this shared machine spreads over
// all of them; false (after saying why)
// when it holds an argument Google Benchmark does not know.
bool initializeBenchmarks(int argc, char **argv);
// Collects the times of every run for a summary after the console's table, which shows the aggregates
// of repeated benchmarks only.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(bool colour);
    void ReportRuns(const std::vector<Run> &runs) override;
    // The median time of one benchmark in seconds, or a negative number when it did not run.
    double median(const std::string &name) const;
    // The fastest and the slowest run of one benchmark in seconds, or negative numbers.
    std::pair<double, double> range(const std::string &name) const;

private:
    std::map<std::string, double> m_medians;
    std::map<std::string, std::vector<double>> m_samples;
};

// The main() of a benchmark program with a summary: hands the command line to Google Benchmark (see
// initializeBenchmarks; colours on a terminal unless --benchmark_color says otherwise), then runs
// `prepare` (making the files and registering the benchmarks), the benchmarks, `summarize` on their
// times, and at last `cleanup`, whatever happened. Returns the program's exit status: 2 for an
// unknown argument, 1 (after naming the program and the error) when something raised.
int runBenchmarkProgram(int argc, char **argv, const char *name, const std::function<void()> &prepare,
    const std::function<void(const MedianReporter &)> &summarize, const std::function<void()> &cleanup);

// A time for people to read ("1.23 s", "4.56 ms", "7.8 us"), or "not run" for a negative one.
std::string formatTime(double seconds);
// The ratio a / b as "1.23x", or "n/a" when either did not run.
std::string formatRatio(double a, double b);

// ---- Plain file helpers, for preparing files and for the plain baselines

// Raises a std::system_error for `what` with the error number `err`.
[[noreturn]] void fail(const std::string &what, int err = errno);
// Opens a file (close-on-exec, retried when a signal interrupts); raises when it cannot.
int openOrFail(const std::string &path, int flags, unsigned mode = 0666);
// Writes all of `data` to the descriptor; raises on an error.
void writeAllOrFail(int fd, const char *data, std::size_t size);
// The whole content of a file, read in pieces of 64 KiB; raises when it cannot be read.
std::string readWholeFile(const std::string &path);
// Makes a file hold exactly `bytes` (not flushed to disk); raises when it cannot.
void writeWholeFile(const std::string &path, const std::string &bytes);

// Runs a program with its output thrown away, and raises unless it exits with 0.
void runProgram(std::vector<std::string> args);
// Runs a program and returns its exit status; its standard output goes to `out` when given (thrown
// away otherwise). Raises when it cannot be run or ends by a signal.
int runProgramStatus(std::vector<std::string> args, std::string *out = nullptr);
// The seconds since a point in time.
double secondsSince(std::chrono::steady_clock::time_point since);

// Takes "--patches=N" out of the command line (which then goes to Google Benchmark) into `patches`,
// left as it is when the option is not given; false, after saying why, for a count that is no
// positive number.
bool takePatchCount(int &argc, char **argv, int &patches);

// A benchmark of whole runs: its name and its function, which times each run itself (see timeRuns).
using WholeRun = std::pair<const char *, void (*)(benchmark::State &)>;

// What a benchmark program of whole runs does besides running them.
struct WholeRunProgram {
    // The program's name, which heads its error message.
    const char *name;
    // Makes what the runs work on and checks that the sides compared do the same work; raises when
    // they do not, and no run is timed.
    std::function<void()> prepare;
    // The benchmarks, each registered with one run a repetition, `repetitions` times.
    std::vector<WholeRun> benchmarks;
    int repetitions;
    // Called with the median seconds of the benchmarks, in their order, when every one of them ran.
    std::function<void(const std::vector<double> &medians)> summarize;
    // Removes what `prepare` made, whatever happened.
    std::function<void()> cleanup;
};

// The main() of a benchmark program of whole runs (see runBenchmarkProgram, which it uses): prepares,
// runs the benchmarks at random interleaving and summarizes their medians. Returns the program's exit
// status.
int runWholeRunProgram(int argc, char **argv, const WholeRunProgram &program);

// One timed run for each iteration of `state`: `prepare` makes what the run works on, untimed, and
// the run on it is timed as the iteration's manual time.
template<class Prepare, class Run> void timeRuns(benchmark::State &state, Prepare prepare, Run run)
{
    for (auto _ : state) {
        auto input = prepare();
        const auto start = std::chrono::steady_clock::now();
        run(input);
        state.SetIterationTime(secondsSince(start));
    }
}

// Prints "WHAT = RATIO (goal: RELATION GOAL) met" (or "NOT met"), RATIO being value / baseline
// with `decimals` decimals; the relation is "<=" or "<".
void printGoal(
    const char *what, double value, double baseline, double goal, const char *relation = "<=", int decimals = 2);
