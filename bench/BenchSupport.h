#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// What the benchmarks that time whole runs share.

// Hands the command line to Google Benchmark, with the runs of the benchmarks interleaved at random
// so that a slow spell of this shared machine spreads over all of them; false (after saying why)
// when it holds an argument Google Benchmark does not know.
bool initializeBenchmarks(int argc, char **argv);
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
