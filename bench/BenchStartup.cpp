// How fast korvel comes up and how fast its file list reads a big folder, each measured against a
// baseline in the same run.
//
//   Start-up   the time from starting the process until its main window is mapped on the X server,
//              and until the program first draws into it, for korvel and for MinimalWindow (built
//              beside this benchmark: a QMainWindow of korvel's size and font with a tool bar of three
//              labelled buttons, a list of a few hundred names and a text box, so that both draw text
//              with the same fonts). The benchmark starts an Xvfb of its own on a free display,
//              watches the root window for new top-level windows through xcb, follows each with the
//              DAMAGE extension to see its first drawing, and alternates the two programs (ABBA, so
//              that neither always runs second). Both run from copies in a temporary folder, with a
//              temporary folder holding a few patches as their current directory, since korvel lists
//              the current directory at start-up. Goals: korvel within 1.2 times MinimalWindow until
//              mapped and until first drawn (the medians; the ratios of the fastest runs are shown
//              too, as they are steadier on a busy machine). Skipped, with a message, when Xvfb is not
//              installed.
//   Listing    korvel::FileListBox with the mask "*.pch" reading a folder of 20,000 patches (mixed case
//              extensions, with non-matching files, dot-files, sub-folders and links among them)
//              and drawing the result, under Qt's offscreen platform, against the same listing done
//              with std::filesystem::directory_iterator, a case-insensitive "*.pch" match, a
//              regular-file check and the browser's sort. Both must give the same names. No goal
//              beyond the absolute time staying far below a pause a user would notice.
//
//   Big folder korvel storing a folder of 20,000 patches (with Notes, half of them stamped) as its
//              folder, against the same korvel storing an empty folder, until first drawn (ABBA
//              again). Goal: at most 1.2 times: the list's stamp marks are worked out off the
//              window's thread and must not hold the window back.
//   Marks      in korvel's main window (offscreen), the time from entering the 20,000-patch folder
//              until every patch's stamp mark has arrived in the list, warm cache, against reading
//              every patch's Notes one after the other in a plain loop (what that work costs done
//              the plain way). Goals: at most 1.2 times the loop, and at most 2 seconds.
//
// The processes and the X server do not fit Google Benchmark's loop, so this benchmark runs its own
// trials and reports medians. Options: --trials=N (start-up trials per program, default 15),
// --list-trials=N (default 15, the marks' trials too), --files=N (default 20000), --skip-startup,
// --skip-list, --skip-marks.

#include "core/config/ConfigFile.h"
#include "core/io/TextFile.h"
#include "core/patch/PatchFile.h"
#include "gui/FormMain.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileListModel.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartupGoal = 1.2;
constexpr double kMarksGoalMs = 2000;
constexpr double kMarksRatioGoal = 1.2;
constexpr auto kMapTimeout = std::chrono::seconds(30);
constexpr auto kServerTimeout = std::chrono::seconds(20);

struct Options {
    int startupTrials = 15;
    int listTrials = 15;
    int files = 20000;
    bool startup = true;
    bool list = true;
    bool marks = true;
};

[[noreturn]] void fail(const std::string &what, int err = errno)
{
    throw std::system_error(err, std::generic_category(), what);
}

double millisecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

std::string withThousands(long long value)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            text += ',';
        text += digits[i];
    }
    return text;
}

// A folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder final {
public:
    explicit TempFolder(const char *prefix)
    {
        const std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            fail("mkdtemp " + pattern);
        m_path = name.data();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

void writeFile(const fs::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void createEmptyFile(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + path.string());
    ::close(fd);
}

std::string tailOfFile(const fs::path &path, std::size_t bytes = 2000)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > bytes)
        text = "..." + text.substr(text.size() - bytes);
    return text;
}

// A small patch with a Notes section, enough for the browser to have something real to show.
std::string smallPatch(int number)
{
    std::string text = "[Header]\r\nVersion=Nord Modular patch 3.0\r\n";
    text += "0 127 0 127 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n[/Header]\r\n";
    text += "[Notes]\r\nPatch " + std::to_string(number) + " of the start-up folder.\r\n[/Notes]\r\n";
    text += "[ModuleDump]\r\n1\r\n1 3 0 0\r\n2 7 1 0\r\n[/ModuleDump]\r\n";
    return text;
}

// The message the marks look for, and a patch of the big folder: every other one holds it.
const char *const kMarkMessage[] = {"\xA9 2026 The Bench", "All rights reserved."};

std::string markedPatch(int number)
{
    std::string text = smallPatch(number);
    if (number % 2 == 0) {
        const std::string end = "[/Notes]";
        text.insert(text.find(end), std::string(kMarkMessage[0]) + "\r\n" + kMarkMessage[1] + "\r\n");
    }
    return text;
}

// A folder of real patches with Notes, as the marks read them.
void createMarkedPatches(const fs::path &folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        writeFile(folder / ("Patch " + std::to_string(i + 1) + ".pch"), markedPatch(i));
}

// ---- Start-up: an X server of our own

std::optional<std::string> findInPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Waits up to `timeout` for a child to end; true when it did (and it is reaped).
bool reapWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (Clock::now() >= deadline)
            return false;
        ::usleep(2000);
    }
}

void terminate(pid_t pid)
{
    ::kill(pid, SIGTERM);
    if (!reapWithin(pid, std::chrono::seconds(5))) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// Xvfb on a display it picks itself (-displayfd: it writes the number once it accepts connections),
// and one xcb connection that watches the root window for top-level windows being mapped. The server
// dies with the benchmark, even when the benchmark is killed.
class XServer final {
public:
    XServer(const std::string &xvfb, const fs::path &log)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe");
        const pid_t parent = ::getpid();
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
            "tcp", "-noreset", nullptr};
        m_pid = ::fork();
        if (m_pid < 0)
            fail("fork");
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            const int flags = ::fcntl(fds[1], F_GETFD);
            ::fcntl(fds[1], F_SETFD, flags & ~FD_CLOEXEC);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execv(xvfb.c_str(), const_cast<char *const *>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);

        std::string number;
        const auto deadline = Clock::now() + kServerTimeout;
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
                ::close(fds[0]);
                stop();
                throw std::runtime_error("Xvfb did not come up within 20 s; its log:\n" + tailOfFile(log));
            }
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fds[0]);
                stop();
                throw std::runtime_error("Xvfb ended before taking a display; its log:\n" + tailOfFile(log));
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        m_display = ":" + number.substr(0, number.size() - 1);

        int screen = 0;
        m_connection = xcb_connect(m_display.c_str(), &screen);
        if (xcb_connection_has_error(m_connection)) {
            stop();
            throw std::runtime_error("cannot connect to the X server on " + m_display);
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const xcb_void_cookie_t cookie =
            xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            stop();
            throw std::runtime_error("cannot watch the root window of " + m_display);
        }
        // DAMAGE tells when a client first draws into a window of its own.
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present) {
            stop();
            throw std::runtime_error("the X server on " + m_display + " has no DAMAGE extension");
        }
        std::free(xcb_damage_query_version_reply(m_connection,
            xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        m_damageNotify = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    }

    ~XServer() { stop(); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &display() const { return m_display; }
    xcb_window_t root() const { return m_root; }
    // The event type of a DamageNotify.
    std::uint8_t damageNotify() const { return m_damageNotify; }

    // Reports, once, the first drawing into the window. The damage object goes with the window.
    void watchDrawing(xcb_window_t window)
    {
        const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(m_connection);
    }

    // Drops every event received so far.
    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // The next event, or nothing once `deadline` passes. Waits in short slices so that the caller
    // can look after its child in between: `slice` is called after each empty one.
    template<class Slice> xcb_generic_event_t *nextEvent(Clock::time_point deadline, Slice &&slice)
    {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
                return event;
            if (xcb_connection_has_error(m_connection))
                throw std::runtime_error("lost the connection to the X server");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd readable{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 20))) == 0)
                slice();
        }
    }

private:
    void stop()
    {
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        if (m_pid > 0) {
            terminate(m_pid);
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    std::string m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::uint8_t m_damageNotify = 0;
};

// The environment of the programs measured: ours, on the benchmark's display, on the xcb platform
// whatever this shell uses, and without a session manager to talk to.
std::vector<std::string> programEnvironment(const std::string &display)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "SESSION_MANAGER")
            continue;
        result.push_back(variable);
    }
    result.push_back("DISPLAY=" + display);
    result.push_back("QT_QPA_PLATFORM=xcb");
    return result;
}

struct Program {
    std::string label;
    fs::path path;
    fs::path log;
    std::vector<double> mapped;
    std::vector<double> painted;
};

// Milliseconds from a program's start until its main window was mapped and until it first drew into it.
struct StartupTimes {
    double mapped = -1;
    double painted = -1;
};

// One trial: starts the program, waits for a top-level window of it to be mapped and drawn into,
// ends it and waits until its windows are gone.
StartupTimes timeToMainWindow(
    XServer &server, const Program &program, const fs::path &folder, const std::vector<std::string> &environment)
{
    std::vector<char *> envp;
    for (const auto &variable : environment)
        envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    const std::string path = program.path.string();
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, program.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    server.drainEvents();
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        fail("posix_spawn " + path, spawned);

    bool ended = false;
    auto watchChild = [&] {
        int status = 0;
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
    };
    // Every top-level window the program makes is watched for drawing from its creation on, so that
    // no drawing can slip past between the map and the watch.
    std::optional<Clock::time_point> mapped;
    std::map<xcb_window_t, Clock::time_point> drawn;
    xcb_window_t window = 0;
    auto paintedMainWindow = [&] { return mapped && drawn.count(window) > 0; };
    const auto deadline = start + kMapTimeout;
    while (!paintedMainWindow() && !ended) {
        xcb_generic_event_t *event = server.nextEvent(deadline, watchChild);
        if (!event)
            break;
        const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
        if (type == XCB_CREATE_NOTIFY) {
            const auto *create = reinterpret_cast<const xcb_create_notify_event_t *>(event);
            if (create->parent == server.root() && !create->override_redirect)
                server.watchDrawing(create->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (!map->override_redirect && !mapped) {
                mapped = Clock::now();
                window = map->window;
            }
        } else if (type == server.damageNotify()) {
            const auto *damage = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            drawn.emplace(damage->drawable, Clock::now());
        }
        std::free(event);
    }
    if (!paintedMainWindow()) {
        if (!ended)
            terminate(pid);
        throw std::runtime_error(program.label
            + (ended ? " ended before mapping and drawing a window" : " mapped and drew no window within 30 s")
            + "; its messages:\n" + tailOfFile(program.log));
    }

    if (!ended)
        terminate(pid);
    // The server destroys the windows of a client that went away; the next trial starts after that.
    const auto quiet = Clock::now() + std::chrono::seconds(2);
    while (xcb_generic_event_t *event = server.nextEvent(quiet, [] {})) {
        const bool gone = (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
            && reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == window;
        std::free(event);
        if (gone)
            break;
    }
    // A window is seen by the user once it is both on the screen and drawn.
    return {millisecondsBetween(start, *mapped), millisecondsBetween(start, std::max(*mapped, drawn[window]))};
}

struct StartupResult {
    bool ran = false;
    std::string skipped;
    StartupTimes korvel;
    StartupTimes minimal;
    bool bigRan = false;
    StartupTimes bigFolder;
    StartupTimes emptyFolder;
};

// Times two programs in turn, ABBA, so that neither always runs second, after a warm-up run of each
// that loads the libraries, fonts and caches into memory.
void timeAlternately(XServer &server, Program &first, Program &second, const fs::path &folder,
    const std::vector<std::string> &environment, int trials)
{
    timeToMainWindow(server, first, folder, environment);
    timeToMainWindow(server, second, folder, environment);
    for (int trial = 0; trial < trials; ++trial) {
        Program *order[2] = {&first, &second};
        if (trial % 2)
            std::swap(order[0], order[1]);
        for (Program *program : order) {
            const StartupTimes times = timeToMainWindow(server, *program, folder, environment);
            program->mapped.push_back(times.mapped);
            program->painted.push_back(times.painted);
        }
    }
}

fs::path copyProgram(const fs::path &from, const fs::path &folder)
{
    const fs::path to = folder / from.filename();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::status(from).permissions());
    return to;
}

// Two copies of korvel, each with its korvel.INI beside it (a portable copy's place) storing a folder:
// 20,000 patches for one, nothing for the other; both start in the same empty current directory.
void measureBigFolderStartup(const Options &options, XServer &server, const fs::path &scratch,
    const std::vector<std::string> &environment, StartupResult &result)
{
    const fs::path big = scratch / "Big folder";
    const fs::path empty = scratch / "Empty folder";
    const fs::path start = scratch / "Start";
    std::printf("\nBig folder: creating %s patches...\n", withThousands(options.files).c_str());
    std::fflush(stdout);
    createMarkedPatches(big, options.files);
    fs::create_directory(empty);
    fs::create_directory(start);
    auto korvelStoring = [&](const char *label, const fs::path &folder) {
        const fs::path bin = scratch / (std::string("bin-") + label);
        fs::create_directory(bin);
        writeFile(bin / "korvel.INI", "[Settings]\r\nPatchRoot=" + folder.string() + "\r\n");
        return Program{label, copyProgram(KORVEL_PROGRAM, bin), scratch / (std::string(label) + ".log"), {}, {}};
    };
    Program bigProgram = korvelStoring("big", big);
    Program emptyProgram = korvelStoring("empty", empty);
    timeAlternately(server, bigProgram, emptyProgram, start, environment, options.startupTrials);
    for (const Program *program : {&bigProgram, &emptyProgram}) {
        const auto [low, high] = std::minmax_element(program->painted.begin(), program->painted.end());
        std::printf("  until first drawn, %-5s folder: median %6.1f ms   min %6.1f ms   max %6.1f ms\n",
            program->label.c_str(), median(program->painted), *low, *high);
    }
    result.bigRan = true;
    result.bigFolder = {median(bigProgram.mapped), median(bigProgram.painted)};
    result.emptyFolder = {median(emptyProgram.mapped), median(emptyProgram.painted)};
}

StartupResult measureStartup(const Options &options)
{
    StartupResult result;
    const std::optional<std::string> xvfb = findInPath("Xvfb");
    if (!xvfb) {
        result.skipped = "Xvfb is not installed (Debian: apt-get install xvfb); start-up not measured";
        std::printf("\nStart-up: skipped: %s\n", result.skipped.c_str());
        return result;
    }

    // The programs run from copies, so that nothing they might write beside themselves lands in the
    // build tree; their current directory holds a few patches, as a user's patch folder would.
    TempFolder scratch("korvel-bench-startup");
    const fs::path bin = scratch.path() / "bin";
    const fs::path patches = scratch.path() / "patches";
    fs::create_directory(bin);
    fs::create_directory(patches);
    for (int i = 1; i <= 12; ++i)
        writeFile(patches / ("Start-up patch " + std::to_string(i) + (i % 3 ? ".pch" : ".PCH")), smallPatch(i));
    fs::create_directory(patches / "Older patches");
    writeFile(patches / "Set list.pchlist", "Start-up patch 1.pch\r\n");

    Program korvel{"korvel", copyProgram(KORVEL_PROGRAM, bin), scratch.path() / "korvel.log", {}, {}};
    Program minimal{"minimal", copyProgram(KORVEL_MINIMAL_PROGRAM, bin), scratch.path() / "minimal.log", {}, {}};

    XServer server(*xvfb, scratch.path() / "Xvfb.log");
    const std::vector<std::string> environment = programEnvironment(server.display());
    std::printf("\nStart-up: Xvfb on %s, %d trials per program (after one warm-up each)\n", server.display().c_str(),
        options.startupTrials);
    std::fflush(stdout);

    timeAlternately(server, korvel, minimal, patches, environment, options.startupTrials);

    for (const auto &[what, samples] :
        {std::pair{"mapped", &Program::mapped}, std::pair{"first drawn", &Program::painted}}) {
        std::printf("  until %s:\n", what);
        for (const Program *program : {&korvel, &minimal}) {
            const std::vector<double> &times = program->*samples;
            const auto [low, high] = std::minmax_element(times.begin(), times.end());
            std::printf("    %-8s median %6.1f ms   min %6.1f ms   max %6.1f ms\n", program->label.c_str(),
                median(times), *low, *high);
        }
        // On a busy machine the fastest runs tell what each program costs by itself.
        const double fastestKorvel = *std::min_element((korvel.*samples).begin(), (korvel.*samples).end());
        const double fastestMinimal = *std::min_element((minimal.*samples).begin(), (minimal.*samples).end());
        std::printf("    fastest runs: %.2fx\n", fastestKorvel / fastestMinimal);
    }
    std::fflush(stdout);
    result.ran = true;
    result.korvel = {median(korvel.mapped), median(korvel.painted)};
    result.minimal = {median(minimal.mapped), median(minimal.painted)};
    measureBigFolderStartup(options, server, scratch.path(), environment, result);
    return result;
}

// ---- Listing a big folder

// The order of the browser's lists: letters folded, then byte by byte.
bool browsingOrder(const std::string &a, const std::string &b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const bool foldedLess = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y)); });
    if (foldedLess)
        return true;
    const bool foldedGreater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
        [&](char x, char y) { return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y)); });
    return !foldedGreater && a < b;
}

bool hasPatchExtension(const std::string &name)
{
    if (name.size() < 4)
        return false;
    const char *tail = name.c_str() + name.size() - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'c' && (tail[3] | 0x20) == 'h';
}

// The baseline: what a plain standard-library listing of the same folder costs.
std::vector<std::string> listWithStdFilesystem(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !hasPatchExtension(name))
            continue;
        std::error_code ec;
        if (!entry.is_regular_file(ec))
            continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), browsingOrder);
    return names;
}

// A patch collection as it grows over the years: families of sounds in several versions, some names
// in lower case, extensions in every case; among them set lists, notes, backups, hidden files,
// folders named like patches, links to favourite patches and one dangling link. `patchCount` names
// are listed by "*.pch".
void createPatchCollection(const fs::path &folder, int patchCount)
{
    static const char *const families[] = {"Analog Lead", "Acid Bass", "FM Bell", "Warm Pad", "Drum Kit", "Arpeggio",
        "Filter Sweep", "String Machine", "Organ", "Brass Stab", "Noise FX", "Sync Lead", "Sub Bass", "Pluck", "Choir",
        "Sequence", "Vocoder", "Percussion", "Clavinet", "Ambient Drone"};
    static const char *const versions[] = {
        "", " soft", " hard", " (live)", " v2", " - dark", "_edit", " mono", " poly"};
    static const char *const extensions[] = {".pch", ".pch", ".pch", ".PCH", ".Pch", ".pCH"};
    constexpr int familyCount = std::size(families);
    constexpr int versionCount = std::size(versions);
    constexpr int links = 20;

    std::vector<std::string> patches;
    for (int i = 0; i < patchCount - links; ++i) {
        std::string name = std::string(families[i % familyCount]) + versions[(i / familyCount) % versionCount] + " "
            + std::to_string(i / (familyCount * versionCount) + 1);
        if (i % 7 == 3)
            std::transform(name.begin(), name.end(), name.begin(),
                [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        name += extensions[i % std::size(extensions)];
        createEmptyFile(folder / name);
        patches.push_back(std::move(name));
    }
    for (int i = 0; i < links; ++i)
        fs::create_symlink(patches[static_cast<std::size_t>(i * 97) % patches.size()],
            folder / ("Favourite " + std::to_string(i + 1) + ".pch"));
    fs::create_symlink("Deleted patch.pch", folder / "Lost favourite.pch");
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i + 1);
        createEmptyFile(folder / ("Set list " + n + (i % 2 ? ".pchlist" : ".PCHLIST")));
        createEmptyFile(folder / ("Session notes " + n + ".txt"));
        createEmptyFile(folder / ("Backup " + n + ".pch.bak"));
        createEmptyFile(folder / ("Edit " + n + ".pch~"));
        createEmptyFile(folder / (".Hidden patch " + n + ".pch"));
    }
    for (int i = 0; i < 10; ++i)
        fs::create_directory(folder / ("Archive " + std::to_string(i + 1) + ".pch"));
    createEmptyFile(folder / "README");
    createEmptyFile(folder / "Sequence 1.mid");
}

struct ListResult {
    bool ran = false;
    std::size_t names = 0;
    double fileListBox = -1;
    double fileListBoxRead = -1;
    double stdFilesystem = -1;
};

ListResult measureListing(const Options &options)
{
    TempFolder scratch("korvel-bench-list");
    const fs::path folder = scratch.path() / "Patches";
    const fs::path empty = scratch.path() / "Empty";
    fs::create_directory(folder);
    fs::create_directory(empty);
    std::printf("\nListing: creating %s patches and the files around them...\n", withThousands(options.files).c_str());
    std::fflush(stdout);
    createPatchCollection(folder, options.files);

    // The list sets the current directory on every read; ours is given back at the end.
    const fs::path ownFolder = fs::current_path();

    ListResult result;
    {
        korvel::FileListBox list;
        list.resize(184, 420);
        list.setItemHeight(13);
        list.setDirectory(empty.string());
        list.setMask("*.pch");
        list.show();
        QCoreApplication::processEvents();

        const std::vector<std::string> expected = listWithStdFilesystem(folder);
        // Every read makes the list start over; it is timed until it has laid out and drawn its rows,
        // as a user would see it. The event loop then gets whatever is left.
        auto readWithList = [&](double *readOnly) {
            const auto start = Clock::now();
            list.setDirectory(folder.string());
            const auto read = Clock::now();
            list.doItemsLayout();
            list.repaint();
            const auto drawn = Clock::now();
            if (list.fileNames() != expected)
                throw std::runtime_error("FileListBox and std::filesystem listed different names");
            QCoreApplication::processEvents();
            if (readOnly)
                *readOnly = millisecondsBetween(start, read);
            return millisecondsBetween(start, drawn);
        };
        auto readWithStd = [&] {
            const auto start = Clock::now();
            std::vector<std::string> names = listWithStdFilesystem(folder);
            benchmark::DoNotOptimize(names.data());
            const auto end = Clock::now();
            if (names != expected)
                throw std::runtime_error("std::filesystem listed different names on a second read");
            return millisecondsBetween(start, end);
        };

        readWithList(nullptr);
        readWithStd();
        std::vector<double> listSamples, readSamples, stdSamples;
        for (int trial = 0; trial < options.listTrials; ++trial) {
            double readOnly = 0;
            if (trial % 2 == 0) {
                listSamples.push_back(readWithList(&readOnly));
                stdSamples.push_back(readWithStd());
            } else {
                stdSamples.push_back(readWithStd());
                listSamples.push_back(readWithList(&readOnly));
            }
            readSamples.push_back(readOnly);
        }
        result.ran = true;
        result.names = expected.size();
        result.fileListBox = median(listSamples);
        result.fileListBoxRead = median(readSamples);
        result.stdFilesystem = median(stdSamples);
        std::printf("  %s names listed; %d trials each\n",
            withThousands(static_cast<long long>(expected.size())).c_str(), options.listTrials);
        std::printf("  FileListBox     median %7.2f ms (setDirectory alone %.2f ms, the rest layout and drawing)\n",
            result.fileListBox, result.fileListBoxRead);
        std::printf("  std::filesystem median %7.2f ms\n", result.stdFilesystem);
        std::fflush(stdout);
    }
    fs::current_path(ownFolder);
    return result;
}

// ---- Options and summary

// ---- The stamp marks of a big folder

struct MarksResult {
    bool ran = false;
    double window = -1; // entering the folder until every mark has arrived
    double plainRead = -1; // reading every patch's Notes in a loop
};

// Whether every patch listed has its mark.
bool allMarked(const korvel::FileListBox &list)
{
    const QAbstractItemModel *model = list.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!model->index(row, 0).data(korvel::FileListModel::kMarkRole).isValid())
            return false;
    }
    return true;
}

MarksResult measureMarks(const Options &options)
{
    TempFolder scratch("korvel-bench-marks");
    const fs::path folder = scratch.path() / "Patches";
    const fs::path empty = scratch.path() / "Empty";
    std::printf("\nMarks: creating %s patches...\n", withThousands(options.files).c_str());
    std::fflush(stdout);
    createMarkedPatches(folder, options.files);
    fs::create_directory(empty);
    korvel::setIniFileNameForTesting((scratch.path() / "korvel.INI").string());
    const fs::path ownFolder = fs::current_path();

    MarksResult result;
    {
        korvel::TFormMain window;
        window.show();
        window.setCurrentMessage("Bench", {kMarkMessage[0], kMarkMessage[1]});
        auto *list = window.findChild<korvel::FileListBox *>(QStringLiteral("FileListBox"));
        bool changed = false;
        QObject::connect(list->model(), &QAbstractItemModel::dataChanged, [&] { changed = true; });
        auto enterAndWait = [&] {
            window.SetPatchRoot(empty.string());
            QCoreApplication::processEvents();
            changed = false;
            const auto start = Clock::now();
            window.SetPatchRoot(folder.string());
            const auto deadline = start + std::chrono::seconds(120);
            for (;;) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                if (changed) {
                    changed = false;
                    if (allMarked(*list))
                        break;
                }
                if (Clock::now() > deadline)
                    throw std::runtime_error("the marks did not all arrive within 120 s");
            }
            return millisecondsBetween(start, Clock::now());
        };
        auto readInALoop = [&] {
            const auto start = Clock::now();
            std::size_t lines = 0;
            for (const auto &entry : fs::directory_iterator(folder)) {
                korvel::LineList notes;
                korvel::TPatchFile(entry.path().string()).ReadSection("Notes", &notes);
                lines += notes.size();
            }
            benchmark::DoNotOptimize(lines);
            return millisecondsBetween(start, Clock::now());
        };
        enterAndWait();
        readInALoop();
        std::vector<double> windowSamples, loopSamples;
        for (int trial = 0; trial < options.listTrials; ++trial) {
            windowSamples.push_back(enterAndWait());
            loopSamples.push_back(readInALoop());
        }
        result.ran = true;
        result.window = median(windowSamples);
        result.plainRead = median(loopSamples);
        std::printf("  the window, until every mark has arrived: median %7.1f ms\n", result.window);
        std::printf("  reading every patch's Notes in a loop:    median %7.1f ms\n", result.plainRead);
        std::fflush(stdout);
    }
    fs::current_path(ownFolder);
    korvel::setIniFileNameForTesting({});
    return result;
}

int parseCount(const char *text, const char *option)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 1 || value > 1000000)
        throw std::invalid_argument(std::string("bad value for ") + option + ": " + text);
    return static_cast<int>(value);
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *prefix) -> const char * {
            return arg.rfind(prefix, 0) == 0 ? argv[i] + std::strlen(prefix) : nullptr;
        };
        if (const char *trials = value("--trials="))
            options.startupTrials = parseCount(trials, "--trials");
        else if (const char *listTrials = value("--list-trials="))
            options.listTrials = parseCount(listTrials, "--list-trials");
        else if (const char *files = value("--files="))
            options.files = std::max(parseCount(files, "--files"), 100);
        else if (arg == "--skip-startup")
            options.startup = false;
        else if (arg == "--skip-list")
            options.list = false;
        else if (arg == "--skip-marks")
            options.marks = false;
        else
            throw std::invalid_argument("unknown option " + arg
                + " (known: --trials=N --list-trials=N --files=N --skip-startup --skip-list --skip-marks)");
    }
    return options;
}

void printMarksSummary(const Options &options, const StartupResult &startup, const MarksResult &marks)
{
    if (startup.bigRan) {
        const double ratio = startup.bigFolder.painted / startup.emptyFolder.painted;
        std::printf(
            "Start-up, %s-patch folder:  first drawn %.0f ms / empty folder %.0f ms = %.2fx (goal <= %.1fx: %s)\n",
            withThousands(options.files).c_str(), startup.bigFolder.painted, startup.emptyFolder.painted, ratio,
            kStartupGoal, ratio <= kStartupGoal ? "met" : "MISSED");
    }
    if (!options.marks) {
        std::printf("Marks: not measured (--skip-marks)\n");
    } else if (marks.ran) {
        const double ratio = marks.window / marks.plainRead;
        std::printf(
            "Marks of %s patches: window %.0f ms / plain loop %.0f ms = %.2fx (goal <= %.1fx: %s; "
            "window <= %.0f ms: %s)\n",
            withThousands(options.files).c_str(), marks.window, marks.plainRead, ratio, kMarksRatioGoal,
            ratio <= kMarksRatioGoal ? "met" : "MISSED", kMarksGoalMs, marks.window <= kMarksGoalMs ? "met" : "MISSED");
    } else {
        std::printf("Marks: not measured (failed, see above)\n");
    }
}

void printSummary(const Options &options, const StartupResult &startup, const ListResult &list)
{
    std::printf("\nSummary (medians, all measured in this run)\n");
    if (!options.startup) {
        std::printf("Main window shown: not measured (--skip-startup)\n");
    } else if (startup.ran) {
        for (const auto &[what, times] : {std::pair{"Main window mapped:", &StartupTimes::mapped},
                 std::pair{"Main window first drawn:", &StartupTimes::painted}}) {
            const double ratio = startup.korvel.*times / (startup.minimal.*times);
            std::printf("%-25s korvel %.0f ms / minimal %.0f ms = %.2fx (goal <= %.1fx: %s)\n", what,
                startup.korvel.*times, startup.minimal.*times, ratio, kStartupGoal,
                ratio <= kStartupGoal ? "met" : "MISSED");
        }
    } else {
        std::printf("Main window shown: not measured (%s)\n",
            startup.skipped.empty() ? "failed, see above" : startup.skipped.c_str());
    }
    if (!options.list) {
        std::printf("List patches: not measured (--skip-list)\n");
    } else if (list.ran) {
        std::printf("List %s patches: FileListBox %.1f ms / std::filesystem %.1f ms = %.2fx\n",
            withThousands(static_cast<long long>(list.names)).c_str(), list.fileListBox, list.stdFilesystem,
            list.fileListBox / list.stdFilesystem);
    } else {
        std::printf("List patches: not measured (failed, see above)\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BenchStartup: %s\n", error.what());
        return 2;
    }

    int status = 0;
    StartupResult startup;
    ListResult list;
    // The start-up runs first: the listing sets QT_QPA_PLATFORM for this process.
    if (options.startup) {
        try {
            startup = measureStartup(options);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "BenchStartup: start-up: %s\n", error.what());
            status = 1;
        }
    }
    // The listing and the marks run in this process, under Qt's offscreen platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    if (options.list) {
        try {
            list = measureListing(options);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "BenchStartup: listing: %s\n", error.what());
            status = 1;
        }
    }
    MarksResult marks;
    if (options.marks) {
        try {
            marks = measureMarks(options);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "BenchStartup: marks: %s\n", error.what());
            status = 1;
        }
    }
    printSummary(options, startup, list);
    printMarksSummary(options, startup, marks);
    return status;
}
