// korvel-stamp: the process around its commands, which live in KorvelStamp.

#include "cli/KorvelStamp.h"
#include "core/config/ConfigFile.h"
#include "core/io/InOutError.h"
#include "core/journal/JournalFolder.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The signal that asked the run to stop, or 0.
std::atomic<int> stopSignal{0};

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// SIGHUP, SIGINT and SIGTERM end the run between two patches, never in the middle of one. A call that
// waits (a read of standard input, a lock) is interrupted rather than started again, so that the run
// sees the stop; a second signal of the kind ends the process at once. SIGPIPE is ignored: a closed
// pipe or terminal fails the write that meets it, and the run still removes its temporary files.
void catchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
        ::sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// The configuration file of the KoRvel window, which is built and installed in the same folder as
// this program: the window's korvel.INI is found by the window's own rule.
std::string defaultConfigFile()
{
    const std::string self = korvel::executablePath();
    const auto slash = self.rfind('/');
    const std::string window = self.substr(0, slash == std::string::npos ? 0 : slash + 1) + "korvel";
    return korvel::configurationFileFor(window, korvel::userConfigFolder()).path;
}

} // namespace

int main(int argc, char *argv[])
{
    catchStopSignals();
    try {
        korvel::KorvelStamp::Environment environment;
        environment.in = STDIN_FILENO;
        environment.progressBar = ::isatty(STDERR_FILENO) == 1;
        environment.configFile = defaultConfigFile();
        // The journals follow the window's configuration file, whatever --config names.
        environment.journalFolder = korvel::JournalFolder::forConfigurationFile(environment.configFile);
        environment.stopSignal = &stopSignal;
        return korvel::KorvelStamp(environment).run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception &error) {
        // Only running out of memory before the run could start comes here.
        std::fprintf(stderr, "korvel-stamp: %s\n", korvel::failureText(error));
    }
    return korvel::KorvelStamp::kExitFailure;
}
