// PeakMemory PROGRAM [ARGS...]: runs the program and prints its peak resident size in KiB as the last
// line of standard error ("peak-kib=N"), exiting with the program's exit status.
//
// A process forked from a large one inherits that one's resident pages and keeps their count as its
// peak across exec, so a test cannot measure a program it starts itself. This small program starts
// it instead: a child forked from here starts small.

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: PeakMemory PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage { };
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return 126;
    std::fprintf(stderr, "peak-kib=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
