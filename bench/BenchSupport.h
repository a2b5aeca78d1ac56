#pragma once

#include <chrono>
#include <string>
#include <vector>

// What the benchmarks that time whole runs share.

// Hands the command line to Google Benchmark, with the runs of the benchmarks interleaved at random
// so that a slow spell of this shared machine spreads over all of them; false (after saying why)
// when it holds an argument Google Benchmark does not know.
bool initializeBenchmarks(int argc, char **argv);
// Runs a program with its output thrown away, and raises unless it exits with 0.
void runProgram(std::vector<std::string> args);
// The seconds since a point in time.
double secondsSince(std::chrono::steady_clock::time_point since);
// The median of the times measured.
double median(std::vector<double> values);
