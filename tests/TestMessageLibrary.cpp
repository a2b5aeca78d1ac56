// The message library in the configuration file: what a read makes of every file, damaged ones
// included, the exact file that a save leaves, and saves that cannot write.

#include "TestSupport.h"

#include "core/config/MessageLibrary.h"
#include "core/io/InOutError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using korvel::KorvelError;
using korvel::LineList;
using korvel::LoadMessages;
using korvel::MessageLibrary;
using korvel::SaveMessages;
using korvel::TNotesList;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;
using namespace std::string_literals;

namespace {

using Names = std::vector<std::string>;
using Lines = std::vector<LineList>;

// Stands for "no configuration file at all" in the tables.
const std::string kNoFile = "<no file>";

// Gives file bytes to QCOMPARE as a QByteArray, so that a failed comparison can print both sides
// instead of only saying that they differ.
QByteArray shown(const std::string &bytes)
{
    // The length is passed explicitly, so a zero byte inside the text would not cut it short.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Builds the library that a test saves. The two lists are parallel, one entry of lines for each
// name, and nothing here checks that their lengths agree.
MessageLibrary library(const Names &names, const Lines &lines, int current)
{
    MessageLibrary result;
    result.Names = names;
    for (const auto &entry : lines)
        result.Notes.Add(entry);
    result.Current = current;
    return result;
}

// Copies the lists out by index into a plain vector, which QCOMPARE can compare with the expected
// lines of a table row.
Lines linesOf(const TNotesList &notes)
{
    Lines result;
    for (std::size_t i = 0; i < notes.Count(); ++i)
        result.push_back(notes.Items(i));
    return result;
}

// The file for a "Settings" section followed by the given lines.
std::string settings(const std::string &notesCount, const Names &rest = {}, const std::string &current = {})
{
    // Left=10 stands in for a setting that is not part of the library. An empty count or current
    // leaves its key out altogether, which differs from writing "0". The remaining lines follow
    // these keys, so they should start with a header of their own: settings("1", {"[Notes0]",
    // "Name=A"}) gives [Settings], Left=10, NotesCount=1, [Notes0], Name=A.
    Names lines{"[Settings]", "Left=10"};
    if (!notesCount.empty())
        lines.push_back("NotesCount=" + notesCount);
    if (!current.empty())
        lines.push_back("CurrentNotes=" + current);
    lines.insert(lines.end(), rest.begin(), rest.end());
    return crlf(lines);
}

// The names expected for messages that have no Name key: nonames(2) is Noname0, Noname1. The
// number is the index of the message, counted from 0.
Names nonames(int count)
{
    Names names;
    for (int i = 0; i < count; ++i)
        names.push_back("Noname" + std::to_string(i));
    return names;
}

// What one measured run left: its exit code, its peak memory, and its error output without the
// line of the measuring program.
struct Listing {
    int exitCode = -1;
    long peakKiB = 0;
    std::string err;
};

// `korvel-stamp list` on the configuration file, with its peak resident size.
Listing listMeasured(const QString &config)
{
    // The address sanitizer keeps freed memory aside for a while: that memory is its own, not the
    // program's, so the measured program keeps none.
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    // Replaces the whole variable in this process before the run starts, so that the measured
    // program inherits it. The old value is put back right after the run.
    qputenv("ASAN_OPTIONS", "quarantine_size_mb=0");
    const auto result = testsupport::run(
        QStringLiteral(KORVEL_PEAK_MEMORY_BIN), {testsupport::stampBinary(), "list", "--config", config});
    // A null array means that the variable was not set before, so it is removed again rather than
    // left behind with an empty value.
    if (options.isNull())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", options);

    Listing listing;
    listing.exitCode = result.exitCode;
    listing.err = result.err;
    // The search runs from the end, so an earlier "peak-kib=" in the program's own messages is not
    // taken for the measurement. The mark is 9 characters long, hence the + 9, and std::stol stops
    // at the first character after the digits. Erasing from the mark onwards leaves in err what
    // the listing itself wrote.
    const auto last = listing.err.rfind("peak-kib=");
    if (last != std::string::npos) {
        listing.peakKiB = std::stol(listing.err.substr(last + 9));
        listing.err.erase(last);
    }
    return listing;
}

// Runs f and turns a KorvelError into its text, so that one QCOMPARE checks both that the error
// came and what it says. Without an error the placeholder text makes that comparison fail
// readably. Exceptions of other types pass through.
template<typename F> QString errorOf(F &&f)
{
    try {
        f();
    } catch (const KorvelError &e) {
        return QString::fromStdString(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

// The test tables carry these types through addColumn and QFETCH, which work on metatypes. The
// macro has to stand outside the namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Names)
Q_DECLARE_METATYPE(Lines)

class TestMessageLibrary final : public QObject {
    Q_OBJECT

private:
    // A fresh folder for each test function and each row of its table: init makes it and cleanup
    // destroys it together with its files, so no row sees what another one wrote.
    std::unique_ptr<QTemporaryDir> m_dir;

    // The one configuration file name that the tests use. It must stay the same as the name that
    // leftovers takes out of its listing.
    QString path() const { return m_dir->filePath(QStringLiteral("korvel.INI")); }
    std::string iniPath() const { return path().toStdString(); }

    // Everything in the folder but the configuration file: a failed pass must leave nothing behind.
    QStringList leftovers() const
    {
        // Hidden entries are listed too, so a temporary file whose name starts with a dot is also
        // caught.
        QStringList names = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("korvel.INI"));
        return names;
    }

    // Compares everything in a library except Damaged, which counts checks on its own. A failed
    // QCOMPARE returns from this helper only: the test is marked as failed, but its remaining
    // lines still run.
    void checkLibrary(const MessageLibrary &read, const Names &names, const Lines &lines, int current)
    {
        // Names and Notes are parallel lists, so their lengths must agree before the entries can
        // be matched by index.
        QCOMPARE(read.Names.size(), read.Notes.Count());
        QCOMPARE(read.Names, names);
        QCOMPARE(linesOf(read.Notes), lines);
        QCOMPARE(read.Current, current);
    }

private slots:
    // QTest calls this before every test function and before every row of a table, not just once
    // for the class.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { m_dir.reset(); }

    // Checks the list on its own, without a file: Add returns the index of the new entry, which is
    // the count before the call, and an entry without lines takes an index like any other.
    void notesList()
    {
        TNotesList notes;
        QCOMPARE(notes.Add({"a"}), std::size_t(0));
        QCOMPARE(notes.Add({}), std::size_t(1));
        QCOMPARE(notes.Add({"c1", "c2"}), std::size_t(2));
        // Deleting moves the later entries down by one: "c1", "c2" goes from index 2 to index 1,
        // where the next lines find it.
        notes.Delete(1);
        QCOMPARE(linesOf(notes), (Lines{{"a"}, {"c1", "c2"}}));
        // Items gives access to the stored entry itself, so a change made through it is seen by
        // the next call.
        notes.Items(1).push_back("c3");
        QCOMPARE(notes.Items(1), (LineList{"c1", "c2", "c3"}));
        // Two entries are left, so index 2 is the first one past the end. It must throw rather
        // than be ignored.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, notes.Delete(2));
        notes.Clear();
        QCOMPARE(notes.Count(), std::size_t(0));
        // Clearing a list that is already empty is allowed and changes nothing.
        notes.Clear();
        QCOMPARE(notes.Count(), std::size_t(0));
    }

    // ---- Reading

    void load_data()
    {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<Names>("names");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("current");

        // A complete message section. The rows with a missing, zero, negative or unreadable
        // NotesCount hold it as well, which shows that the count decides what is read and that a
        // section alone does not make a message.
        const Names notes0{"[Notes0]", "Name=First", "Count=1", "L0=one"};
        QTest::newRow("no file") << kNoFile << Names{} << Lines{} << -1;
        QTest::newRow("empty file") << ""s << Names{} << Lines{} << -1;
        QTest::newRow("no NotesCount, sections present") << settings("", notes0, "0") << Names{} << Lines{} << -1;
        QTest::newRow("NotesCount 0") << settings("0", notes0, "0") << Names{} << Lines{} << -1;
        QTest::newRow("NotesCount negative") << settings("-3", notes0, "0") << Names{} << Lines{} << -1;
        QTest::newRow("NotesCount not a number") << settings("two", notes0) << Names{} << Lines{} << -1;
        QTest::newRow("one message") << settings("1", notes0, "0") << Names{"First"} << Lines{{"one"}} << 0;
        QTest::newRow("keys found whatever their case, hex count")
            << crlf({"[settings]", "notescount=0x1", "[NOTES0]", "name=First", "COUNT=$2", "l1=two"}) << Names{"First"}
            << Lines{{"", "two"}} << -1;
        // Only Notes1 exists, so messages 0 and 2 are made up. Each takes the number of its own
        // position, not a running number of unnamed messages, hence Noname0 and Noname2.
        QTest::newRow("more messages than sections: Noname with its own index")
            << settings("3", {"[Notes1]", "Name=Second", "Count=1", "L0=x"}, "2")
            << Names{"Noname0", "Second", "Noname2"} << Lines{{}, {"x"}, {}} << 2;
        QTest::newRow("section without Count has no lines")
            << settings("1", {"[Notes0]", "Name=N", "L0=a", "L1=b"}) << Names{"N"} << Lines{{}} << -1;
        QTest::newRow("negative Count has no lines")
            << settings("1", {"[Notes0]", "Name=N", "Count=-1", "L0=a"}) << Names{"N"} << Lines{{}} << -1;
        QTest::newRow("Count 0 has no lines")
            << settings("1", {"[Notes0]", "Name=N", "Count=0", "L0=a"}) << Names{"N"} << Lines{{}} << -1;
        // Count alone sets the number of lines: L1 and L3 are missing and become empty lines,
        // while L9 lies past the four lines and is ignored.
        QTest::newRow("more lines than keys: empty lines for missing keys")
            << settings("1", {"[Notes0]", "Name=N", "Count=4", "L0=a", "L2=c", "L9=z"}) << Names{"N"}
            << Lines{{"a", "", "c", ""}} << -1;
        QTest::newRow("empty lines and blank values read as empty")
            << settings("1", {"[Notes0]", "Count=2", "L0=", "L1=  "}) << Names{"Noname0"} << Lines{{"", ""}} << -1;
        // A Name key with nothing after it is a name that happens to be empty. Only a missing key,
        // as in Notes1, brings in the made-up name.
        QTest::newRow("empty Name is an empty name, not Noname")
            << settings("2", {"[Notes0]", "Name=", "[Notes1]", "Count=0"}) << Names{"", "Noname1"} << Lines{{}, {}}
            << -1;
        QTest::newRow("CurrentNotes in range") << settings("2", {}, "1") << nonames(2) << Lines{{}, {}} << 1;
        // Valid indexes run from 0 to the count less one, so 2 is already out of range with two
        // messages. Any value outside the range is read as -1, no current message, and is not
        // moved to the nearest valid index.
        QTest::newRow("CurrentNotes equal to the count") << settings("2", {}, "2") << nonames(2) << Lines{{}, {}} << -1;
        QTest::newRow("CurrentNotes above the count") << settings("2", {}, "7") << nonames(2) << Lines{{}, {}} << -1;
        QTest::newRow("CurrentNotes below -1") << settings("2", {}, "-5") << nonames(2) << Lines{{}, {}} << -1;
        QTest::newRow("CurrentNotes without messages") << settings("0", {}, "0") << Names{} << Lines{} << -1;
        // Messages are told apart by their section number. Equal names, or names that differ only
        // in case, neither merge nor replace each other.
        QTest::newRow("repeated names stay separate messages, in order") << settings("3",
            {"[Notes0]", "Name=Same", "Count=1", "L0=a", "[Notes1]", "Name=Same", "Count=1", "L0=b", "[Notes2]",
                "Name=same", "Count=0"}) << Names{"Same", "Same", "same"} << Lines{{"a"}, {"b"}, {}}
                                                                         << -1;
        // Three different letters show which part of the value was kept: the first 2047 characters
        // are 1000 a, 1000 b and 47 c.
        const std::string x3000 = std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c');
        QTest::newRow("3000-character line and name read as their first 2047")
            << settings("1", {"[Notes0]", "Name=" + x3000, "Count=1", "L0=" + x3000}) << Names{x3000.substr(0, 2047)}
            << Lines{{x3000.substr(0, 2047)}} << -1;
    }

    void load()
    {
        QFETCH(std::string, file);
        QFETCH(Names, names);
        QFETCH(Lines, lines);
        QFETCH(int, current);
        if (file != kNoFile)
            writeBytes(path(), file);
        checkLibrary(LoadMessages(iniPath()), names, lines, current);
        QCOMPARE(leftovers(), QStringList());
        if (file == kNoFile)
            QVERIFY(!QFileInfo::exists(path())); // reading creates nothing
    }

    // Counts are believed as far as the file can account for them: made-up messages and lines, all
    // together, no more than the headers and keys the file holds. A count beyond that is damage: it
    // is cut after the last entry the file holds, and the library says so.
    void counts_data()
    {
        // Rows for the limit on made-up entries. The entries held include those that settings
        // adds: the [Settings] header, Left and NotesCount.
        QTest::addColumn<std::string>("file");
        QTest::addColumn<Names>("names");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("damaged");

        QTest::newRow("NotesCount 3 with two sections: a third message Noname2")
            << settings("3", {"[Notes0]", "Name=A", "[Notes1]", "Name=B"}) << Names{"A", "B", "Noname2"}
            << Lines{{}, {}, {}} << -1 << false;
        QTest::newRow("Count 5 with three line keys: two empty lines")
            << settings("1", {"[Notes0]", "Name=A", "Count=5", "L0=a", "L1=b", "L2=c"}) << Names{"A"}
            << Lines{{"a", "b", "c", "", ""}} << -1 << false;
        // The file holds two headers and four keys, six entries in all. The lines L0 to L4 are
        // made up, five of them, and fit.
        QTest::newRow("made-up entries up to the entries held")
            << settings("1", {"[Notes0]", "Count=6", "L5=f"}) << Names{"Noname0"} << Lines{{"", "", "", "", "", "f"}}
            << -1 << false;
        // Still six entries, but reaching L7 would take seven made-up lines. The key is therefore
        // out of reach and the message ends up without lines.
        QTest::newRow("one made-up entry beyond them is damage")
            << settings("1", {"[Notes0]", "Count=8", "L7=h"}) << Names{"Noname0"} << Lines{{}} << -1 << true;
        // Three headers and six keys make nine entries. Notes0 uses three for its empty lines,
        // which leaves six. Notes1 asks for seven, so it is cut after L0, although seven would
        // have fitted had the allowance been its own.
        QTest::newRow("the allowance is shared by every count")
            << settings("2", {"[Notes0]", "Count=4", "L0=a", "[Notes1]", "Count=8", "L0=b"}) << nonames(2)
            << Lines{{"a", "", "", ""}, {"b"}} << -1 << true;
        QTest::newRow("NotesCount 65536 with one section: cut after it")
            << settings("65536", {"[Notes1]", "Name=B", "Count=65536", "L1=b"}) << Names{"Noname0", "B"}
            << Lines{{}, {"", "b"}} << -1 << true;
        QTest::newRow("sections that each claim 65536 lines read what they hold")
            << settings("3",
                   {"[Notes0]", "Count=65536", "L0=a", "[Notes1]", "Count=65536", "[Notes2]", "Count=65536", "L2=c"})
            << nonames(3) << Lines{{"a"}, {}, {"", "", "c"}} << -1 << true;
        // The highest section held is Notes2, so three messages are read and the gap at 1 is made
        // up. CurrentNotes is checked against this cut count, not the one in the file, and 2 is
        // still in range.
        QTest::newRow("damaged NotesCount reads up to the highest section held")
            << settings("2147483647", {"[Notes0]", "Name=A", "Count=1", "L0=a", "[Notes2]", "Name=C"}, "2")
            << Names{"A", "Noname1", "C"} << Lines{{"a"}, {}, {}} << 2 << true;
        QTest::newRow("damaged NotesCount without sections reads nothing")
            << settings("2147483647", {"[Other]", "Name=X"}, "0") << Names{} << Lines{} << -1 << true;
        QTest::newRow("NotesCount 65537 is damage")
            << settings("65537", {"[Notes1]", "Name=B"}) << Names{"Noname0", "B"} << Lines{{}, {}} << -1 << true;
        // Only a section name that a read would ask for can extend the library: "Notes" and the
        // plain decimal index, in any case. Leading zeros, a sign, a space, a letter or a number
        // too large for an int do not count. That leaves [notes1], which counts although it is
        // empty.
        QTest::newRow("damaged NotesCount: an empty section counts, a name no read finds does not")
            << settings("99999999",
                   {"[Notes007]", "Name=Z", "[NotesX]", "[Notes-1]", "[notes1]", "[Notes 3]", "[Notes99999999999]"})
            << Names{"Noname0", "Noname1"} << Lines{{}, {}} << -1 << true;
        // Reaching the far section would mean making up nearly two billion messages, far more than
        // the entries held, so the library is cut after Notes1 instead.
        QTest::newRow("damaged NotesCount: a lone far index fills no memory")
            << settings("2147483647", {"[Notes1]", "Name=B", "[Notes2000000000]", "Name=Far"}) << Names{"Noname0", "B"}
            << Lines{{}, {}} << -1 << true;
        // L3 is the highest line key, so four lines are read. L03 is not another spelling of L3,
        // and Other is no line key at all.
        QTest::newRow("damaged Count reads up to the highest key held")
            << settings("1", {"[Notes0]", "Name=N", "Count=99999999", "L0=a", "L3=d", "Other=x", "L03=no"})
            << Names{"N"} << Lines{{"a", "", "", "d"}} << -1 << true;
        QTest::newRow("damaged Count without keys reads no lines")
            << settings("1", {"[Notes0]", "Name=N", "Count=65537"}) << Names{"N"} << Lines{{}} << -1 << true;
        // Messages 1 to 6 are made up between Notes0 and Notes7. With those granted, the five
        // empty lines needed to reach L5 no longer fit, so all eight messages are expected without
        // lines. CurrentNotes=0x10 is 16, past the eight messages, and reads as -1.
        Names sevenThenLate = nonames(7);
        sevenThenLate.push_back("lat");
        // Found by the fuzzer: the six messages made up after Notes0's made-up lines took the
        // allowance below zero, and the last section's Count was then believed, up to 2^31 lines.
        QTest::newRow("made-up messages after made-up lines stay within the allowance")
            << "[Settings]\nNotesCount=99999\nCurrentNotes=0x10\n[Notes0]\nCount=$7fffffff\nL5=x\n[Notes7]\n"
               "Name=lat\n[Note\n=Notes\nCount=99999"s
            << sevenThenLate << Lines(8) << -1 << true;
        QTest::newRow("damaged Count in a missing section reads no lines")
            << settings("2147483647", {"[Notes1]", "Count=2147483647", "L1=b"}) << Names{"Noname0", "Noname1"}
            << Lines{{}, {"", "b"}} << -1 << true;
    }

    void counts()
    {
        QFETCH(std::string, file);
        QFETCH(Names, names);
        QFETCH(Lines, lines);
        QFETCH(int, current);
        QFETCH(bool, damaged);
        writeBytes(path(), file);
        const MessageLibrary read = LoadMessages(iniPath());
        checkLibrary(read, names, lines, current);
        QCOMPARE(read.Damaged, damaged);
    }

    // Files of 1 MiB shaped to make a reader build the most: counts that ask for millions of messages
    // or lines, over the most sections, keys or lines that the size allows.
    void damagedFilesLoadInBoundedMemory_data()
    {
        // Each row gives a fixed start and one unit that is repeated until the file is full. Both
        // must end in a newline, because the test cuts off the last character of each.
        QTest::addColumn<std::string>("head");
        QTest::addColumn<QString>("unit"); // "%1" stands for a running number
        QTest::addColumn<std::string>("encoding");
        const std::string huge = "2147483647";
        QTest::newRow("sections that each claim 65536 lines") << "[Settings]\nNotesCount=65536\n"s
                                                              << "[Notes%1]\nCount=65536\n"
                                                              << "Windows-1252"s;
        // Blank lines are neither headers nor keys, so they make the file large without accounting
        // for any of the messages and lines that the counts claim.
        QTest::newRow("blank lines under huge counts")
            << "[Settings]\nNotesCount=" + huge + "\n[Notes0]\nCount=" + huge + "\n"
            << "\n"
            << "Windows-1252"s;
        QTest::newRow("line keys under a huge count") << "[Settings]\nNotesCount=1\n[Notes0]\nCount=" + huge + "\n"
                                                      << "L%1=\n"
                                                      << "Windows-1252"s;
        // At three bytes each with the newline, these keys reach close to 350,000 in 1 MiB. None
        // of them is a line key, yet each one is an entry that the file holds.
        QTest::newRow("the shortest keys") << "[Settings]\nNotesCount=1\n[Notes0]\nCount=" + huge + "\n"
                                           << "a=\n"
                                           << "Windows-1252"s;
        QTest::newRow("the shortest headers") << "[Settings]\nNotesCount=" + huge + "\n"
                                              << "[]\n"
                                              << "Windows-1252"s;
        QTest::newRow("message sections under a huge count") << "[Settings]\nNotesCount=" + huge + "\n"
                                                             << "[Notes%1]\n"
                                                             << "Windows-1252"s;
        QTest::newRow("UTF-16 line keys under a huge count")
            << "[Settings]\nNotesCount=1\n[Notes0]\nCount=" + huge + "\n"
            << "L%1=\n"
            << "UTF-16LE"s;
    }

    // Loading takes memory in proportion to the file, whatever its counts say, and says that the file
    // is damaged. Measured in a process of its own: korvel-stamp listing the library.
    void damagedFilesLoadInBoundedMemory()
    {
        QFETCH(std::string, head);
        QFETCH(QString, unit);
        QFETCH(std::string, encoding);
        constexpr std::size_t kFileSize = 1 << 20;
        const std::size_t unitSize = encoding == "UTF-16LE" ? 2 : 1; // the units are ASCII
        const std::string pattern = unit.toStdString();
        const auto number = pattern.find("%1");
        // The head goes in as one entry with its inner newlines. Its last newline is cut off,
        // since the size count takes one newline after every entry.
        std::vector<std::string> lines{head.substr(0, head.size() - 1)};
        std::size_t size = (head.size() + 1) * unitSize; // the UTF-16 mark counted too
        // Without a "%1" the same line is repeated; otherwise the running number makes each unit
        // different. The size is tested before a line is added, so the loop ends with the file at
        // or just under the limit.
        for (int i = 0;; ++i) {
            std::string line = pattern.substr(0, pattern.size() - 1);
            if (number != std::string::npos)
                line.replace(number, 2, std::to_string(i));
            if (size + (line.size() + 1) * unitSize > kFileSize)
                break;
            size += (line.size() + 1) * unitSize;
            lines.push_back(std::move(line));
        }
        writeBytes(path(), testsupport::encodedText(lines, encoding, "\n"));
        QVERIFY(QFileInfo(path()).size() <= qint64(kFileSize));
        // The file falls short by less than one more unit, and the longest unit is about 25 bytes,
        // so 64 leaves room. The check makes sure that the row really tests a file of full size.
        QVERIFY(QFileInfo(path()).size() > qint64(kFileSize) - 64);

        // The peak for an empty library is measured for the failure message only, where it shows
        // how much of the peak the program needs anyway.
        writeBytes(m_dir->filePath("empty.INI"), crlf({"[Settings]", "NotesCount=0"}));
        const Listing baseline = listMeasured(m_dir->filePath("empty.INI"));
        const Listing listing = listMeasured(path());
        QCOMPARE(listing.exitCode, 0);
        // Damage is reported on the error output but is not a failure: the listing still ends with
        // exit code 0.
        QVERIFY2(listing.err.find(" is damaged: ") != std::string::npos, listing.err.c_str());
        // 64 MiB, which is 64 times the size of the file. It is an absolute limit for the whole
        // process, not a margin above the empty library.
        const long limitKiB = 64 * 1024;
        QVERIFY2(listing.peakKiB < limitKiB,
            qPrintable(
                QStringLiteral("peak %1 KiB (an empty library: %2 KiB)").arg(listing.peakKiB).arg(baseline.peakKiB)));
    }

    // ---- Writing

    void save_data()
    {
        // Each row gives the file before the save, or kNoFile, the library to save, and the exact
        // bytes expected afterwards.
        QTest::addColumn<std::string>("before");
        QTest::addColumn<Names>("names");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("current");
        QTest::addColumn<std::string>("after");

        QTest::newRow("empty library, no file")
            << kNoFile << Names{} << Lines{} << -1 << crlf({"[Settings]", "NotesCount=0", "CurrentNotes=-1"});
        // A save touches only the sections that the new count covers. With a count of 0 the old
        // Notes0 stays as it is, and the new NotesCount keeps it from being read.
        QTest::newRow("empty library keeps the sections it does not count") << settings("1", {"[Notes0]", "Name=Old"},
            "0") << Names{} << Lines{} << -1 << settings("0", {"[Notes0]", "Name=Old"}, "-1");
        QTest::newRow("keys in the order Name, Count, L0, L1; a message without lines")
            << kNoFile << Names{"Two", "None"} << Lines{{"first", ""}, {}} << 0
            << crlf({"[Settings]", "NotesCount=2", "CurrentNotes=0", "", "[Notes0]", "Name=Two", "Count=2", "L0=first",
                   "L1=", "", "[Notes1]", "Name=None", "Count=0"});
        // The keys of the library change in place, so Left, Top and the comment keep their
        // positions. Notes0 is erased whole and written again at the end of the file, which is why
        // it now follows [Other] and why its own Extra=1 is gone too.
        QTest::newRow("a shorter message loses its old line keys; higher sections and other keys stay")
            << crlf({"; my settings", "[Settings]", "Left=10", "NotesCount=3", "CurrentNotes=2", "Top=20", "",
                   "[Notes0]", "Count=3", "L0=x", "L1=y", "L2=z", "Extra=1", "", "[Notes5]", "Name=Stale", "",
                   "[Other]", "K=v"})
            << Names{"Short"} << Lines{{"only"}} << -1
            << crlf({"; my settings", "[Settings]", "Left=10", "NotesCount=1", "CurrentNotes=-1", "Top=20", "",
                   "[Notes5]", "Name=Stale", "", "[Other]", "K=v", "", "[Notes0]", "Name=Short", "Count=1", "L0=only"});
    }

    void save()
    {
        QFETCH(std::string, before);
        QFETCH(Names, names);
        QFETCH(Lines, lines);
        QFETCH(int, current);
        QFETCH(std::string, after);
        if (before != kNoFile)
            writeBytes(path(), before);
        const MessageLibrary saved = library(names, lines, current);
        SaveMessages(iniPath(), saved);
        QCOMPARE(shown(readBytes(path())), shown(after));
        QCOMPARE(leftovers(), QStringList());
        // Reading the saved file back shows that the bytes expected in the table also mean the
        // same library to the reader.
        checkLibrary(LoadMessages(iniPath()), names, lines, current);
    }

    // Three messages, the second removed: its section goes at once, the save rewrites Notes0 and
    // Notes1, and the old Notes2 stays, never read, until a library of three is saved again.
    void removeTheSecondOfThree()
    {
        MessageLibrary lib = library({"A", "B", "C"}, {{"a1", "a2"}, {"b1"}, {"c1", "c2", "c3"}}, 2);
        SaveMessages(iniPath(), lib);

        // The name, the lines and Current have to be changed together. C moves from index 2 to 1,
        // so Current follows it to stay on the same message.
        lib.Names.erase(lib.Names.begin() + 1);
        lib.Notes.Delete(1);
        lib.Current = 1;
        // The index is the position in the file, where B is still Notes1. Only that section goes:
        // NotesCount=3 and CurrentNotes=2 stay as they were until the next save.
        korvel::EraseMessageSection(iniPath(), 1);
        QCOMPARE(shown(readBytes(path())),
            shown(crlf({"[Settings]", "NotesCount=3", "CurrentNotes=2", "", "[Notes0]", "Name=A", "Count=2", "L0=a1",
                "L1=a2", "", "[Notes2]", "Name=C", "Count=3", "L0=c1", "L1=c2", "L2=c3"})));

        SaveMessages(iniPath(), lib);
        // Both counted sections are erased and appended again, so they now stand after the stale
        // Notes2. C is in the file twice, but with NotesCount=2 only the copy in Notes1 is read.
        QCOMPARE(shown(readBytes(path())),
            shown(crlf({"[Settings]", "NotesCount=2", "CurrentNotes=1", "", "[Notes2]", "Name=C", "Count=3", "L0=c1",
                "L1=c2", "L2=c3", "", "[Notes0]", "Name=A", "Count=2", "L0=a1", "L1=a2", "", "[Notes1]", "Name=C",
                "Count=3", "L0=c1", "L1=c2", "L2=c3"})));
        checkLibrary(LoadMessages(iniPath()), {"A", "C"}, {{"a1", "a2"}, {"c1", "c2", "c3"}}, 1);

        // Three messages again: the stale Notes2 is erased and rewritten.
        SaveMessages(iniPath(), library({"A", "C", "D"}, {{"a1", "a2"}, {"c1", "c2", "c3"}, {"d1"}}, -1));
        // Now all three sections are covered by the count and rewritten, which also brings them
        // back into index order.
        QCOMPARE(shown(readBytes(path())),
            shown(crlf({"[Settings]", "NotesCount=3", "CurrentNotes=-1", "", "[Notes0]", "Name=A", "Count=2", "L0=a1",
                "L1=a2", "", "[Notes1]", "Name=C", "Count=3", "L0=c1", "L1=c2", "L2=c3", "", "[Notes2]", "Name=D",
                "Count=1", "L0=d1"})));
    }

    // Erasing the section of a message that the file does not hold changes nothing.
    void eraseMissingSection()
    {
        // The file holds only Notes0, so index 4 names a section that does not exist. That is no
        // error, and the file must stay the same byte for byte.
        const std::string file = settings("1", {"[Notes0]", "Name=A"});
        writeBytes(path(), file);
        korvel::EraseMessageSection(iniPath(), 4);
        QCOMPARE(shown(readBytes(path())), shown(file));
        QCOMPARE(leftovers(), QStringList());
    }

    // Whatever a name or line holds comes back as it was: bytes 0x80 to 0xFF, blanks and quotes at
    // the ends, "=", ";" and "[" inside, empty names and lines.
    void roundTrip()
    {
        // A bare value of blanks reads as empty, as the table for load shows. A save therefore has
        // to write names and lines with blanks or quotes at the ends in a form from which the read
        // gives back exactly the same bytes.
        const Names names{"\xA9 2024 J\xFCrgen", "  padded\t", "\"quoted\"", "'single'", "", "a=b ; [c]"};
        const Lines lines{{"\x80\x81\xFE\xFF", " lead", "trail ", "\"both\"", "'x'", "\"", ""},
            {";not a comment", "[not a header]", "k=v"}, {}, {"\t"}, {"\xA0nbsp\xA0"}, {"#", "L0=x"}};
        SaveMessages(iniPath(), library(names, lines, 5));
        checkLibrary(LoadMessages(iniPath()), names, lines, 5);
    }

    // One list of lines and no name: the lists are no longer parallel. The save must refuse them
    // before it touches the disk, so no file may appear.
    void mismatchedListsRefused()
    {
        TNotesList notes;
        notes.Add({"x"});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, SaveMessages(iniPath(), Names{}, notes, -1));
        QVERIFY(!QFileInfo::exists(path()));
    }

    // ---- Failures

    void unwritable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("configuration file is a folder") << QStringLiteral("folder");
        QTest::newRow("folder missing") << QStringLiteral("missing folder");
        QTest::newRow("read-only file") << QStringLiteral("read-only file");
    }

    // Save and erase raise "Unable to write to <path>" and write nothing; the library is unchanged.
    void unwritable()
    {
        QFETCH(QString, kind);
        QString file = path();
        std::string content;
        if (kind == "folder") {
            // A folder takes the name of the configuration file, so the path exists but cannot be
            // opened as a file for writing.
            QVERIFY(QDir().mkpath(file));
        } else if (kind == "missing folder") {
            // The parent folder does not exist, and a save must not create it. The check after the
            // calls looks for it.
            file = m_dir->filePath("missing/korvel.INI");
        } else {
            content = settings("1", {"[Notes0]", "Name=Old", "Count=1", "L0=old"}, "0");
            writeBytes(file, content);
            // Only the file loses its write permission; the folder stays writable. On Unix a new
            // file could still be renamed over this one, so the refusal has to come from the
            // permission of the file itself.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        const std::string name = file.toStdString();
        const MessageLibrary lib = library({"New", "Other"}, {{"n1", "n2"}, {}}, 1);
        const QString message = QStringLiteral("Unable to write to %1").arg(file);

        QCOMPARE(errorOf([&] { SaveMessages(name, lib); }), message);
        // Erasing fails with the same message in all three cases, even where there is no section
        // to erase. A missing section is passed over quietly only when the file can be written.
        QCOMPARE(errorOf([&] { korvel::EraseMessageSection(name, 0); }), message);

        checkLibrary(lib, {"New", "Other"}, {{"n1", "n2"}, {}}, 1);
        if (kind == "folder") {
            QVERIFY(QFileInfo(file).isDir());
            // The folder in place of the file must be empty as well, since leftovers looks only at
            // the level above it.
            QCOMPARE(QDir(file).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        } else if (kind == "missing folder") {
            QVERIFY(!QFileInfo::exists(m_dir->filePath("missing")));
        } else {
            QCOMPARE(shown(readBytes(file)), shown(content));
            // The read-only file can still be loaded and gives the old library, so the failed
            // calls left it whole.
            checkLibrary(LoadMessages(name), {"Old"}, {{"old"}}, 0);
        }
        QCOMPARE(leftovers(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestMessageLibrary)

#include "TestMessageLibrary.moc"
