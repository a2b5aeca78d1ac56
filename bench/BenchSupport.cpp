#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

int runProgramStatus(std::vector<std::string> args, std::string *out)
{
    std::vector<char *> argv;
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
    const std::string program = args[0];
    if (const int status = runProgramStatus(std::move(args)); status != 0)
        throw std::runtime_error(program + " failed with exit status " + std::to_string(status));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void runWholeRuns(std::initializer_list<WholeRun> benchmarks, int repetitions)
{
    for (const auto &[name, function] : benchmarks) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
}
