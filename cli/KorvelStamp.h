#pragma once

#include "cli/CommandLine.h"
#include "cli/JsonReport.h"
#include "core/journal/JournalRun.h"
#include "core/stamp/StampJob.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class Catalogue;
class Journal;
struct CatalogueEntry;
struct MessageLibrary;

// korvel-stamp's commands (show, write, list, stamp, unstamp, check, undo, catalogue, notices, replace,
// --help, --version) over the core. The program
// runs them on its standard streams; tests run them in-process on streams of their own.
class KorvelStamp final {
public:
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 1;
    static constexpr int kExitUsage = 2;
    // Exit statuses after SIGHUP, SIGINT and SIGTERM are 128 and the signal's number, as a shell's are.
    static constexpr int kExitSignalBase = 128;

    // Where the commands read, write and look for the message library.
    struct Environment {
        std::FILE *out = stdout;
        std::FILE *err = stderr;
        int in = 0; // standard input's descriptor
        bool progressBar = false; // whether `err` is a terminal that shows a progress bar
        std::string configFile; // the library without --config
        std::string journalFolder; // where stamp and unstamp keep their journals; empty: none
        // The signal that asked the run to stop, or 0; null when nothing stops the run.
        const std::atomic<int> *stopSignal = nullptr;
    };

    explicit KorvelStamp(Environment environment);

    // Runs one command line (without the program's name); returns the exit status. Never raises: a
    // failure, running out of memory included, is reported on `err` with exit status 1.
    int run(const std::vector<std::string> &args);

    static const char *helpText();

private:
    // The commands, each on its own options; each returns the exit status.
    int show(const ShowOptions &options);
    int write(const WriteOptions &options);
    int list(const ListOptions &options);
    int stamp(const StampOptions &options);
    int unstamp(const UnstampOptions &options);
    int check(const CheckOptions &options);
    int repair(const RepairOptions &options);

    // What stamp, unstamp and check ask of the stamping job beside the options they share.
    struct BatchRun {
        std::string_view command; // "stamp", "unstamp", "check" or "repair"
        StampJob::Action action = StampJob::Action::Stamp;
        bool force = false;
        bool updateYear = false;
        bool current = false;
    };
    // stamp, unstamp and check: the report of what the command line asks for, the run's journal (null
    // when it keeps none), the journal closed (1 when that failed, else 0), and the output with the
    // exit status.
    int runBatch(const BatchOptions &options, const SaveOptions &save, const BatchRun &batch);
    // The patches that the paths reach; unless for JSON, the paths that are none are named on standard
    // error, and, for a run that writes, the links not followed.
    PatchCollector collectOperands(const std::vector<std::string> &paths, bool json, bool dryRun);
    // Whether every patch and folder named on the command line exists; each that does not is named on
    // standard error, a line of its own. A mistyped name is no patch that failed: the run refuses to
    // start (exit 2) rather than stamp the rest and count it.
    bool operandsExist(const std::vector<std::string> &paths);
    BatchReport batchReport(const BatchOptions &options, const SaveOptions &save, const BatchRun &batch);
    // The date given with --date, else today's (see stampDateToday()). A SOURCE_DATE_EPOCH that gives
    // no date is the caller's to mend, as a wrong option is: UsageError, told on one line (exit 2).
    static std::string stampDate(const std::optional<std::string> &given);
    std::unique_ptr<Journal> batchJournal(
        const SaveOptions &save, const BatchRun &batch, const BatchReport &report) const;
    bool finishJournal(Journal *journal, const StampJob &job);
    // Runs a batch as every batch runs: Ctrl-C stops it between patches, each failure is told as it
    // comes (on standard error, unless the output is JSON), the progress bar shows how far it is.
    void runJob(StampJob &job, bool json);
    int finishBatch(const BatchReport &report, StampJob::Action action, std::size_t failed, bool json);
    std::size_t chosenMessage(
        const std::optional<std::string> &message, const MessageLibrary &library, const std::string &configFile) const;
    // Whether a checked patch counts as lacking the message.
    static bool lacks(const StampJob &job, std::size_t patch, bool current);
    void printCheck(const BatchReport &report, std::size_t failed);
    std::string dryRunListing(const BatchReport &report) const;
    static std::string stampSummary(const BatchReport &report, std::size_t failed);
    void printStampSummary(const BatchReport &report, std::size_t failed);
    // catalogue and notices, over the patches the operands reach, with the user's own message.
    int catalogue(const CatalogueOptions &options);
    int notices(const NoticesOptions &options);
    struct OwnMessage {
        bool found = false;
        std::string name; // Windows-1252
        LineList lines;
    };
    OwnMessage ownMessage(const MessageOptions &options);
    int replace(const ReplaceOptions &options);
    std::vector<CatalogueEntry> catalogueEntries(
        const std::vector<std::string> &paths, const Catalogue &catalogue, bool tellFailures);
    // undo and undo --list.
    int undo(const UndoOptions &options);
    // The runs of the journal folder; another user's journal is named on standard error.
    std::vector<JournalRun> journalRuns();
    // The run `undo` names, or the last one a plain undo takes; raises when there is none.
    JournalRun chosenRun(const std::optional<std::string> &chosen);
    void listRuns();
    void printVersion();

    // The library that --config names, or the window's own; `configFile` is set to its path.
    MessageLibrary loadLibrary(const std::optional<std::string> &config, std::string &configFile);
    // Reads up to `size` bytes of standard input; 0 at its end. Raises "standard input: ..." on a failure.
    std::size_t readInput(char *buffer, std::size_t size);
    void writeOut(const std::string &bytes);
    void flushOut();
    void printError(const std::string &message);
    int runCommand(const std::vector<std::string> &args);
    // Runs the command that the options are of.
    int runOptions(const CommandLine &command);
    // Reports a failure that ended the run, even where no memory is left to say it.
    void reportFailure(const std::exception &error) noexcept;
    int stopSignal() const;

    Environment m_env;
};

} // namespace korvel
