// A library that tests load into a program with LD_PRELOAD to time a race: it stops the program
// before its N-th call of a chosen function until a file appears, or makes that call fail. Told by
// the environment:
//   KORVEL_PAUSE_CALL   rename (rename, renameat, renameat2), fsync (fsync, fdatasync) or write
//                       (write, pwrite, pwrite64)
//   KORVEL_PAUSE_MATCH  counts only calls whose file's path holds this text (for rename the new
//                       name, for the others the open file's path); every call when unset
//   KORVEL_PAUSE_COUNT  the call to stop before, counting from 1 (1 when unset)
//   KORVEL_PAUSE_READY  made when the program stops, so that the test knows it has come so far
//   KORVEL_PAUSE_UNTIL  the program goes on once this file exists
//   KORVEL_PAUSE_FAIL   an errno value: the N-th call and every later one fails with it, no pause
//   KORVEL_PAUSE_TALLY  written at the program's end with the number of calls counted

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Settings {
    std::string call;
    std::string match;
    long count = 1;
    std::string ready;
    std::string until;
    int fail = 0;
    std::string tally;
};

// Kept to the program's very end, for the tally written then.
const Settings &settings()
{
    static const Settings *read = [] {
        auto *s = new Settings;
        const auto text = [](const char *name) {
            const char *value = std::getenv(name);
            return std::string(value ? value : "");
        };
        s->call = text("KORVEL_PAUSE_CALL");
        s->match = text("KORVEL_PAUSE_MATCH");
        if (!text("KORVEL_PAUSE_COUNT").empty())
            s->count = std::atol(text("KORVEL_PAUSE_COUNT").c_str());
        s->ready = text("KORVEL_PAUSE_READY");
        s->until = text("KORVEL_PAUSE_UNTIL");
        if (!text("KORVEL_PAUSE_FAIL").empty())
            s->fail = std::atoi(text("KORVEL_PAUSE_FAIL").c_str());
        s->tally = text("KORVEL_PAUSE_TALLY");
        return s;
    }();
    return *read;
}

std::atomic<long> &counted()
{
    static std::atomic<long> calls{0};
    return calls;
}

// Writes the tally when the program ends.
struct Tally {
    ~Tally()
    {
        const Settings &s = settings();
        if (s.tally.empty())
            return;
        if (std::FILE *file = std::fopen(s.tally.c_str(), "w")) {
            std::fprintf(file, "%ld\n", counted().load());
            std::fclose(file);
        }
    }
} tally;

std::string pathOf(int fd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Whether the call goes on: false when it is to fail (errno set). Stops first when it is the one.
bool proceed(const char *call, const std::string &path)
{
    const Settings &s = settings();
    if (s.call != call || (!s.match.empty() && path.find(s.match) == std::string::npos))
        return true;
    const long number = ++counted();
    if (s.fail != 0) {
        if (number < s.count)
            return true;
        errno = s.fail;
        return false;
    }
    if (number != s.count)
        return true;
    if (!s.ready.empty()) {
        const int fd = ::open(s.ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    struct stat st;
    const struct timespec pause = {0, 5'000'000};
    while (!s.until.empty() && ::stat(s.until.c_str(), &st) != 0)
        ::nanosleep(&pause, nullptr);
    return true;
}

template<typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    return proceed("rename", to) ? real(from, to) : -1;
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    return proceed("rename", to) ? real(fromDir, from, toDir, to) : -1;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    return proceed("rename", to) ? real(fromDir, from, toDir, to, flags) : -1;
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return proceed("fsync", settings().call == "fsync" ? pathOf(fd) : std::string()) ? real(fd) : -1;
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return proceed("fsync", settings().call == "fsync" ? pathOf(fd) : std::string()) ? real(fd) : -1;
}

ssize_t write(int fd, const void *bytes, size_t size)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    return proceed("write", settings().call == "write" ? pathOf(fd) : std::string()) ? real(fd, bytes, size) : -1;
}

ssize_t pwrite(int fd, const void *bytes, size_t size, off_t at)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return proceed("write", settings().call == "write" ? pathOf(fd) : std::string()) ? real(fd, bytes, size, at) : -1;
}

ssize_t pwrite64(int fd, const void *bytes, size_t size, off_t at)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    return proceed("write", settings().call == "write" ? pathOf(fd) : std::string()) ? real(fd, bytes, size, at) : -1;
}
}
