#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <initializer_list>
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

// Runs a program with its output thrown away, and raises unless it exits with 0.
void runProgram(std::vector<std::string> args);
// Runs a program and returns its exit status; its standard output goes to `out` when given (thrown
// away otherwise). Raises when it cannot be run or ends by a signal.
int runProgramStatus(std::vector<std::string> args, std::string *out = nullptr);
// The seconds since a point in time.
double secondsSince(std::chrono::steady_clock::time_point since);
// The median of the times measured.
double median(std::vector<double> values);

// Registers benchmarks of whole runs, each run timed by the benchmark itself, one run a repetition,
// and runs them all.
using WholeRun = std::pair<const char *, void (*)(benchmark::State &)>;
void runWholeRuns(std::initializer_list<WholeRun> benchmarks, int repetitions);

// One timed run for each iteration of `state`: `prepare` makes what the run works on, untimed, and
// the run on it is timed; each run's seconds go to `times` too.
template<class Prepare, class Run>
void timeRuns(benchmark::State &state, std::vector<double> &times, Prepare prepare, Run run)
{
    for (auto _ : state) {
        auto input = prepare();
        const auto start = std::chrono::steady_clock::now();
        run(input);
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        times.push_back(elapsed);
    }
}
