// The korvel-stamp command, run as a user's script would run it: its commands in this process, on
// streams of the test's own, and the real program where the process itself matters (exit status,
// signals, standard input closed, two runs at once).

#include "InProcessStamp.h"
#include "TestSupport.h"

#include "cli/CommandLine.h"
#include "cli/CommandTable.h"
#include "cli/KorvelStamp.h"
#include "core/io/Windows1252.h"
#include "core/patch/NotesForm.h"
#include "core/patch/PatchFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using testsupport::crlf;
using testsupport::readBytes;
using testsupport::run;
using testsupport::stampBinary;
using testsupport::writeBytes;

using namespace std::string_literals;

// Runs the korvel-stamp command on small patches and message libraries written into a temporary
// folder, then compares standard output, standard error, exit status and the bytes left on disk.
// The helpers at the top build the input files, parse the output and spell out expected values.
// Most tests call stampCommand, and the others start the real program through run or QProcess.
// m_dir and m_patch are the shared state: init replaces both before each test and each data row,
// so no test sees another's files. A slot named with _data fills the table that the slot of the
// same name reads with QFETCH, which needs the metatypes declared here.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(testsupport::Stop)

namespace {

const std::string kPatch = crlf(
    {"[Header]", "Version=3.0", "[/Header]", "[Notes]", "first", "", "\xA9 me", "[/Notes]", "[ModuleDump]", "1 2 3"});

// A patch whose Notes hold the given lines, between a header and a module dump.
std::string patchWithNotes(const std::vector<std::string> &notes)
{
    // The lines go in exactly as given, with no conversion of empty ones. A test that describes a
    // patch after a save must therefore pass "." where the notes had an empty line: {"n", ""}
    // describes a patch before a save and {"n", "."} the same patch after it.
    std::vector<std::string> lines{"[Header]", "Version=3.0", "[/Header]", "[Notes]"};
    lines.insert(lines.end(), notes.begin(), notes.end());
    // The section after the Notes shows whether a save kept what follows the closing marker, since
    // the tests compare whole files and not just the Notes.
    lines.insert(lines.end(), {"[/Notes]", "[ModuleDump]", "1 2 3"});
    return crlf(lines);
}

// A library of three messages, "Copyright" (current) twice: the copyright sign and the names' "é"
// as Windows-1252 bytes.
const std::vector<std::string> kLibraryLines{"[Settings]", "NotesCount=3", "CurrentNotes=1", "[Notes0]", "Name=Short",
    "Count=1", "L0=short line", "[Notes1]", "Name=Copyright", "Count=3", "L0=\xA9 2026 Ren\xE9",
    "L1=", "L2=All rights reserved", "[Notes2]", "Name=Copyright", "Count=1", "L0=second of the name"};
// Built from kLibraryLines, which must stay defined above it: objects at namespace scope in one
// source file are initialised in the order of their definitions. libraryIn encodes the same lines,
// so a change to them reaches both forms of the library.
const std::string kLibrary = crlf(kLibraryLines);

// The library as an editor saves it in another encoding.
std::string libraryIn(const std::string &encoding)
{
    // The lines are first turned from Windows-1252 into UTF-8, the form that encodedText is given,
    // so the byte 0xA9 becomes 0xC2 0xA9 before the wanted encoding is applied. Handing over the
    // raw bytes would put invalid UTF-8 into the file.
    std::vector<std::string> lines;
    for (const auto &line : kLibraryLines)
        lines.push_back(korvel::windows1252ToUtf8(line));
    return testsupport::encodedText(lines, encoding);
}

// A library whose messages hold fields: "Copyright" (current) with {year}, "Signed" with {patch} and
// {date}.
const std::string kFieldLibrary = crlf({"[Settings]", "NotesCount=2", "CurrentNotes=0", "[Notes0]", "Name=Copyright",
    "Count=2", "L0=\xA9 {year} Jane", "L1=", "[Notes1]", "Name=Signed", "Count=1", "L0={patch}, {date}"});

// The patches of a run's JSON document, by path.
std::map<QString, QJsonObject> patchesByPath(const QJsonObject &document)
{
    // Keyed by path so that a test can look up one patch whatever its place in the array. Two
    // entries of one path would leave just the later one here, so the number of patches has to be
    // checked through the document's counts.
    std::map<QString, QJsonObject> patches;
    for (const auto &entry : document["patches"].toArray())
        patches[entry.toObject()["path"].toString()] = entry.toObject();
    return patches;
}

// A command's standard output read by a real JSON parser.
QJsonObject parsedJson(const std::string &out)
{
    // Output that is not JSON does not stop the test here: the parser's reason and the raw text
    // are printed as a warning and the result is an empty object. The caller's next comparison of
    // a field then fails, with the warning above it to explain why.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), out.c_str());
    // A document whose top level is an array gives an empty object as well, so the callers also
    // check by their field comparisons that the output is one JSON object.
    return document.object();
}

const std::vector<std::string> kCopyrightLines{"\xA9 2026 Ren\xE9", ".", "All rights reserved"};

// Whether a stamp's summary says that it stamped `count` patches, some holding another author's
// notice (the real patches do).
bool stampedWithNotices(const std::string &summary, const std::string &count)
{
    // The pattern needs the plural "hold", so a summary with "1 holds another author's notice"
    // does not match. For count "42" it takes "Stamped 42 patches, 7 hold another author's notice"
    // and refuses a summary that also reports failures. count goes into the pattern unescaped and
    // must be plain digits.
    return QRegularExpression(
        QString::fromStdString("^Stamped " + count + " patches, [1-9]\\d* hold another author's notice\n$"))
        .match(QString::fromStdString(summary))
        .hasMatch();
}

// The text of a manual page's lines as man shows it, near enough for comparing words: font macros
// joined as groff joins them (".RB [ \-\-config" gives "[--config"), escapes resolved, one line of
// text for each line of source; requests other than font macros give an empty line.
std::vector<std::string> manText(const std::string &source)
{
    // One entry is added for each source line, including an empty string for a request that shows
    // no text. manSynopsis and manualPageShowsTheExamples rely on this: they find a place in the
    // source and use the same index in the result.
    std::vector<std::string> lines;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) {
        // The search starts again from the front after each replacement. It ends because each
        // round makes the line one character shorter.
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;)
            line.replace(at, 2, "-");
        if (line.empty() || line[0] != '.') {
            lines.push_back(line);
            continue;
        }
        // A request without arguments has no space, so find gives npos and substr takes the whole
        // line as the macro. The size comparison two lines below then keeps substr from starting
        // past the end of the line.
        const std::string macro = line.substr(0, line.find(' '));
        std::vector<std::string> words;
        std::istringstream rest(line.size() > macro.size() ? line.substr(macro.size() + 1) : std::string());
        // std::quoted reads an argument in double quotes as one word with its spaces kept, and
        // reads an unquoted one up to the next blank. Splitting at blanks alone would tear a
        // quoted argument apart and lose the spaces that belong to the text.
        for (std::string word; rest >> std::quoted(word);)
            words.push_back(word);
        std::string text;
        // Three characters including the dot, such as .RB, mean two alternating fonts, whose
        // arguments are joined without a space. The arguments of .B and .I are joined with one:
        // ".B a b" gives "a b", while ".RB a b" gives "ab".
        const bool alternating = macro.size() == 3; // .RB, .IR, .BI, ...
        for (const auto &word : words)
            text += (text.empty() || alternating ? "" : " ") + word;
        lines.push_back(macro == ".B" || macro == ".I" || alternating ? text : std::string());
    }
    return lines;
}

// The manual page's SYNOPSIS, one usage line a command, each as --help writes it.
std::vector<std::string> manSynopsis(const std::vector<std::string> &page)
{
    // Starts with one empty usage because the first command has no .br in front of it. Each .br
    // then opens the next one, so n commands are parted by n - 1 breaks.
    std::vector<std::string> usages(1);
    bool inSynopsis = false;
    std::istringstream source(readBytes(KORVEL_SOURCE_DIR "/share/man/korvel-stamp.1.in"));
    // Counts source lines in step with the entries of page. The increment stands in the loop
    // header so that the continue statements below cannot skip it; a missed step would pair each
    // later source line with another line's text.
    std::size_t i = 0;
    for (std::string raw; std::getline(source, raw); ++i) {
        // Each section heading sets the flag anew, so the heading after SYNOPSIS ends the
        // collecting. Headings are recognised in the raw source, because their macro name is gone
        // from the converted text.
        if (raw.rfind(".SH", 0) == 0) {
            inSynopsis = raw == ".SH SYNOPSIS";
            continue;
        }
        if (!inSynopsis)
            continue;
        // The break is looked for in the raw line for the same reason: in page it is only an empty
        // string. A usage that is spread over several source lines is joined with single spaces,
        // which gives the one long line that usage() returns.
        if (raw == ".br")
            usages.emplace_back();
        else
            usages.back() += (usages.back().empty() ? "" : " ") + page[i];
    }
    return usages;
}

// What the bash completion offers for the words typed so far, the last being completed.
QStringList completions(const QStringList &words)
{
    // Does by hand what bash does when Tab is pressed: it loads the script, sets COMP_WORDS and
    // COMP_CWORD, calls the completion function and prints COMPREPLY, one entry a line. Each word
    // is put between single quotes, so a word given here must not hold a single quote itself.
    QString script =
        QStringLiteral("source '%1'; COMP_WORDS=(").arg(KORVEL_SOURCE_DIR "/share/completion/korvel-stamp.bash");
    for (const auto &word : words)
        script += " '" + word + "'";
    // COMP_CWORD is the index of the last word, counted from zero: {"korvel-stamp", ""} gives 1,
    // the empty word being completed. The list must hold at least one word, or the index would be
    // -1.
    script +=
        QStringLiteral("); COMP_CWORD=%1; _korvel_stamp; printf '%s\\n' \"${COMPREPLY[@]}\"").arg(words.size() - 1);
    const auto result = run(QStringLiteral("bash"), {"-c", script});
    // printf writes one blank line when COMPREPLY is empty. Dropping empty parts turns that into
    // an empty list instead of one empty offer. The result is sorted, so callers must sort what
    // they expect before comparing.
    QStringList offered = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

// A command's struct of options as one line: the command, then each field that was given (a flag by
// its name, a value as NAME=VALUE, the operands joined by commas); a string field always shows.
class OptionsText final {
public:
    // The command's name comes first, so a row in the table also proves which option struct the
    // parser chose, not just what its fields hold.
    explicit OptionsText(const char *command)
        : m_text(command)
    {
    }

    // A flag that is off adds nothing, so an expected line names just the flags that are on, and
    // one set by mistake shows up as an extra word. Each method returns the object itself so that
    // the calls can be chained in the order the line is to have.
    OptionsText &flag(const char *name, bool set)
    {
        if (set)
            m_text += " "s + name;
        return *this;
    }
    // An empty string still shows, as "to=" for the option --to with an empty value. A plain
    // string field has no state for "not given", so its default is visible as well, as in
    // "section=Notes".
    OptionsText &value(const char *name, const std::string &value)
    {
        m_text += " "s + name + "=" + value;
        return *this;
    }
    // An optional without a value adds nothing, while one that holds an empty string is shown.
    // That keeps "undo" apart from "undo run=", which is what an empty run name gives. The
    // parameter hides the method of the same name, hence this->; the dereferenced value picks the
    // string overload, so the call does not recurse.
    OptionsText &value(const char *name, const std::optional<std::string> &value)
    {
        return value ? this->value(name, *value) : *this;
    }
    // The operands keep the order they were given in: "a", "--force" and "-" become
    // "paths=a,--force,-". An empty list gives "paths=" and not nothing, because the joined text
    // goes through the string overload.
    OptionsText &values(const char *name, const std::vector<std::string> &values)
    {
        std::string joined;
        for (const auto &value : values)
            joined += (joined.empty() ? "" : ",") + value;
        return value(name, joined);
    }
    // Config always comes before message. The text follows the order of the calls here, not the
    // order on the command line, so the expected rows must list the fields this way.
    OptionsText &message(const korvel::MessageOptions &options)
    {
        return value("config", options.config).value("message", options.message);
    }
    OptionsText &save(const korvel::SaveOptions &options)
    {
        return flag("dryRun", options.dryRun).flag("keepTimes", options.keepTimes).flag("noJournal", options.noJournal);
    }
    // Puts config, message, date, null and json in this order. For repair with all its options
    // this gives "config=c message=M null json", and save then adds "dryRun keepTimes noJournal".
    OptionsText &batch(const korvel::BatchOptions &options)
    {
        return message(options)
            .value("date", options.date)
            .flag("null", options.nullSeparated)
            .flag("json", options.json);
    }

    std::string text() const { return m_text; }

private:
    std::string m_text;
};

// Turns whichever struct the parser returned into one line of text, so that a row of the table can
// compare a whole command line with a single string instead of checking field by field.
std::string optionsText(const korvel::CommandLine &command)
{
    using namespace korvel;
    // There is one overload for each kind of command and no catch-all template. A new alternative
    // in CommandLine that none of them takes stops the build at std::visit, which points to the
    // place where its fields must be spelled out.
    struct Text {
        std::string operator()(const ShowOptions &o) const
        {
            return OptionsText("show").value("section", o.section).flag("json", o.json).value("patch", o.patch).text();
        }
        std::string operator()(const WriteOptions &o) const
        {
            return OptionsText("write").value("section", o.section).value("patch", o.patch).text();
        }
        std::string operator()(const ListOptions &o) const
        {
            return OptionsText("list").value("config", o.config).flag("json", o.json).text();
        }
        std::string operator()(const StampOptions &o) const
        {
            // The same object goes to batch and to save, each of which reads its own share of the
            // fields. The two flags that only this struct shows, updateYear and force, follow
            // after them.
            return OptionsText("stamp")
                .batch(o)
                .save(o)
                .flag("updateYear", o.updateYear)
                .flag("force", o.force)
                .values("paths", o.paths)
                .text();
        }
        std::string operator()(const UnstampOptions &o) const
        {
            return OptionsText("unstamp").batch(o).save(o).values("paths", o.paths).text();
        }
        std::string operator()(const CheckOptions &o) const
        {
            return OptionsText("check").batch(o).flag("current", o.current).values("paths", o.paths).text();
        }
        std::string operator()(const RepairOptions &o) const
        {
            return OptionsText("repair").batch(o).save(o).values("paths", o.paths).text();
        }
        std::string operator()(const UndoOptions &o) const
        {
            return OptionsText("undo").flag("list", o.list).flag("dryRun", o.dryRun).value("run", o.run).text();
        }
        std::string operator()(const CatalogueOptions &o) const
        {
            // The name is picked by the enumerator's numeric value, so this array must keep the
            // order of the enum. The rows for the default, for csv and for html each check one of
            // the three entries.
            const char *const formats[] = {"json", "csv", "html"};
            return OptionsText("catalogue")
                .value("format", std::string(formats[static_cast<int>(o.format)]))
                .value("output", o.output)
                .message(o)
                .value("date", o.date)
                .values("paths", o.paths)
                .text();
        }
        std::string operator()(const NoticesOptions &o) const
        {
            return OptionsText("notices").message(o).flag("json", o.json).values("paths", o.paths).text();
        }
        std::string operator()(const ReplaceOptions &o) const
        {
            return OptionsText("replace")
                .value("from", o.from)
                .value("to", o.to)
                .save(o)
                .flag("json", o.json)
                .values("paths", o.paths)
                .text();
        }
    };
    // std::visit calls the overload for the alternative that the variant holds.
    return std::visit(Text{}, command);
}

} // namespace

// Qt Test runs the private slots that return nothing and take no parameters, in the order of their
// declaration. A helper of that shape put among them would be run as a test, so snapshot stands in
// the ordinary private part below.
class TestKorvelStamp final : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, and for a function with a data table before each row. The
    // tests may therefore change or delete the files here without putting them back.
    void init()
    {
        // The new folder is made first; reset then destroys the previous QTemporaryDir, which
        // removes that folder with its content. The last folder goes with the test object.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_patch = m_dir->filePath("p.pch");
        // p.pch starts as kPatch in each test. Tests that compare it with kPatch at the end show
        // by that that the command left it alone.
        writeBytes(m_patch, kPatch);
    }

    void show_data()
    {
        // The rows give the arguments without the patch, which show() adds. The third row asks for
        // "header" and gets the section "[Header]", so section names are matched without regard to
        // case.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::string>("out");
        QTest::newRow("notes by default") << QStringList{"show"} << std::string("first\n\n\xA9 me\n");
        QTest::newRow("another section") << QStringList{"show", "--section", "Header"} << std::string("Version=3.0\n");
        QTest::newRow("--section=NAME") << QStringList{"show", "--section=header"} << std::string("Version=3.0\n");
        // A section that the patch does not have is no error: nothing is printed, standard error
        // stays empty and the exit status is 0, as the shared checks in show() require for this
        // row too.
        QTest::newRow("no such section") << QStringList{"show", "--section", "Cables"} << std::string();
    }

    void show()
    {
        QFETCH(QStringList, args);
        QFETCH(std::string, out);
        // The patch goes last, behind the options. QFETCH gave a copy of the list, so appending to
        // it does not change the table.
        const auto result = stampCommand(args << m_patch);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, out);
        QCOMPARE(result.err, std::string());
    }

    void write_data()
    {
        // The second column is the bytes expected between the Notes markers. The rows cover how
        // input is cut into lines: LF and CR LF give the same lines, and a last line counts with
        // or without its line end.
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("notes");
        QTest::newRow("LF lines") << std::string("a\nb\n") << crlf({"a", "b"});
        QTest::newRow("CR LF lines") << std::string("a\r\nb\r\n") << crlf({"a", "b"});
        QTest::newRow("no final line end") << std::string("a\nb") << crlf({"a", "b"});
        QTest::newRow("empty line stored as a full stop") << std::string("a\n\nb\n") << crlf({"a", ".", "b"});
        // Here the first LF ends "a" and the second ends an empty line, so two lines are stored.
        // In the row before last, "a\nb" has no final line end and still gives two lines, so a
        // line end closes a line rather than starting another.
        QTest::newRow("final empty line kept") << std::string("a\n\n") << crlf({"a", "."});
        // No input means no lines: the Notes markers stay with nothing between them, and the three
        // lines that were there before are gone.
        QTest::newRow("empty input") << std::string() << std::string();
        // 0x81 has no character in Windows-1252. The row shows that write passes bytes through
        // instead of converting them, since a conversion would lose or change this one.
        QTest::newRow("bytes kept") << std::string("\xA9 2026 \x81\n") << crlf({"\xA9 2026 \x81"});
    }

    void write()
    {
        QFETCH(std::string, input);
        QFETCH(std::string, notes);
        const auto result = stampCommand({"write", m_patch}, input);
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.exitCode, 0);
        // The file is compared whole, so the header before the Notes and the dump behind them must
        // come through unchanged. The notes column already holds line ends and may be empty, which
        // is why the sections are put together here by hand.
        QCOMPARE(readBytes(m_patch),
            crlf({"[Header]", "Version=3.0", "[/Header]"}) + "[Notes]\r\n" + notes
                + crlf({"[/Notes]", "[ModuleDump]", "1 2 3"}));
    }

    void writeThenShowRoundTrips()
    {
        // These notes hold no empty line, which a save would store as ".", and they end in a line
        // end, as the output of show does. The leading blanks and the bytes above 0x7F must come
        // back exactly.
        const std::string notes = "line one\n  indented\n\xE9t\xE9\n";
        QCOMPARE(stampCommand({"write", "--section", "Notes", m_patch}, notes).exitCode, 0);
        QCOMPARE(stampCommand({"show", m_patch}).out, notes);
    }

    void writeCreatesAMissingPatch()
    {
        // Nothing exists under this name, so the patch is created with a Notes section and nothing
        // else: no header is made up for it. Only the file may be missing; a missing folder is an
        // error, as failures_data shows.
        const QString patch = m_dir->filePath("new.pch");
        QCOMPARE(stampCommand({"write", patch}, "n\n").exitCode, 0);
        QCOMPARE(readBytes(patch), crlf({"[Notes]", "n", "[/Notes]"}));
    }

    void failures_data()
    {
        // Each row is a command that must end with exit status 1, one message and no output, and
        // must leave p.pch alone. The input column matters just for write.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("err");
        QTest::newRow("show the mask") << QStringList{"show", "*.pch"} << std::string()
                                       << std::string("korvel-stamp: *.pch: Invalid filename\n");
        QTest::newRow("show a folder") << QStringList{"show", "."} << std::string()
                                       << std::string("korvel-stamp: .: File access denied\n");
        QTest::newRow("show a link loop") << QStringList{"show", "loop.pch"} << std::string()
                                          << std::string("korvel-stamp: loop.pch: Too many levels of symbolic links\n");
        QTest::newRow("write into a missing folder") << QStringList{"write", "nofolder/p.pch"} << std::string("n\n")
                                                     << std::string("korvel-stamp: nofolder/p.pch: File not found\n");
        QTest::newRow("write the mask") << QStringList{"write", "*.pch"} << std::string("n\n")
                                        << std::string("korvel-stamp: *.pch: Invalid filename\n");
        QTest::newRow("write a link loop")
            << QStringList{"write", "loop.pch"} << std::string("n\n")
            << std::string("korvel-stamp: loop.pch: Too many levels of symbolic links\n");
        // The literal is split after \x1a because a hex escape takes in all the hex digits that
        // follow it: "\x1ab" would be read as one escape. The joined text is "a", Ctrl-Z, "b" and
        // a line end.
        QTest::newRow("input with Ctrl-Z") << QStringList{"write", "p.pch"}
                                           << std::string(
                                                  "a\x1a"
                                                  "b\n")
                                           << std::string(
                                                  "korvel-stamp: p.pch: A line holds a carriage return, line "
                                                  "feed or Ctrl-Z character, which would cut the patch short; "
                                                  "nothing was written\n");
        // The patch's closing marker is "[/Notes]", and the input's "[/NOTES]" is refused as well.
        // A line that a reader would take for the end of the section must not get in, whatever its
        // case, since the lines after it would fall outside the Notes.
        QTest::newRow("input with a closing marker") << QStringList{"write", "p.pch"} << std::string("a\n[/NOTES]\nb\n")
                                                     << std::string(
                                                            "korvel-stamp: p.pch: The line \"[/NOTES]\" would "
                                                            "end the section early; nothing was written\n");
    }

    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(std::string, input);
        QFETCH(std::string, err);
        // The link points at itself, so following it can never reach a file. It is made for each
        // row, and the rows that do not use it show that it does not get in the way.
        const bool linked = testsupport::makeSymbolicLink("loop.pch", m_dir->filePath("loop.pch"));
        QVERIFY(linked || testsupport::kSymbolicLinksOptional);
        // Only the rows that name the link are skipped when none could be made; the others run
        // with p.pch alone.
        if (!linked && args.contains("loop.pch"))
            QSKIP("This user cannot make symbolic links here (Windows asks for a privilege, Wine makes none)");
        const auto result = stampCommand(args, input, m_dir->path());
        QCOMPARE(result.err, err);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(m_patch), kPatch);
        // Shows that a failed command left no new or temporary file behind. QDir leaves out links
        // that lead to no file unless QDir::System is given, and loop.pch is such a link.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            linked ? (QStringList{"loop.pch", "p.pch"}) : (QStringList{"p.pch"}));
    }

    // Names that Windows refuses are ordinary files on Linux: an existing patch so named is read,
    // written and stamped like any other.
    void namesWindowsRefusesAreFiles()
    {
        KORVEL_POSIX_FIXTURE("Windows refuses these names itself");
        // The failures table has "*.pch" refused where no such file exists. Here a file really
        // bears a name with a quote, a star and a question mark, and it must be opened under
        // exactly that name.
        const QString name = QStringLiteral("a\"b*c?.pch");
        writeBytes(m_dir->filePath(name), kPatch);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        QCOMPARE(stampCommand({"show", name}, {}, m_dir->path()).out, std::string("first\n\n\xA9 me\n"));
        const auto written = stampCommand({"write", name}, "x\n", m_dir->path());
        QCOMPARE(written.err, std::string());
        const auto stamped =
            stampCommand({"stamp", "--config", "lib.INI", "--message", "Short", name}, {}, m_dir->path());
        QCOMPARE(stamped.out, std::string("Stamped 1 patch\n"));
        QCOMPARE(stampCommand({"show", name}, {}, m_dir->path()).out, std::string("x\nshort line\n"));
    }

    // A standard input that is closed is named as such, never laid at the patch.
    void closedStandardInput()
    {
        // This needs the real program, because a closed standard input belongs to a process. Were
        // the error put down to p.pch, the user would look at the patch for a mistake that lies in
        // how the command was started.
        const auto result = testsupport::runWithoutStandardInput(stampBinary(), {"write", "p.pch"}, m_dir->path());
        QCOMPARE(result.err, std::string("korvel-stamp: standard input: not open\n"));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(m_patch), kPatch);
    }

    // ---- Several runs at once, and runs that are stopped

    // Two writes of two large patches of one folder, again and again, each in a process of its own:
    // each patch only ever gets its own notes, whole.
    void twoWritersInOneFolder()
    {
        // Each line is 38 characters and a CR LF, so 100,000 of them make 4 MB. The size makes a
        // save last long enough for the two writers to overlap.
        const std::string bulk = crlf(std::vector<std::string>(100000, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"));
        const QString a = m_dir->filePath("a.pch"), b = m_dir->filePath("b.pch");
        writeBytes(a, patchWithNotes({"a"}) + bulk);
        writeBytes(b, patchWithNotes({"b"}) + bulk);
        for (int round = 0; round < 8; ++round) {
            QProcess first, second;
            first.start(stampBinary(), {"write", a});
            second.start(stampBinary(), {"write", b});
            // Both processes are running before either gets its input. Each has to wait for the
            // end of standard input, so closing the two channels one after the other lets both go
            // on at nearly the same moment.
            QVERIFY(first.waitForStarted() && second.waitForStarted());
            first.write(QStringLiteral("a%1\n").arg(round).toLatin1());
            second.write(QStringLiteral("b%1\n").arg(round).toLatin1());
            first.closeWriteChannel();
            second.closeWriteChannel();
            QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
            QCOMPARE(first.exitCode(), 0);
            QCOMPARE(second.exitCode(), 0);
            // The notes carry the number of the round, "a0" to "a7". A patch left over from an
            // earlier round, or one that got the other writer's text, would therefore differ from
            // what is expected.
            QCOMPARE(readBytes(a), patchWithNotes({"a" + std::to_string(round)}) + bulk);
            QCOMPARE(readBytes(b), patchWithNotes({"b" + std::to_string(round)}) + bulk);
        }
        // The writers save into the same folder, so this also shows that neither left a temporary
        // file there after eight rounds.
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // Two stamp runs with two messages over one folder at the same time: every patch ends with both
    // stamps, once each, and both runs say they stamped every patch.
    void twoStampRunsAtOnce()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        constexpr int kPatches = 400;
        const std::string bulk = crlf(std::vector<std::string>(200, "1 2 3 4 5 6 7 8 9 10 11 12"));
        // The number is padded to three digits, so patch 7 is p007.pch. The checking loop below
        // builds the names in the same way.
        for (int i = 0; i < kPatches; ++i)
            writeBytes(m_dir->filePath(QStringLiteral("bank/p%1.pch").arg(i, 3, 10, QLatin1Char('0'))),
                patchWithNotes({"own"}) + bulk);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        QProcess first, second;
        for (QProcess *run : {&first, &second})
            run->setWorkingDirectory(m_dir->path());
        first.start(stampBinary(), {"stamp", "--config", "lib.INI", "--message", "Short", "bank"});
        second.start(stampBinary(), {"stamp", "--config", "lib.INI", "--message", "Copyright", "bank"});
        // Neither run is told to wait for the other; the 400 patches give them many chances to
        // meet at the same one. A run that read a patch, lost the race and saved its old view
        // would wipe out the other's stamp.
        QVERIFY(first.waitForFinished(120000) && second.waitForFinished(120000));
        QCOMPARE(first.readAllStandardError(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        // Each run counts the other's stamp, where it came first, as another author's notice.
        const QRegularExpression summary("^Stamped 400 patches(, \\d+ holds? another author's notice)?\n$");
        for (QProcess *run : {&first, &second}) {
            const QString out = QString::fromUtf8(run->readAllStandardOutput());
            QVERIFY2(summary.match(out).hasMatch(), qPrintable(out));
        }
        std::vector<std::string> shortFirst{"own", "short line"}, copyrightFirst{"own"};
        shortFirst.insert(shortFirst.end(), kCopyrightLines.begin(), kCopyrightLines.end());
        copyrightFirst.insert(copyrightFirst.end(), kCopyrightLines.begin(), kCopyrightLines.end());
        copyrightFirst.push_back("short line");
        for (int i = 0; i < kPatches; ++i) {
            const QString name = QStringLiteral("bank/p%1.pch").arg(i, 3, 10, QLatin1Char('0'));
            const std::string bytes = readBytes(m_dir->filePath(name));
            // Comparing whole files rules out a lost stamp, a doubled one, and a file mixed from
            // two saves, while still allowing either order.
            QVERIFY2(bytes == patchWithNotes(shortFirst) + bulk || bytes == patchWithNotes(copyrightFirst) + bulk,
                qPrintable(name));
        }
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath("bank")), QStringList{});
    }

    // A signal in the middle of a large batch: no temporary file stays, every patch holds its old or
    // its new content whole, the summary counts both, the status tells which signal it was, and the
    // run's journal gives every patch it stamped its old bytes back.
    void signalStopsABatch_data()
    {
        using testsupport::Stop;
        // The expected statuses are 128 plus the number of the signal, as a shell reports them:
        // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT (Ctrl-C)") << Stop::CtrlC << 130;
#ifdef _WIN32
        // A Windows console program gets Ctrl-Break as Ctrl-C; a close, log-off or shut-down of its
        // console comes from the system alone, never from another process.
        QTest::newRow("Ctrl-Break") << Stop::CtrlBreak << 130;
#else
        QTest::newRow("SIGTERM") << Stop::Terminate << 143;
        QTest::newRow("SIGHUP") << Stop::HangUp << 129;
#endif
    }

    void signalStopsABatch()
    {
        QFETCH(testsupport::Stop, stop);
        QFETCH(int, status);
        if (stop == testsupport::Stop::CtrlBreak && testsupport::underWine())
            QSKIP("Wine raises no Ctrl-Break: its GenerateConsoleCtrlEvent fails for that event");
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        // With 2,000 lines of 28 bytes behind the notes, each patch is about 56 kB, so 1,500 of
        // them keep the program busy long enough for the signal to arrive while patches are still
        // waiting.
        constexpr int kPatches = 1500;
        const std::string bulk = crlf(std::vector<std::string>(2000, "1 2 3 4 5 6 7 8 9 10 11 12"));
        // The two forms differ by the line "short line" and its CR LF, 12 bytes. The wait below
        // can therefore tell from the size alone that the first patch has been stamped.
        const std::string before = patchWithNotes({"own"}) + bulk;
        const std::string after = patchWithNotes({"own", "short line"}) + bulk;
        for (int i = 0; i < kPatches; ++i)
            writeBytes(m_dir->filePath(QStringLiteral("bank/p%1.pch").arg(i, 4, 10, QLatin1Char('0'))), before);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);

        QProcess stamp;
        stamp.setWorkingDirectory(m_dir->path());
        testsupport::ownConsole(stamp);
        stamp.start(stampBinary(), {"stamp", "--config", "lib.INI", "--message", "Short", "bank"});
        QVERIFY(stamp.waitForStarted());
        // The signal comes once the batch has stamped its first patch, so that the journal has a patch
        // to give back. Its size tells, read without opening it: on Windows a reader in the way of the
        // save's rename would fail the save.
        const QString first = m_dir->filePath(QStringLiteral("bank/p0000.pch"));
        // The wait also ends when the program stops by itself. A run that failed at once then
        // shows its exit status in the checks below instead of using up the two minutes.
        QVERIFY(QTest::qWaitFor(
            [&] { return stamp.state() != QProcess::Running || QFileInfo(first).size() == qint64(after.size()); },
            120000));
        QVERIFY(testsupport::sendStop(stamp, stop));
        QVERIFY(stamp.waitForFinished(120000));
        // The process must end by itself with the status, not be killed by the signal. A killed
        // process would have had no chance to remove its temporary file or print the summary.
        QCOMPARE(stamp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(stamp.exitCode(), status);

        // Counted from the files themselves, so that the summary and the undo are held against
        // what is really on disk and not against each other.
        int stamped = 0;
        for (int i = 0; i < kPatches; ++i) {
            const std::string bytes =
                readBytes(m_dir->filePath(QStringLiteral("bank/p%1.pch").arg(i, 4, 10, QLatin1Char('0'))));
            QVERIFY2(bytes == before || bytes == after, qPrintable(QString::number(i)));
            stamped += bytes == after;
        }
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath("bank")), QStringList{});
        // Only the start of the line and its end are compared, because the words between them name
        // the signal and differ from row to row. With 37 patches stamped the end must read
        // "stamped 37 patches, 1463 not stamped".
        const QString out = QString::fromLocal8Bit(stamp.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("Stopped by ")), qPrintable(out));
        QVERIFY2(
            out.endsWith(QStringLiteral(": stamped %1 patches, %2 not stamped\n").arg(stamped).arg(kPatches - stamped)),
            qPrintable(out));

        // The journal must list exactly the patches that were stamped before the stop. A patch
        // saved but not recorded would stay stamped here, and the loop below would find it.
        const auto undo = run(stampBinary(), {"undo"}, {}, m_dir->path());
        QVERIFY2(undo.err.empty(), undo.err.c_str());
        QCOMPARE(undo.exitCode, 0);
        QVERIFY2(undo.out.find("\nRestored " + std::to_string(stamped) + (stamped == 1 ? " patch\n" : " patches\n"))
                != std::string::npos,
            undo.out.c_str());
        for (int i = 0; i < kPatches; ++i)
            QVERIFY2(
                readBytes(m_dir->filePath(QStringLiteral("bank/p%1.pch").arg(i, 4, 10, QLatin1Char('0')))) == before,
                qPrintable(QString::number(i)));
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath("bank")), QStringList{});
    }

    // ---- list

    void list_data()
    {
        // The columns are a library's bytes and the text expected for it. The library is written
        // in Windows-1252 and the text comes out in UTF-8, so 0xA9 in a line must appear as 0xC2
        // 0xA9.
        QTest::addColumn<std::string>("ini");
        QTest::addColumn<std::string>("out");
        // An empty message line is shown as its four blanks and not as the "." that a stamp would
        // store. Messages are counted from 0, and an empty line parts them but does not follow the
        // last.
        QTest::newRow("current marked, text in UTF-8")
            << kLibrary
            << std::string(
                   "Message 0: Short\n    short line\n\n"
                   "Message 1 (current): Copyright\n    \xC2\xA9 2026 Ren\xC3\xA9\n    \n    All rights reserved\n\n"
                   "Message 2: Copyright\n    second of the name\n");
        // CurrentNotes=-1 stands for no current message, so none is marked. A message without
        // lines shows just its heading.
        QTest::newRow("no current message, a message without lines")
            << crlf({"[Settings]", "NotesCount=1", "CurrentNotes=-1", "[Notes0]", "Name=Caf\xE9", "Count=0"})
            << std::string("Message 0: Caf\xC3\xA9\n");
        QTest::newRow("empty library") << crlf({"[Settings]", "NotesCount=0"})
                                       << std::string("No messages in lib.INI\n");
    }

    void list()
    {
        QFETCH(std::string, ini);
        QFETCH(std::string, out);
        writeBytes(m_dir->filePath("lib.INI"), ini);
        const auto result = stampCommand({"list", "--config", "lib.INI"}, {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.out, out);
        QCOMPARE(result.exitCode, 0);
    }

    // A library in UTF-8 or UTF-16 stamps the same Windows-1252 bytes as one in Windows-1252.
    void stampFromEveryEncoding_data()
    {
        QTest::addColumn<std::string>("encoding");
        // The row names are also the encoding names that libraryIn is given.
        for (const char *encoding : {"UTF-8", "UTF-8 with mark", "UTF-16LE", "UTF-16BE"})
            QTest::newRow(encoding) << std::string(encoding);
    }

    void stampFromEveryEncoding()
    {
        QFETCH(std::string, encoding);
        const std::string library = libraryIn(encoding);
        writeBytes(m_dir->filePath("lib.INI"), library);
        const auto result = stampCommand({"stamp", "--config", "lib.INI", "p.pch"}, {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.exitCode, 0);
        // The expected bytes are the same in all rows. The é must be the single byte 0xE9 in the
        // patch, whether the library spelled it in UTF-8 or in UTF-16 of either byte order.
        QCOMPARE(readBytes(m_patch),
            patchWithNotes({"first", ".", "\xA9 me", "\xA9 2026 Ren\xE9", ".", "All rights reserved"}));
        QCOMPARE(readBytes(m_dir->filePath("lib.INI")), library); // only read
    }

    void readProblemsAreReported_data()
    {
        QTest::addColumn<std::string>("ini");
        QTest::addColumn<std::string>("out");
        QTest::addColumn<std::string>("err");
        // The snowman takes three bytes in UTF-8 but is one character, so it becomes one "?". The
        // é has a place in Windows-1252, so message 1 brings no warning. A message is named once,
        // whether the character stands in its name or in a line.
        QTest::newRow("characters Windows-1252 cannot hold, in a name and a line")
            << "[Settings]\nNotesCount=3\n[Notes0]\nName=Snow \xE2\x98\x83\n[Notes1]\nName=Plain\nCount=1\n"
               "L0=caf\xC3\xA9\n[Notes2]\nName=Dingbat\nCount=1\nL0=\xE2\x9C\x93 done\n"s
            << "Message 0: Snow ?\n\nMessage 1: Plain\n    caf\xC3\xA9\n\nMessage 2: Dingbat\n    ? done\n"s
            << "korvel-stamp: lib.INI: message 0 (Snow ?) holds characters that Windows-1252 cannot hold; they read as "
               "\"?\"\n"
               "korvel-stamp: lib.INI: message 2 (Dingbat) holds characters that Windows-1252 cannot hold; they read as \"?\"\n"s;
        // Both counts ask for 65,536 entries where the file holds one message with one line. What
        // is there is still listed, and the two damaged counts give one warning together.
        QTest::newRow("damaged counts")
            << crlf({"[Settings]", "NotesCount=65536", "[Notes0]", "Name=A", "Count=65536", "L0=a"})
            << "Message 0: A\n    a\n"s
            << "korvel-stamp: lib.INI is damaged: a message count asks for more than the file holds; only what it "
               "holds was read\n"s;
    }

    void readProblemsAreReported()
    {
        QFETCH(std::string, ini);
        QFETCH(std::string, out);
        QFETCH(std::string, err);
        writeBytes(m_dir->filePath("lib.INI"), ini);
        const auto result = stampCommand({"list", "--config", "lib.INI"}, {}, m_dir->path());
        QCOMPARE(result.err, err);
        QCOMPARE(result.out, out);
        // These problems are warnings: the list is printed all the same and the exit status stays
        // 0.
        QCOMPARE(result.exitCode, 0);
    }

    // Without --config, the library is the window's: korvel.INI in the folder of the program.
    void defaultConfigIsTheWindowsBesideTheProgram()
    {
        // The program looks for its library beside itself, so it is copied into a folder where the
        // test can choose what lies there, away from the build's own files.
        const QString program = m_dir->filePath("bin/korvel-stamp");
        QVERIFY(QDir(m_dir->path()).mkdir("bin"));
        QVERIFY(QFile::copy(stampBinary(), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        writeBytes(m_dir->filePath("bin/korvel.INI"), kLibrary);
        // A decoy named after the program, with no messages in it. Had the program derived the
        // file name from its own, list would report an empty library instead of "Message 0:
        // Short".
        writeBytes(m_dir->filePath("bin/korvel-stamp.INI"), crlf({"[Settings]", "NotesCount=0"}));

        const auto listed = run(program, {"list"}, {}, m_dir->path());
        QCOMPARE(listed.exitCode, 0);
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the output begins with that line.
        QVERIFY2(listed.out.rfind("Message 0: Short\n", 0) == 0, listed.out.c_str());

        const auto stamped = run(program, {"stamp", "p.pch"}, {}, m_dir->path());
        QCOMPARE(stamped.err, std::string());
        QCOMPARE(stamped.exitCode, 0);
        QCOMPARE(readBytes(m_patch),
            patchWithNotes({"first", ".", "\xA9 me", "\xA9 2026 Ren\xE9", ".", "All rights reserved"}));
    }

    // ---- stamp

    void stamp_data()
    {
        // Each row gives extra options, the patch before and the patch after. The stamp's own
        // lines always come last in the Notes.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<std::string>("before");
        QTest::addColumn<std::string>("after");
        QTest::newRow("current message by default")
            << QStringList{} << kPatch
            << patchWithNotes({"first", ".", "\xA9 me", "\xA9 2026 Ren\xE9", ".", "All rights reserved"});
        QTest::newRow("--message picks by name")
            << QStringList{"--message", "Short"} << kPatch << patchWithNotes({"first", ".", "\xA9 me", "short line"});
        // The library has two messages of this name. The expected three lines belong to message 1;
        // the other would have added "second of the name".
        QTest::newRow("--message=NAME, the first of the name, given in UTF-8")
            << QStringList{"--message=Copyright"} << patchWithNotes({"n"})
            << patchWithNotes({"n", "\xA9 2026 Ren\xE9", ".", "All rights reserved"});
        QTest::newRow("patch without Notes gets the section appended")
            << QStringList{"--message", "Short"} << crlf({"[Header]", "[/Header]"})
            << crlf({"[Header]", "[/Header]", "[Notes]", "short line", "[/Notes]"});
        // The notes end in an empty line, which must survive as ".", with the stamp behind it.
        // Dropping it would move the stamp up into the author's own text.
        QTest::newRow("final empty notes lines kept before the stamp") << QStringList{
            "--message", "Short"} << patchWithNotes({"n", ""}) << patchWithNotes({"n", ".", "short line"});
        QTest::newRow("empty Notes") << QStringList{"--message", "Short"} << patchWithNotes({})
                                     << patchWithNotes({"short line"});
    }

    void stamp()
    {
        QFETCH(QStringList, options);
        QFETCH(std::string, before);
        QFETCH(std::string, after);
        writeBytes(m_patch, before);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        // The options of the row stand between the fixed --config and the patch. The row without
        // options leaves the choice to the library's current message.
        const auto result = stampCommand(
            QStringList{"stamp", "--config", "lib.INI"} + options + QStringList{"p.pch"}, {}, m_dir->path());
        QCOMPARE(result.err, std::string()); // no progress bar when standard error is no terminal
        // kPatch's "\xA9 me" is another author's notice, and the summary counts it.
        QCOMPARE(result.out,
            std::string(before == kPatch ? "Stamped 1 patch, 1 holds another author's notice\n" : "Stamped 1 patch\n"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readBytes(m_patch), after);
        // The list takes in hidden files, so a temporary file left by the save would show. Folders
        // are not in it, which is why the journal's folder does not appear.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"lib.INI", "p.pch"}));
    }

    // Folders are walked for "*.pch" in any case: no dot-files or dot-folders, no lists of patches,
    // no other files, and a patch named twice is stamped once.
    void stampWalksFolders()
    {
        QDir dir(m_dir->path());
        for (const char *folder : {"bank/sub", "bank/.hidden", "other"})
            QVERIFY(dir.mkpath(folder));
        // The four patches stand for the three spellings of the extension, a subfolder, and a
        // second operand.
        const QStringList stamped{"bank/a.pch", "bank/sub/B.PCH", "bank/sub/c.Pch", "other/d.pch"};
        // Each of these must stay as it is for its own reason: a longer extension, a leading dot,
        // a folder with a leading dot, another extension, the bare name "pch" without a dot, and a
        // patch outside the operands.
        const QStringList untouched{
            "bank/list.PchList", "bank/.dot.pch", "bank/.hidden/e.pch", "bank/notes.txt", "bank/pch", "lone.pch"};
        for (const QString &name : stamped + untouched)
            writeBytes(m_dir->filePath(name), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);

        // other/d.pch is named by itself and again through its folder, and bank/sub/../a.pch is
        // another spelling of bank/a.pch. The count must still be 4, and no patch may end with two
        // stamps.
        const auto result = run(stampBinary(),
            {"stamp", "--config", "lib.INI", "--message", "Short", "bank", "other/d.pch", "other", "bank/sub/../a.pch"},
            {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.out, std::string("Stamped 4 patches\n"));
        QCOMPARE(result.exitCode, 0);
        for (const QString &name : stamped)
            QVERIFY2(readBytes(m_dir->filePath(name)) == patchWithNotes({"n", "short line"}), qPrintable(name));
        for (const QString &name : untouched)
            QVERIFY2(readBytes(m_dir->filePath(name)) == patchWithNotes({"n"}), qPrintable(name));
    }

    // A folder or patch named on the command line that does not exist is a mistake of the command
    // line: each is named on a line of its own, nothing runs, nothing is counted, exit 2.
    void missingOperandIsAnError_data()
    {
        // Each row mixes a missing path with one that exists, or names just a missing one. The
        // existing patch must stay untouched as well: the operands are checked before the work
        // begins.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::string>("err");
        const std::string folder = "korvel-stamp: gone: No such patch or folder\n";
        const std::string patch = "korvel-stamp: bank/gone.pch: No such patch or folder\n";
        QTest::newRow("stamp, a folder") << QStringList{"stamp", "bank", "gone"} << folder;
        QTest::newRow("stamp, a patch, as JSON") << QStringList{"stamp", "--json", "bank/gone.pch", "bank"} << patch;
        // Both missing paths are reported, in the order of the operands, so that a user can
        // correct all of them at once.
        QTest::newRow("check, both") << QStringList{"check", "gone", "bank", "bank/gone.pch"} << folder + patch;
        QTest::newRow("unstamp, dry run") << QStringList{"unstamp", "--dry-run", "gone/a.pch"}
                                          << std::string("korvel-stamp: gone/a.pch: No such patch or folder\n");
        QTest::newRow("notices, a folder") << QStringList{"notices", "gone", "bank"} << folder;
        // The output file must not appear either; the test function looks for out.json after each
        // row.
        QTest::newRow("catalogue, into a file")
            << QStringList{"catalogue", "--output", "out.json", "bank", "bank/gone.pch"} << patch;
        QTest::newRow("show") << QStringList{"show", "bank/gone.pch"} << patch;
        QTest::newRow("show, in a missing folder, as JSON") << QStringList{
            "show", "--json", "gone/a.pch"} << std::string("korvel-stamp: gone/a.pch: No such patch or folder\n");
        QTest::newRow("repair") << QStringList{"repair", "bank/gone.pch"} << patch;
        QTest::newRow("replace") << QStringList{"replace", "--from", "n", "--to", "m", "bank", "gone"} << folder;
    }

    void missingOperandIsAnError()
    {
        QFETCH(QStringList, args);
        QFETCH(std::string, err);
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("bank/a.pch"), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const korvel::CommandRow *command = korvel::findCommand(args.first().toStdString());
        QVERIFY(command);
        // The commands' own table decides whether the library is passed: a command such as show
        // has no --config, and giving it one would fail with another message. The two words go in
        // right behind the command's name.
        if (std::find(command->options.begin(), command->options.end(), "--config") != command->options.end()) {
            args.insert(1, QStringLiteral("--config"));
            args.insert(2, QStringLiteral("lib.INI"));
        }
        const auto result = stampCommand(args, {}, m_dir->path());
        QCOMPARE(result.err, err);
        QCOMPARE(result.out, std::string());
        // Status 2 is that of a wrong command line. A patch that is found but cannot be stamped
        // gives 1, as the next test shows.
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(readBytes(m_dir->filePath("bank/a.pch")), patchWithNotes({"n"}));
        QVERIFY(!QFile::exists(m_dir->filePath("out.json")));
    }

    // A patch that cannot be stamped is named with its error and left as it is; the others are
    // stamped, and the exit status tells that something failed.
    void stampGoesOnPastAFailedPatch()
    {
        // A folder may bear a patch's name. It is walked like any other folder, and the patch in
        // it is stamped, rather than being opened as a file and failing.
        QVERIFY(QDir(m_dir->path()).mkpath("bank/folder.pch"));
        writeBytes(m_dir->filePath("bank/a.pch"), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("bank/folder.pch/in.pch"), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("bank/z.pch"), patchWithNotes({"n"}));
        // One link leads nowhere and the other to a folder inside the walk. Following the second
        // would reach in.pch a second time under another path.
        const bool linked = testsupport::makeSymbolicLink("nowhere.pch", m_dir->filePath("bank/broken.pch"))
            && testsupport::makeSymbolicLink(m_dir->filePath("bank/folder.pch"), m_dir->filePath("bank/linked.pch"));
        QVERIFY(linked || testsupport::kSymbolicLinksOptional);
        writeBytes(m_dir->filePath("list.pchlist"), "a.pch\r\n");
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);

        const auto result = run(stampBinary(),
            {"stamp", "--config", "lib.INI", "--message", "Short", "bank", "list.pchlist"}, {}, m_dir->path());
        // Links met by the walk are named as not followed, and are no failures.
        QCOMPARE(result.err,
            "korvel-stamp: list.pchlist: A list of patches, never stamped\n"s
                + (linked ? "korvel-stamp: bank/broken.pch: A symbolic link, not followed\n"
                            "korvel-stamp: bank/linked.pch: A symbolic link, not followed\n"
                          : ""));
        // The three stamped patches are a.pch, folder.pch/in.pch and z.pch. The one failure is the
        // list named on the command line; the links have a count of their own and do not add to
        // the failures.
        QCOMPARE(result.out, "Stamped 3 patches, 1 failed"s + (linked ? ", 2 links not followed\n" : "\n"));
        QCOMPARE(result.exitCode, 1);
        for (const char *name : {"bank/a.pch", "bank/folder.pch/in.pch", "bank/z.pch"})
            QCOMPARE(readBytes(m_dir->filePath(name)), patchWithNotes({"n", "short line"}));
        QCOMPARE(readBytes(m_dir->filePath("list.pchlist")), std::string("a.pch\r\n"));
        QCOMPARE(QFileInfo(m_dir->filePath("bank/broken.pch")).isSymLink(), linked);
        // linked.pch points to a folder, so a listing of files leaves it out, while the broken
        // link is listed because of QDir::System.
        QCOMPARE(QDir(m_dir->filePath("bank")).entryList(QDir::Files | QDir::Hidden | QDir::System),
            linked ? (QStringList{"a.pch", "broken.pch", "z.pch"}) : (QStringList{"a.pch", "z.pch"}));
    }

    // Enough patches for several threads: each is stamped once, the failures come in the patches'
    // order, and no temporary file stays in any folder.
    void stampManyPatches()
    {
        QDir dir(m_dir->path());
        QStringList patches;
        for (int f = 0; f < 3; ++f) {
            QVERIFY(dir.mkpath(QStringLiteral("bank/f%1").arg(f)));
            // Three folders of 150 give the 450 patches of the summary.
            for (int p = 0; p < 150; ++p)
                patches << QStringLiteral("bank/f%1/p%2.pch").arg(f).arg(p, 3, 10, QLatin1Char('0'));
        }
        // Each patch holds its own name in its notes. If two threads mixed up their data, a patch
        // would end with another's name, which notes alike in all patches would hide.
        for (const QString &name : patches)
            writeBytes(m_dir->filePath(name), patchWithNotes({name.toStdString()}));
        // Two failures, in different parts of the work: patches without a write bit, refused to root too.
        for (const char *broken : {"bank/f0/p010x.pch", "bank/f2/p140x.pch"}) {
            writeBytes(m_dir->filePath(broken), patchWithNotes({"n"}));
            QVERIFY(QFile::setPermissions(m_dir->filePath(broken), QFileDevice::ReadOwner));
        }
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);

        const auto result =
            stampCommand({"stamp", "--config", "lib.INI", "--message", "Short", "bank"}, {}, m_dir->path());
        // The two messages must come in the order of the paths, although the threads may meet the
        // failures in any order. That keeps the output the same from run to run.
        QCOMPARE(result.err,
            std::string("korvel-stamp: bank/f0/p010x.pch: File access denied\n"
                        "korvel-stamp: bank/f2/p140x.pch: File access denied\n"));
        QCOMPARE(result.out, std::string("Stamped 450 patches, 2 failed\n"));
        QCOMPARE(result.exitCode, 1);
        for (const QString &name : patches)
            QVERIFY2(readBytes(m_dir->filePath(name)) == patchWithNotes({name.toStdString(), "short line"}),
                qPrintable(name));
        for (int f = 0; f < 3; ++f)
            QCOMPARE(testsupport::temporaryFiles(m_dir->filePath(QStringLiteral("bank/f%1").arg(f))), QStringList{});
    }

    // --dry-run tells what would be appended where, checks that each patch could be written, and
    // writes nothing.
    void dryRunWritesNothing()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("bank/a.pch"), patchWithNotes({"n"}));
        // This patch ends in an empty notes line, which a real save would rewrite as ".". The dry
        // run lists it like the others and leaves the line as it is.
        writeBytes(m_dir->filePath("bank/b.pch"), patchWithNotes({"n", ""}));
        QVERIFY(QDir(m_dir->path()).mkpath("bank/c.pch")); // a folder: walked, holds no patch
        const bool linked = testsupport::makeSymbolicLink("nowhere", m_dir->filePath("bank/d.pch"));
        QVERIFY(linked || testsupport::kSymbolicLinksOptional);
        writeBytes(m_dir->filePath("bank/e.pch"), patchWithNotes({"n"}));
        // The missing write permission must be noticed without writing: e.pch is left out of the
        // list of patches, named on standard error and counted as failed, as a real run would do.
        QVERIFY(QFile::setPermissions(m_dir->filePath("bank/e.pch"), QFileDevice::ReadOwner));
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        // Taken after all files are in place and before the command, so that the comparison at the
        // end covers files, folders and links alike.
        const auto before = snapshot();

        const auto result = stampCommand({"stamp", "--dry-run", "--config", "lib.INI", "bank"}, {}, m_dir->path());
        // The lines are shown as they would be stored, with "." for the message's empty line, but
        // in UTF-8 for the terminal. An operand's patches are listed in the order of their paths.
        QCOMPARE(result.out,
            std::string("Message: Copyright\n"
                        "Lines to append to the Notes:\n"
                        "  | \xC2\xA9 2026 Ren\xC3\xA9\n"
                        "  | .\n"
                        "  | All rights reserved\n"
                        "Patches:\n"
                        "  bank/a.pch\n"
                        "  bank/b.pch\n"
                + std::string(linked ? "Links not followed:\n"
                                       "  bank/d.pch\n"
                                       "Would stamp 2 patches, 1 failed, 1 link not followed\n"
                                     : "Would stamp 2 patches, 1 failed\n")));
        QCOMPARE(result.err, std::string("korvel-stamp: bank/e.pch: File access denied\n"));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(snapshot(), before);
    }

    // A patch already stamped with the message is left as it is: a second run, or a run after one
    // that was stopped, gives each patch exactly one stamp; --force stamps it again.
    void alreadyStampedPatchesAreSkipped()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        for (const char *name : {"a.pch", "b.pch", "c.pch"})
            writeBytes(m_dir->filePath(QStringLiteral("bank/") + name), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const std::string once = patchWithNotes({"n", "short line"});
        const QStringList args{"stamp", "--config", "lib.INI", "--message", "Short"};

        // A run that got as far as b.pch before it was stopped.
        QCOMPARE(stampCommand(args + QStringList{"bank/b.pch"}, {}, m_dir->path()).out, "Stamped 1 patch\n"s);
        // b.pch already has its stamp, so the folder run stamps the other two and counts it apart.
        // This is what makes it possible to repeat a stopped run.
        auto result = stampCommand(args + QStringList{"bank"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 2 patches, 1 already stamped\n"s);
        QCOMPARE(result.exitCode, 0);
        const auto afterOneStamp = snapshot();
        for (const char *name : {"a.pch", "b.pch", "c.pch"})
            QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("bank/") + name)), once);

        // The same command again touches nothing, not even the files' times.
        result = stampCommand(args + QStringList{"bank"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 0 patches, 3 already stamped\n"s);
        // The snapshot takes in the journal as well, since that lies in the test folder. A run
        // that changes no patch must therefore not add a run to it either, or a later undo would
        // take back nothing.
        QCOMPARE(snapshot(), afterOneStamp);

        // With no patch left to stamp, the heading "Patches:" is missing altogether, while the
        // lines of the message are still shown.
        result = stampCommand(args + QStringList{"--dry-run", "bank"}, {}, m_dir->path());
        QCOMPARE(result.out,
            "Message: Short\nLines to append to the Notes:\n  | short line\n"
            "Already stamped:\n  bank/a.pch\n  bank/b.pch\n  bank/c.pch\n"
            "Would stamp 0 patches, 3 already stamped\n"s);

        // --force leaves out the check and appends the lines again, so the notes then hold the
        // stamp twice.
        result = stampCommand(args + QStringList{"--force", "bank/a.pch"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 1 patch\n"s);
        QCOMPARE(readBytes(m_dir->filePath("bank/a.pch")), patchWithNotes({"n", "short line", "short line"}));
    }

    // A file named as a patch that is none by its content is named on standard error with why, listed
    // and counted apart and left as it is, as one already stamped is: it is no failure and leaves the
    // exit status alone; a real failure beside it still gives 1.
    void filesThatAreNoPatchesAreSkipped()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("bank/a.pch"), patchWithNotes({"n"}));
        // The length is given because the text holds a zero byte: two control bytes, 8 characters
        // of "[Header]", CR LF, 0x00 and 0xFF make 14. Without it the string would end before the
        // zero byte, after 12.
        const std::string binary("\x01\x02[Header]\r\n\x00\xff", 14);
        writeBytes(m_dir->filePath("bank/binary.pch"), binary);
        writeBytes(m_dir->filePath("list.pchlist"), "a.pch\r\n");
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const QStringList args{"--config", "lib.INI", "--message", "Short", "--no-journal", "bank"};
        const std::string named =
            "korvel-stamp: bank/binary.pch: Not a patch: it holds bytes that are no text (byte "
            "0x01 at offset 0); it was left as it is\n";

        // The dry run must find out about the content as well, so that its forecast agrees with
        // the real run below. A file that is no patch does not change the exit status.
        auto result = stampCommand(QStringList{"stamp", "--dry-run"} + args, {}, m_dir->path());
        QCOMPARE(result.out,
            "Message: Short\nLines to append to the Notes:\n  | short line\nPatches:\n  bank/a.pch\n"
            "Not patches:\n  bank/binary.pch\nWould stamp 1 patch, 1 file is not a patch\n"s);
        QCOMPARE(result.err, named);
        QCOMPARE(result.exitCode, 0);

        // With --json the reason moves into the document, beside the path and the outcome, and
        // standard error stays empty. A script then has one place to read.
        result = stampCommand(QStringList{"stamp", "--json"} + args, {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.exitCode, 0);
        const QJsonObject document = parsedJson(result.out);
        QCOMPARE(document["counts"].toObject()["notPatch"].toInt(), 1);
        QCOMPARE(document["counts"].toObject()["failed"].toInt(), 0);
        QCOMPARE(patchesByPath(document)["bank/binary.pch"],
            (QJsonObject{{"path", "bank/binary.pch"}, {"outcome", "not-a-patch"},
                {"reason",
                    "Not a patch: it holds bytes that are no text (byte 0x01 at offset 0); it was left as it "
                    "is"}}));
        QCOMPARE(readBytes(m_dir->filePath("bank/a.pch")), patchWithNotes({"n", "short line"}));

        // The list of patches, named directly, is a failure, while binary.pch is only passed over.
        // Together they show that the two are counted apart and that the failure alone brings the
        // exit status to 1.
        result = stampCommand(QStringList{"unstamp"} + args + QStringList{"list.pchlist"}, {}, m_dir->path());
        QCOMPARE(result.out, "Unstamped 1 patch, 1 file is not a patch, 1 failed\n"s);
        QCOMPARE(result.err, "korvel-stamp: list.pchlist: A list of patches, never stamped\n" + named);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(m_dir->filePath("bank/a.pch")), patchWithNotes({"n"}));
        QCOMPARE(readBytes(m_dir->filePath("bank/binary.pch")), binary);
    }

    // A message of no lines is never "already stamped", and stamping it changes nothing and says so.
    void messageOfNoLinesStampsNothing()
    {
        writeBytes(m_dir->filePath("lib.INI"),
            crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Empty", "Count=0"}));
        // Taken literally, a message without lines is contained in any notes, so it could count as
        // present everywhere. Both commands say instead that there is nothing to do, and end with
        // 0.
        for (const char *verb : {"stamp", "unstamp"}) {
            const auto result = stampCommand({verb, "--config", "lib.INI", "p.pch"}, {}, m_dir->path());
            QCOMPARE(result.out, "The message Empty has no lines: nothing to "s + verb + "\n");
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(readBytes(m_patch), kPatch);
        }
    }

    // Every real patch, as it came and with LF line ends (as git may check it out), stamped and then
    // unstamped over a whole folder: each ends as saving its own notes leaves it, which is byte for
    // byte the original wherever its notes were already in the form KoRvel writes.
    void unstampTakesBackAStampOnRealPatches()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        QVERIFY(QDir(m_dir->path()).mkpath("bank/lf"));
        std::map<QString, std::string> expected;
        for (const QString &file : QDir(dir).entryList({"*.pch", "*.Pch"}, QDir::Files, QDir::Name)) {
            std::string original = readBytes(QDir(dir).filePath(file));
            std::string lf = original;
            // Each CR LF loses its CR. This makes the form with LF line ends from the same patch,
            // so both forms go through the same steps.
            for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
                lf.erase(at, 1);
            for (const auto &[name, bytes] : {std::pair{"bank/" + file, original}, std::pair{"bank/lf/" + file, lf}}) {
                // What saving the patch's own notes gives.
                const QString path = m_dir->filePath(name);
                writeBytes(path, bytes);
                // The library classes save the patch's notes unchanged, which gives the bytes a
                // stamp and unstamp should end with. The real patch need not equal them: its empty
                // notes lines, for example, become "." in any save.
                korvel::LineList notes;
                korvel::TPatchFile(path.toStdString()).ReadSection("Notes", &notes);
                korvel::TPatchFile(path.toStdString()).WriteSection("Notes", &notes);
                expected[name] = readBytes(path);
                // The patch's own bytes are put back, so that the command starts from what the
                // patch held and not from the form just saved.
                writeBytes(path, bytes);
            }
        }
        // Counts each real patch twice, once with its own line ends and once with LF.
        const std::string count = std::to_string(expected.size());
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const QStringList options{"--config", "lib.INI", "--message", "Copyright", "bank"};

        auto result = stampCommand(QStringList{"stamp"} + options, {}, m_dir->path());
        QVERIFY2(stampedWithNotices(result.out, count), result.out.c_str());
        // Without this check a stamp that did nothing would go unnoticed, because the comparison
        // after the unstamp could still succeed.
        for (const auto &[name, bytes] : expected)
            QVERIFY2(readBytes(m_dir->filePath(name)) != bytes, qPrintable(name + ": not stamped"));

        result = stampCommand(QStringList{"unstamp"} + options, {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.out, "Unstamped " + count + " patches\n");
        QCOMPARE(result.exitCode, 0);
        for (const auto &[name, bytes] : expected) {
            const std::string back = readBytes(m_dir->filePath(name));
            QVERIFY2(back == bytes, qPrintable(name + ": " + testsupport::firstDifference(back, bytes)));
        }
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath("bank")), QStringList{});
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath("bank/lf")), QStringList{});
    }

    // Unstamping takes out the last block of the message, leaves a patch without it untouched (and
    // counts it), and leaves a patch that had no Notes with an empty Notes section.
    void unstampRemovesTheLastStamp()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        // The message's line stands in the notes twice. Only the later one is to go, with the
        // lines around it kept: "short line", "n", "." remain.
        writeBytes(m_dir->filePath("bank/twice.pch"), patchWithNotes({"short line", "n", "short line", "."}));
        // "short" is merely the beginning of the message's line, so this patch must count as one
        // without the stamp. A stamp is found by whole lines.
        writeBytes(m_dir->filePath("bank/without.pch"), patchWithNotes({"n", "short"}));
        const std::string noNotes = crlf({"[Header]", "Version=3.0", "[/Header]"});
        writeBytes(m_dir->filePath("bank/none.pch"), noNotes);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const QStringList args{"unstamp", "--config", "lib.INI", "--message", "Short", "bank"};
        // The patch without Notes is stamped first, which appends the section. The unstamp empties
        // the section but does not remove it, as the check on none.pch below expects.
        QCOMPARE(
            stampCommand({"stamp", "--config", "lib.INI", "--message", "Short", "bank/none.pch"}, {}, m_dir->path())
                .out,
            "Stamped 1 patch\n"s);
        const auto before = snapshot();

        auto result = stampCommand(args + QStringList{"--dry-run"}, {}, m_dir->path());
        QCOMPARE(result.out,
            "Message: Short\nLines to remove from the Notes:\n  | short line\n"
            "Patches:\n  bank/none.pch\n  bank/twice.pch\n"
            "Without the stamp:\n  bank/without.pch\n"
            "Would unstamp 2 patches, 1 without the stamp\n"s);
        QCOMPARE(snapshot(), before);

        // Equal content alone would not show that the patch was left alone. A save that replaces
        // the file gives it a new inode and a new time, so both are noted before the run and
        // compared after it.
        struct stat untouched { };
        QCOMPARE(::stat(m_dir->filePath("bank/without.pch").toLocal8Bit().constData(), &untouched), 0);
        result = stampCommand(args, {}, m_dir->path());
        QCOMPARE(result.out, "Unstamped 2 patches, 1 without the stamp\n"s);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readBytes(m_dir->filePath("bank/twice.pch")), patchWithNotes({"short line", "n", "."}));
        QCOMPARE(readBytes(m_dir->filePath("bank/none.pch")), noNotes + crlf({"[Notes]", "[/Notes]"}));
        QCOMPARE(readBytes(m_dir->filePath("bank/without.pch")), patchWithNotes({"n", "short"}));
        struct stat after { };
        QCOMPARE(::stat(m_dir->filePath("bank/without.pch").toLocal8Bit().constData(), &after), 0);
        QCOMPARE(after.st_ino, untouched.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, untouched.st_mtim.tv_nsec);

        // Once the stamps are out, another run finds none.
        result = stampCommand(args, {}, m_dir->path());
        // twice.pch held the line two times. The run before took out the later one, so this run
        // still finds the earlier one there and unstamps one patch; none.pch and without.pch have
        // no stamp left.
        QCOMPARE(result.out, "Unstamped 1 patch, 2 without the stamp\n"s);
    }

    // ---- fields and years

    // Each patch gets its own name and the run's date; a name that Windows-1252 cannot hold fails
    // that patch, named, and leaves it as it was.
    void fieldsAreFilledForEachPatch()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        // The names are plain ASCII, one with a character that Windows-1252 has, and one with a
        // character it lacks. {patch} is filled with the name without its folder and extension,
        // also where the extension is in capitals.
        for (const char *name : {"bank/Bass.pch", "bank/Caf\xC3\xA9.PCH", "bank/\xE6\x97\xA5.pch"})
            writeBytes(m_dir->filePath(QString::fromUtf8(name)), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        // The date is fixed so that the expected lines do not depend on the day the test runs.
        const auto result = stampCommand(
            {"stamp", "--config", "lib.INI", "--message", "Signed", "--date", "2024-02-29", "bank"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 2 patches, 1 failed\n"s);
        // The failure concerns one patch alone. The message names the field that needs the name,
        // because a message without {patch} can stamp the same file, as the last check shows.
        QCOMPARE(result.err,
            "korvel-stamp: bank/\xE6\x97\xA5.pch: The name of the patch \"\xE6\x97\xA5.pch\" cannot be written in "
            "Windows-1252, which {patch} needs\n"s);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(m_dir->filePath("bank/Bass.pch")), patchWithNotes({"n", "Bass, 2024-02-29"}));
        // The file name reaches the program in UTF-8, while the notes are Windows-1252, so the é
        // of the name must be written as the one byte 0xE9.
        QCOMPARE(readBytes(m_dir->filePath(QString::fromUtf8("bank/Caf\xC3\xA9.PCH"))),
            patchWithNotes({"n", "Caf\xE9, 2024-02-29"}));
        QCOMPARE(readBytes(m_dir->filePath(QString::fromUtf8("bank/\xE6\x97\xA5.pch"))), patchWithNotes({"n"}));
        // A message without {patch} stamps that patch like any other.
        QCOMPARE(stampCommand({"stamp", "--config", "lib.INI", "--date", "2024-02-29", "bank/\xE6\x97\xA5.pch"}, {},
                     m_dir->path())
                     .out,
            "Stamped 1 patch\n"s);
    }

    // Without --date the date is today's, or the one SOURCE_DATE_EPOCH gives.
    void sourceDateEpochGivesTheDate()
    {
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        // The variable is set for the child process only, which is why this uses the real program:
        // the test's own environment stays unchanged for the tests that follow.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SOURCE_DATE_EPOCH", "1798761599"); // 2026-12-31 23:59:59 UTC
        auto result = run(stampBinary(), {"stamp", "--config", "lib.INI", "--message", "Signed", "p.pch"}, {},
            m_dir->path(), environment);
        QCOMPARE(result.out, "Stamped 1 patch, 1 holds another author's notice\n"s);
        // The moment is the last second of the year in UTC. A program that used local time would
        // write 2027-01-01 in a time zone ahead of UTC, so the row also pins the date to UTC.
        QCOMPARE(readBytes(m_patch), patchWithNotes({"first", ".", "\xA9 me", "p, 2026-12-31"}));
    }

    // A SOURCE_DATE_EPOCH that gives no date stops every command that needs today's date, on one line
    // and with exit 2, before anything is read or written; --date, or a command without a date, runs.
    void malformedSourceDateEpochIsRefused_data()
    {
        QTest::addColumn<QByteArray>("epoch");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err"); // empty: the command runs
        // The library for these rows holds {year}, {patch} and {date}, but the variable is refused
        // before the message's fields matter.
        const QStringList stamp{"stamp", "--config", "lib.INI", "p.pch"};
        const QString notNumber = "korvel-stamp: SOURCE_DATE_EPOCH is not a number of seconds since 1970: ";
        QTest::newRow("stamp, not a number") << QByteArray("tomorrow") << stamp << notNumber + "tomorrow\n";
        QTest::newRow("stamp, negative") << QByteArray("-1") << stamp << notNumber + "-1\n";
        // The line break in the value is shown as \x0A. Printed as it is, it would split the
        // message in two and let the value look like a message of its own.
        QTest::newRow("stamp, a line break") << QByteArray("12\n34") << stamp << notNumber + "12\\x0A34\n";
        QTest::newRow("stamp, past 9999") << QByteArray("999999999999") << stamp
                                          << "korvel-stamp: SOURCE_DATE_EPOCH is past the year 9999: 999999999999\n";
        // Of the 60 nines 40 are printed, followed by an ellipsis, so a very long value cannot
        // flood the terminal. It is also reported as past the year 9999 and not as something that
        // is no number, although it fits no ordinary integer type.
        QTest::newRow("stamp, too many digits") << QByteArray(60,
            '9') << stamp << "korvel-stamp: SOURCE_DATE_EPOCH is past the year 9999: " + QString(40, '9') + "\u2026\n";
        QTest::newRow("check") << QByteArray("x") << QStringList{"check", "--config", "lib.INI", "p.pch"}
                               << notNumber + "x\n";
        QTest::newRow("notices") << QByteArray("x") << QStringList{"notices", "--config", "lib.INI", "p.pch"}
                                 << notNumber + "x\n";
        QTest::newRow("catalogue") << QByteArray("x") << QStringList{"catalogue", "--config", "lib.INI", "p.pch"}
                                   << notNumber + "x\n";
        // --date makes the variable unnecessary, and show has no use for a date. In both cases the
        // malformed value must not get in the way.
        QTest::newRow("stamp --date") << QByteArray("x")
                                      << QStringList{"stamp", "--config", "lib.INI", "--date", "2024-02-29", "p.pch"}
                                      << QString();
        QTest::newRow("show") << QByteArray("x") << QStringList{"show", "p.pch"} << QString();
    }

    void malformedSourceDateEpochIsRefused()
    {
        QFETCH(QByteArray, epoch);
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const std::string before = readBytes(m_patch);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SOURCE_DATE_EPOCH", QString::fromUtf8(epoch));
        const auto result = run(stampBinary(), args, {}, m_dir->path(), environment);
        // An empty expectation marks a row in which the command runs. It may change the patch, so
        // the check on unchanged bytes is left out.
        if (err.isEmpty()) {
            QCOMPARE(result.err, std::string());
            QCOMPARE(result.exitCode, 0);
            return;
        }
        QCOMPARE(QString::fromStdString(result.err), err);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(readBytes(m_patch), before);
    }

    // A library stamped one year is "already stamped" the next, and the summary says how many bear an
    // earlier year; the run touches none of them.
    void stampedLastYearIsAlreadyStamped()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        for (const char *name : {"a.pch", "b.pch", "c.pch"})
            writeBytes(m_dir->filePath(QStringLiteral("bank/") + name), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const QStringList args{"stamp", "--config", "lib.INI", "bank"};
        // Stamps in one year; the runs below then take a later date. With {year} in the message,
        // the same message gives other lines each year.
        QCOMPARE(
            stampCommand(args + QStringList{"--date", "2025-12-31"}, {}, m_dir->path()).out, "Stamped 3 patches\n"s);
        const auto stamped = snapshot();
        QCOMPARE(readBytes(m_dir->filePath("bank/a.pch")), patchWithNotes({"n", "\xA9 2025 Jane", "."}));

        // "© 2025 Jane" still counts as this message although the run would write 2026. A
        // comparison of the filled lines alone would append a second stamp each new year.
        auto result = stampCommand(args + QStringList{"--date", "2026-01-01"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 0 patches, 3 already stamped (3 with an earlier year)\n"s);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(snapshot(), stamped);
        writeBytes(m_dir->filePath("bank/d.pch"), patchWithNotes({"n"}));
        // The new patch gets the stamp of 2026, while the three old ones keep theirs, since
        // --update-year was not given.
        result = stampCommand(args + QStringList{"--date", "2026-01-01"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 1 patch, 3 already stamped (3 with an earlier year)\n"s);
        QCOMPARE(readBytes(m_dir->filePath("bank/d.pch")), patchWithNotes({"n", "\xA9 2026 Jane", "."}));
        result = stampCommand(args + QStringList{"--date", "2026-05-05"}, {}, m_dir->path());
        // Four patches hold the stamp now, but only a, b and c bear 2025. The count in brackets is
        // a part of the count before it and not an addition to it.
        QCOMPARE(result.out, "Stamped 0 patches, 4 already stamped (3 with an earlier year)\n"s);

        // Taken back whatever their year.
        result = stampCommand({"unstamp", "--config", "lib.INI", "--date", "2030-01-01", "bank"}, {}, m_dir->path());
        QCOMPARE(result.out, "Unstamped 4 patches\n"s);
        for (const char *name : {"a.pch", "b.pch", "c.pch", "d.pch"})
            QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("bank/") + name)), patchWithNotes({"n"}));
    }

    // --update-year rewrites the year text of the last stamp and not one other byte: the patch's own
    // line ends, a later stamp's neighbours, a header after the notes.
    void updateYearRewritesOnlyTheYear()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        // Each path maps to the bytes before and after; an empty second entry means that nothing
        // may change. The rows show a single year becoming "2003-2027", a spaced range keeping its
        // spaces, and "2003, 2010–2012" becoming "2003–2027" with its own dash. The hex escape
        // \x96 ends its literal, since the digits behind it would be taken into it.
        const std::map<QString, std::pair<std::string, std::string>> patches{
            {"bank/single.pch",
                {crlf({"[Notes]", "x", "\xA9 2003 Jane", ".", "[/Notes]", "[Module]"}),
                    crlf({"[Notes]", "x", "\xA9 2003-2027 Jane", ".", "[/Notes]", "[Module]"})}},
            {"bank/lf-range.pch",
                {"[Header]\n[/Header]\n[Notes]\n\xA9 2003 - 2010 Jane\n.\n[/Notes]\n",
                    "[Header]\n[/Header]\n[Notes]\n\xA9 2003 - 2027 Jane\n.\n[/Notes]\n"}},
            {"bank/list-last-block.pch",
                {crlf({"[Notes]", "\xA9 1999 Jane", ".",
                     "\xA9 2003, 2010\x96"
                     "2012 Jane",
                     ".", "[/Notes]"}),
                    crlf({"[Notes]", "\xA9 1999 Jane", ".",
                        "\xA9 2003\x96"
                        "2027 Jane",
                        ".", "[/Notes]"})}},
            {"bank/current.pch", {patchWithNotes({"\xA9 2001-2027 Jane", "."}), {}}},
            {"bank/none.pch", {patchWithNotes({"n"}), patchWithNotes({"n", "\xA9 2027 Jane", "."})}},
        };
        for (const auto &[name, bytes] : patches)
            writeBytes(m_dir->filePath(name), bytes.first);
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const QStringList args{"stamp", "--config", "lib.INI", "--date", "2027-01-01", "--update-year", "bank"};

        // One run does three different things here: none.pch gets a new stamp, three patches get a
        // new year, and current.pch already reaches 2027. The dry run lists each under its own
        // heading.
        auto result = stampCommand(args + QStringList{"--dry-run"}, {}, m_dir->path());
        QCOMPARE(result.out,
            "Message: Copyright\nLines to append to the Notes:\n  | \xC2\xA9 2027 Jane\n  | .\n"
            "Patches:\n  bank/none.pch\n"
            "Years to update:\n  bank/lf-range.pch\n  bank/list-last-block.pch\n  bank/single.pch\n"
            "Already stamped:\n  bank/current.pch\n"
            "Would stamp 1 patch, would update the year of 3 patches, 1 already stamped\n"s);
        result = stampCommand(args, {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.out, "Stamped 1 patch, updated the year of 3 patches, 1 already stamped\n"s);
        QCOMPARE(result.exitCode, 0);
        for (const auto &[name, bytes] : patches) {
            // Replaces the empty entry by the bytes before, so that the unchanged patch goes
            // through the same comparison as the others.
            const std::string expected = bytes.second.empty() ? bytes.first : bytes.second;
            const std::string now = readBytes(m_dir->filePath(name));
            QVERIFY2(now == expected, qPrintable(name + ": " + testsupport::firstDifference(now, expected)));
        }
        // All five patches now reach 2027, so a second run finds nothing to do and mentions no
        // earlier year.
        QCOMPARE(stampCommand(args, {}, m_dir->path()).out, "Stamped 0 patches, 5 already stamped\n"s);
    }

    // ---- check

    void check_data()
    {
        // The rows show how the output is split: the paths of the patches that lack the message go
        // to standard output, one a line, and the sentence with the counts goes to standard error.
        // A script can read the list without cutting anything off.
        QTest::addColumn<std::vector<std::string>>("notes"); // of a.pch, b.pch, c.pch
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<std::string>("out");
        QTest::addColumn<std::string>("err");
        QTest::addColumn<int>("exitCode");
        const std::string now = "\xA9 2026 Jane";
        const std::string before = "\xA9 2010, 2020 Jane";
        // Without --current any form of the years will do. "2010, 2020" ends before 2026 and
        // "2020-2030" goes beyond it, and both count as holding the message.
        QTest::newRow("every patch holds it")
            << std::vector<std::string>{now, before, "\xA9 2020-2030 Jane"} << QStringList{} << std::string()
            << "0 of 3 patches lack 'Copyright'\n"s << 0;
        // "20" is not taken for a year, so this line is not the message's. The sentence then uses
        // the singular "lacks".
        QTest::newRow("one lacks it") << std::vector<std::string>{now, "\xA9 20 Jane", now} << QStringList{}
                                      << "bank/b.pch\n"s
                                      << "1 of 3 patches lacks 'Copyright'\n"s << 1;
        // The patch with earlier years and the patch without the line are both listed. The bracket
        // says that one of the two merely needs its year updated.
        QTest::newRow("--current: an earlier year lacks it")
            << std::vector<std::string>{now, before, "x"} << QStringList{"--current"} << "bank/b.pch\nbank/c.pch\n"s
            << "2 of 3 patches lack 'Copyright' (1 with an earlier year)\n"s << 1;
        // The test function always passes --date 2026-03-01 first, and the row's own --date after
        // it wins. Measured against 2020, the list "2010, 2020" is up to date.
        QTest::newRow("--current with --date")
            << std::vector<std::string>{before, before, before} << QStringList{"--current", "--date", "2020-06-01"}
            << std::string() << "0 of 3 patches lack 'Copyright'\n"s << 0;
        // The unreadable patch is not counted among those that lack the message, because nobody
        // knows. The exit status is still 1, so a script does not take the answer for complete.
        QTest::newRow("a patch that cannot be read")
            << std::vector<std::string>{now, now, ""} << QStringList{} << std::string()
            << "korvel-stamp: bank/c.pch: File access denied\n0 of 3 patches lack 'Copyright', 1 could not be read\n"s
            << 1;
    }

    void check()
    {
        QFETCH(std::vector<std::string>, notes);
        QFETCH(QStringList, options);
        QFETCH(std::string, out);
        QFETCH(std::string, err);
        QFETCH(int, exitCode);
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        // Holds the unreadable files to the end of the test, so that the objects outlive the
        // command that has to meet them.
        std::vector<std::unique_ptr<testsupport::UnreadableFile>> unreadable;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const QString name = QStringLiteral("bank/%1.pch").arg(QChar('a' + static_cast<int>(i)));
            // An empty entry stands for a patch that cannot be read.
            if (notes[i].empty()) {
                unreadable.push_back(std::make_unique<testsupport::UnreadableFile>(m_dir->filePath(name)));
                QVERIFY(unreadable.back()->isValid());
            } else {
                // The message has an empty second line, which is stored as "."; without it behind
                // the row's line, no patch here would hold the whole message.
                writeBytes(m_dir->filePath(name), patchWithNotes({"n", notes[i], "."}));
            }
        }
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const auto before = snapshot();
        const auto result = stampCommand(
            QStringList{"check", "--config", "lib.INI", "--date", "2026-03-01"} + options + QStringList{"bank"}, {},
            m_dir->path());
        QCOMPARE(result.out, out);
        QCOMPARE(result.err, err);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(snapshot(), before);
    }

    // check only reads: patches that nobody may write, in a folder nobody may write, are checked like
    // any others, not failed as a stamp would fail them.
    void checkReadsReadOnlyPatches()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("bank/a.pch"), patchWithNotes({"n", "\xA9 2026 Jane", "."}));
        writeBytes(m_dir->filePath("bank/b.pch"), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        // Uses chmod itself, since the test needs whole modes such as 0555 for the folder. It
        // returns whether the call worked, so that the test can stop when it did not.
        const auto setMode = [&](const char *name, mode_t mode) {
            return ::chmod(QFile::encodeName(m_dir->filePath(name)).constData(), mode) == 0;
        };
        QVERIFY(setMode("bank/a.pch", 0444) && setMode("bank/b.pch", 0444) && setMode("bank", 0555));
        const auto result =
            stampCommand({"check", "--config", "lib.INI", "--date", "2026-03-01", "bank"}, {}, m_dir->path());
        // The folder becomes writable again before the comparisons. A failed QCOMPARE returns from
        // the function at once, and the temporary folder could then not be emptied.
        setMode("bank", 0755);
        QCOMPARE(result.out, "bank/b.pch\n"s);
        QCOMPARE(result.err, "1 of 2 patches lacks 'Copyright'\n"s);
        QCOMPARE(result.exitCode, 1);
    }

    // check over every real patch, as it came and with LF line ends: all lack the message until they
    // are stamped, then all hold it; the real program's exit status says so.
    void checkRealPatches()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        // The names come back as the paths that the command prints, relative to the test folder,
        // so the two sorted lists can be compared directly.
        QStringList names = testsupport::copyRealPatches(m_dir->path());
        QVERIFY(!names.isEmpty());
        const std::string count = std::to_string(names.size());
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const QStringList args{"check", "--config", "lib.INI", "--date", "2026-06-01", "bank"};

        auto result = run(stampBinary(), args, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, count + " of " + count + " patches lack 'Copyright'\n");
        QStringList lacking = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
        lacking.sort();
        names.sort();
        QCOMPARE(lacking, names);

        // Stamped with a date in 2025 while the checks use 2026. The plain check then finds all
        // patches in order, and --current finds them all lacking, each with an earlier year.
        const std::string stamped =
            stampCommand({"stamp", "--config", "lib.INI", "--date", "2025-01-01", "bank"}, {}, m_dir->path()).out;
        QVERIFY2(stampedWithNotices(stamped, count), stamped.c_str());
        result = run(stampBinary(), args, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.err, "0 of " + count + " patches lack 'Copyright'\n");
        result = run(stampBinary(), args + QStringList{"--current"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(
            result.err, count + " of " + count + " patches lack 'Copyright' (" + count + " with an earlier year)\n");
    }

    // ---- JSON

    void jsonShowAndList()
    {
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        auto document = parsedJson(stampCommand({"show", "--json", "p.pch"}, {}, m_dir->path()).out);
        QCOMPARE(document["patch"].toString(), QStringLiteral("p.pch"));
        QCOMPARE(document["section"].toString(), QStringLiteral("Notes"));
        // The document gives the notes as text: the empty line stays an empty string, and the byte
        // 0xA9 has become the character U+00A9.
        QCOMPARE(document["lines"].toArray(), (QJsonArray{"first", "", QStringLiteral("\u00A9 me")}));

        document = parsedJson(stampCommand({"list", "--json", "--config", "lib.INI"}, {}, m_dir->path()).out);
        QCOMPARE(document["config"].toString(), QStringLiteral("lib.INI"));
        // The fallback -1 matters: toInt alone gives 0 for a missing field, which would look like
        // the first message.
        QCOMPARE(document["current"].toInt(-1), 1);
        const QJsonArray messages = document["messages"].toArray();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[1].toObject()["name"].toString(), QStringLiteral("Copyright"));
        QCOMPARE(messages[1].toObject()["lines"].toArray(),
            (QJsonArray{QStringLiteral("\u00A9 2026 Ren\u00E9"), "", "All rights reserved"}));

        writeBytes(m_dir->filePath("none.INI"), crlf({"[Settings]", "NotesCount=0"}));
        document = parsedJson(stampCommand({"list", "--json", "--config", "none.INI"}, {}, m_dir->path()).out);
        // isNull is true for a field that is present and null, not for one that is missing. The
        // document must therefore name "current" even when the library has no messages.
        QVERIFY(document["current"].isNull());
        QCOMPARE(document["messages"].toArray(), QJsonArray());
    }

    // Every field that README names, for stamp (dry run and real), unstamp and check.
    void jsonBatch()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("bank/new.pch"), patchWithNotes({"n"}));
        writeBytes(m_dir->filePath("bank/old.pch"), patchWithNotes({"\xA9 2003 Jane", "."}));
        writeBytes(m_dir->filePath("bank/now.pch"), patchWithNotes({"\xA9 2001-2026 Jane", "."}));
        // The link, where this user can make one, is a patch that fails and a link not followed.
        const bool linked = testsupport::makeSymbolicLink("nowhere", m_dir->filePath("bank/gone.pch"));
        QVERIFY(linked || testsupport::kSymbolicLinksOptional);
        // Turns the presence of the link into a number that is added to the expected counts: with
        // it there are 4 patches and 1 failure, without it 3 and 0. One set of expectations then
        // serves both cases.
        const int link = linked ? 1 : 0;
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const QStringList options = QStringList{"--config", "lib.INI", "--date", "2026-07-04", "--json", "bank"}
            + (linked ? QStringList{"bank/gone.pch"} : QStringList{});

        // The dry run comes first and changes nothing, so the real run starts from the same files
        // and must report the same outcomes.
        for (const bool dryRun : {true, false}) {
            const auto before = snapshot();
            const auto result = stampCommand(
                QStringList{"stamp", "--update-year"} + (dryRun ? QStringList{"--dry-run"} : QStringList{}) + options,
                {}, m_dir->path());
            QCOMPARE(result.err, std::string());
            QCOMPARE(result.exitCode, link);
            const QJsonObject document = parsedJson(result.out);
            QCOMPARE(document["command"].toString(), QStringLiteral("stamp"));
            QCOMPARE(document["dryRun"].toBool(), dryRun);
            QCOMPARE(document["config"].toString(), QStringLiteral("lib.INI"));
            QCOMPARE(document["message"].toObject()["name"].toString(), QStringLiteral("Copyright"));
            // The message is given as the library spells it, with {year} unfilled, since a field
            // such as {patch} has another value for each patch.
            QCOMPARE(document["message"].toObject()["lines"].toArray(),
                (QJsonArray{QStringLiteral("\u00A9 {year} Jane"), ""}));
            QCOMPARE(document["date"].toString(), QStringLiteral("2026-07-04"));
            QVERIFY(document["signal"].isNull());
            const QJsonObject counts = document["counts"].toObject();
            // Whole objects are compared, so a count added to the output or dropped from it fails
            // here, and a script's view of the document cannot change unnoticed.
            QCOMPARE(counts,
                (QJsonObject{{"patches", 3 + link}, {"stamped", 1}, {"yearUpdated", 1}, {"alreadyStamped", 1},
                    {"earlierYear", 0}, {"otherNotices", 0}, {"failed", link}, {"notPatch", 0}, {"notReached", 0},
                    {"linksNotFollowed", link}}));
            auto patches = patchesByPath(document);
            if (linked) {
                // A broken link named on the command line is followed, and fails as the file it names.
                QCOMPARE(patches["bank/gone.pch"],
                    (QJsonObject{{"path", "bank/gone.pch"}, {"outcome", "failed"}, {"error", "File not found"}}));
                // A link that the folder walk meets is not followed, and listed as such.
                QCOMPARE(document["linksNotFollowed"].toArray(), (QJsonArray{QJsonObject{{"path", "bank/gone.pch"}}}));
            } else {
                QCOMPARE(document["linksNotFollowed"].toArray(), QJsonArray());
            }
            QCOMPARE(patches["bank/new.pch"],
                (QJsonObject{{"path", "bank/new.pch"}, {"outcome", "stamped"}, {"hold", "none"}, {"form", "block"}}));
            // "hold" and "years" tell what the patch held before the run: 2003, which the run then
            // turns into 2003-2026. new.pch held nothing and so has no "years" at all.
            QCOMPARE(patches["bank/old.pch"],
                (QJsonObject{{"path", "bank/old.pch"}, {"outcome", "year-updated"}, {"hold", "earlier-year"},
                    {"years", "2003"}, {"form", "block"}}));
            QCOMPARE(patches["bank/now.pch"],
                (QJsonObject{{"path", "bank/now.pch"}, {"outcome", "already-stamped"}, {"hold", "held"},
                    {"years", "2001-2026"}, {"form", "block"}}));
            if (dryRun)
                QCOMPARE(snapshot(), before);
        }

        // Runs after the real stamp, so old.pch now shows "2003-2026" and all three patches are up
        // to date.
        auto document = parsedJson(stampCommand(QStringList{"check", "--current"} + options, {}, m_dir->path()).out);
        QCOMPARE(document["command"].toString(), QStringLiteral("check"));
        QCOMPARE(document["current"].toBool(), true);
        QCOMPARE(document["counts"].toObject(),
            (QJsonObject{{"patches", 3 + link}, {"held", 3}, {"lacking", 0}, {"earlierYear", 0}, {"failed", link},
                {"linksNotFollowed", link}}));
        QCOMPARE(patchesByPath(document)["bank/old.pch"]["years"].toString(), QStringLiteral("2003-2026"));
        QCOMPARE(patchesByPath(document)["bank/old.pch"]["outcome"].toString(), QStringLiteral("held"));

        document = parsedJson(stampCommand(QStringList{"unstamp"} + options, {}, m_dir->path()).out);
        QCOMPARE(document["command"].toString(), QStringLiteral("unstamp"));
        QCOMPARE(document["counts"].toObject(),
            (QJsonObject{{"patches", 3 + link}, {"unstamped", 3}, {"notStamped", 0}, {"failed", link}, {"notPatch", 0},
                {"notReached", 0}, {"linksNotFollowed", link}}));
        QCOMPARE(patchesByPath(document)["bank/new.pch"]["outcome"].toString(), QStringLiteral("unstamped"));
    }

    // A version 2 patch keeps its notes as keys through every command: show, write, stamp with a
    // year update, check and unstamp, and JSON names the form; damaged keys are read and never written.
    void notesKeptAsKeysThroughTheCommands()
    {
        // In this form a section has no closing marker: it ends where the next header begins, and
        // the empty line at its end belongs to the file's layout. The notes are kept as a Count
        // and numbered L keys.
        const std::string header = crlf({"[Header]", "Version=Nord Modular patch 2.10", ""});
        const std::string module = crlf({"[Module 1]", "Type=1", ""});
        const auto patch = [&](const std::vector<std::string> &notes) { return header + crlf(notes) + module; };
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        const QString v2 = m_dir->filePath("v2.pch");
        writeBytes(v2, patch({"[Notes]", "Count=3", "L0=Old", "L1=\xA9 2003 Jane", "L2=", ""}));

        QCOMPARE(stampCommand({"show", v2}).out, std::string("Old\n\xA9 2003 Jane\n\n"));
        // The patch's other sections end at the next section header, and none is written.
        QCOMPARE(
            stampCommand({"show", "--section", "Header", v2}).out, std::string("Version=Nord Modular patch 2.10\n\n"));
        const std::string before = readBytes(v2);
        // Only the Notes can be written in such a patch; another section gives exit status 1 and
        // leaves the bytes alone.
        QCOMPARE(stampCommand({"write", "--section", "Module 1", v2}, "Type=2\n").exitCode, 1);
        QCOMPARE(readBytes(v2), before);
        QJsonObject document = parsedJson(stampCommand({"show", "--json", v2}).out);
        QCOMPARE(document["form"].toString(), QStringLiteral("keys"));
        QCOMPARE(document["lines"].toArray(), (QJsonArray{"Old", "\u00A9 2003 Jane", ""}));

        const QStringList options{"--config", "lib.INI", "--date", "2026-07-04", "--json", "v2.pch"};
        auto result = stampCommand(QStringList{"stamp", "--update-year"} + options, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        document = parsedJson(result.out);
        QCOMPARE(patchesByPath(document)["v2.pch"]["outcome"].toString(), QStringLiteral("year-updated"));
        QCOMPARE(patchesByPath(document)["v2.pch"]["form"].toString(), QStringLiteral("keys"));
        // The year is changed inside the value of L1. The empty third line stays "L2=" and does
        // not become ".", because a key shows an empty line without help.
        QCOMPARE(readBytes(v2), patch({"[Notes]", "Count=3", "L0=Old", "L1=\xA9 2003-2026 Jane", "L2=", ""}));
        QCOMPARE(stampCommand(QStringList{"check", "--current"} + options, {}, m_dir->path()).exitCode, 0);
        result = stampCommand(QStringList{"unstamp"} + options, {}, m_dir->path());
        QCOMPARE(patchesByPath(parsedJson(result.out))["v2.pch"]["outcome"].toString(), QStringLiteral("unstamped"));
        // The stamp's two lines go, and Count falls from 3 to 1 with them. A Count left at 3 would
        // promise lines that are no longer there.
        QCOMPARE(readBytes(v2), patch({"[Notes]", "Count=1", "L0=Old", ""}));

        QCOMPARE(stampCommand({"write", v2}, "a\n\nb\n").exitCode, 0);
        // Written notes are numbered from L0 again and counted anew, with the empty line as "L1=".
        QCOMPARE(readBytes(v2), patch({"[Notes]", "Count=3", "L0=a", "L1=", "L2=b", ""}));

        // Count promises five lines and one is there. show prints what it finds with a warning and
        // ends with 0, while stamp and write refuse: a save would fix the loss in place.
        const std::string damaged = patch({"[Notes]", "Count=5", "L0=a", ""});
        writeBytes(v2, damaged);
        result = stampCommand({"show", v2});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, std::string("a\n"));
        QVERIFY2(QString::fromStdString(result.err).contains("Count=5 asks for more lines"), result.err.c_str());
        result = stampCommand(QStringList{"stamp"} + options, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(patchesByPath(parsedJson(result.out))["v2.pch"]["error"].toString().contains("damaged"),
            result.out.c_str());
        QCOMPARE(stampCommand({"write", v2}, "x\n").exitCode, 1);
        QCOMPARE(readBytes(v2), damaged);
    }

    // repair gives a version 2 patch that an earlier KoRvel stamped as a block its bytes back: a dry
    // run lists it, JSON counts it, a patch it cannot tell fails alone, and undo takes the run back.
    void repairGivesStampedAsBlockPatchesBack()
    {
        const std::string header = crlf({"[Header]", "Version=Nord Modular patch 2.00", ""});
        const std::string original = header + crlf({"[Notes]", "Count=1", "L0=Old", "", "[Module 1]", "Type=1", ""});
        // Compared with the version above, the two blank lines have become ".", and a stamp of two
        // lines and a closing marker stand at the end. The last "." belongs to the stamp, so the
        // dry run reports one stamp and two blank lines.
        const std::string damaged = header
            + crlf(
                {"[Notes]", "Count=1", "L0=Old", ".", "[Module 1]", "Type=1", ".", "\xA9 2019 Jane", ".", "[/Notes]"});
        // Its last line fits neither the message nor the patch's own content. repair cannot tell
        // what the file looked like before, so it names the line and leaves the file alone.
        const std::string other =
            header + crlf({"[Notes]", "Count=0", ".", "[Module 1]", "Type=1", ".", "(c) Someone else", "[/Notes]"});
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("bank/damaged.pch"), damaged);
        writeBytes(m_dir->filePath("bank/other.pch"), other);
        writeBytes(m_dir->filePath("bank/fine.pch"), original);

        // check names the damaged patches.
        auto result = stampCommand({"check", "--config", "lib.INI", "bank"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.find("bank/damaged.pch: " + std::string(korvel::kStampedAsBlock)) != std::string::npos,
            result.err.c_str());

        const QStringList repair{"repair", "--config", "lib.INI", "bank"};
        // The dry run also ends with 1, because of other.pch, although it writes nothing. The
        // patch that is in order is listed under a heading of its own.
        result = stampCommand(repair + QStringList{"--dry-run"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.find("Patches:\n  bank/damaged.pch (1 stamp, 2 blank lines)\nNot damaged:\n  "
                                 "bank/fine.pch\n")
                != std::string::npos,
            result.out.c_str());
        QVERIFY2(result.out.ends_with("Would repair 1 patch, 1 not damaged, 1 failed\n"), result.out.c_str());
        QVERIFY2(result.err.find("bank/other.pch: The line \"(c) Someone else\" is neither") != std::string::npos,
            result.err.c_str());
        QCOMPARE(readBytes(m_dir->filePath("bank/damaged.pch")), damaged);

        result = stampCommand(repair + QStringList{"--json"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        const QJsonObject document = parsedJson(result.out);
        QCOMPARE(document["command"].toString(), QStringLiteral("repair"));
        QCOMPARE(document["counts"].toObject(),
            (QJsonObject{{"patches", 3}, {"repaired", 1}, {"notDamaged", 1}, {"failed", 1}, {"notPatch", 0},
                {"notReached", 0}, {"linksNotFollowed", 0}}));
        // The map is const, so the lookups use at, which throws for a path that the document does
        // not have.
        const auto patches = patchesByPath(document);
        QCOMPARE(patches.at("bank/damaged.pch")["outcome"].toString(), QStringLiteral("repaired"));
        QCOMPARE(patches.at("bank/damaged.pch")["form"].toString(), QStringLiteral("keys"));
        QCOMPARE(patches.at("bank/damaged.pch")["repair"].toObject(), (QJsonObject{{"stamps", 1}, {"blankLines", 2}}));
        QCOMPARE(patches.at("bank/fine.pch")["outcome"].toString(), QStringLiteral("not-damaged"));
        QCOMPARE(readBytes(m_dir->filePath("bank/damaged.pch")), original);
        QCOMPARE(readBytes(m_dir->filePath("bank/other.pch")), other);
        QCOMPARE(readBytes(m_dir->filePath("bank/fine.pch")), original);

        result = stampCommand({"undo", "--list"}, {}, m_dir->path());
        QVERIFY2(result.out.find("  repair  1 patch  'Copyright'") != std::string::npos, result.out.c_str());
        // undo gives back what was there before the run, which here is the damaged form. It takes
        // back the run, whatever the run was good for.
        result = stampCommand({"undo"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readBytes(m_dir->filePath("bank/damaged.pch")), damaged);
    }

    // A path that is not UTF-8 reaches the script whole: "pathBytes" holds its bytes, and the patch is
    // read. On Linux a name is bytes; on Windows it is 16-bit units that need not be UTF-16, and an
    // unpaired surrogate comes as the WTF-8 bytes that name the file again.
    void jsonKeepsAPathThatIsNotUtf8()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("bank"));
        writeBytes(m_dir->filePath("lib.INI"), kFieldLibrary);
#ifdef _WIN32
        const QString file = m_dir->filePath(QStringLiteral("bank/caf\u00E9 ") + QChar(0xD800) + ".pch");
        const std::string name = "bank/caf\xC3\xA9 \xED\xA0\x80.pch";
        // Each of the three bytes that spell the lone surrogate is shown as one replacement
        // character. The readable path therefore cannot name the file again, which is what
        // "pathBytes" is for.
        const QString path = QStringLiteral("bank/caf\u00E9 \uFFFD\uFFFD\uFFFD.pch");
        QFile created(file);
        if (!created.open(QIODevice::WriteOnly) && testsupport::underWine())
            QSKIP("Wine keeps names in UTF-8 on the host, which has no spelling for an unpaired surrogate");
        QVERIFY(created.isOpen());
        created.write(QByteArray::fromStdString(patchWithNotes({"n"})));
        created.close();
        const auto remove = [&] { return QFile::remove(file); };
#else
        const std::string name = "bank/caf\xE9 \xFF.pch";
        // Two bytes of this name are not valid UTF-8, and each becomes one replacement character
        // in "path".
        const QString path = QStringLiteral("bank/caf\uFFFD \uFFFD.pch");
        // QFile cannot name the file: Qt reads a name's bytes as UTF-8.
        const std::string file = m_dir->path().toStdString() + "/" + name;
        std::FILE *stream = std::fopen(file.c_str(), "wb");
        QVERIFY(stream);
        const std::string bytes = patchWithNotes({"n"});
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        std::fclose(stream);
        // Each platform has its own way to delete the file, so the lambda hides the difference
        // from the common part below.
        const auto remove = [&] { return std::remove(file.c_str()) == 0; };
#endif

        const auto result = stampCommand({"check", "--config", "lib.INI", "--json", "bank"}, {}, m_dir->path());
        const QJsonArray patches = parsedJson(result.out)["patches"].toArray();
        QCOMPARE(patches.size(), 1);
        const QJsonObject patch = patches[0].toObject();
        QCOMPARE(patch["path"].toString(), path);
        // The field holds the bytes in hexadecimal. Decoded, they must give the name exactly,
        // including the bytes that "path" had to replace.
        QCOMPARE(QByteArray::fromHex(patch["pathBytes"].toString().toLatin1()).toStdString(), name);
        QCOMPARE(patch["outcome"].toString(), QStringLiteral("lacking"));
        // QTemporaryDir cannot name the file to remove it.
        QVERIFY(remove());
        // A path that is UTF-8 has no "pathBytes".
        QVERIFY(!parsedJson(stampCommand({"show", "--json", "p.pch"}, {}, m_dir->path()).out).contains("patchBytes"));
    }

    // Without a message to stamp nothing is touched.
    void stampNeedsAMessage_data()
    {
        QTest::addColumn<std::string>("ini");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<std::string>("err");
        // CurrentNotes is -1, so there is no default to fall back on. The program asks for a
        // choice instead of taking the only message there is.
        QTest::newRow("no current message")
            << crlf({"[Settings]", "NotesCount=1", "CurrentNotes=-1", "[Notes0]", "Name=A"}) << QStringList{}
            << std::string(
                   "korvel-stamp: no current message in lib.INI; pick one with --message NAME "
                   "(see 'korvel-stamp list')\n");
        // CurrentNotes=0 points at a message that the library does not have, and is treated like
        // no current message.
        QTest::newRow("empty library") << crlf({"[Settings]", "NotesCount=0", "CurrentNotes=0"}) << QStringList{}
                                       << std::string(
                                              "korvel-stamp: no current message in lib.INI; pick one with "
                                              "--message NAME (see 'korvel-stamp list')\n");
        QTest::newRow("unknown name") << kLibrary << QStringList{"--message", "copyright"}
                                      << std::string(
                                             "korvel-stamp: no message named 'copyright' in lib.INI "
                                             "(see 'korvel-stamp list')\n");
        // The row's --config comes after the fixed one and replaces it, so none.INI is the file
        // looked for. With an empty first column lib.INI is not even written.
        QTest::newRow("missing configuration file") << std::string() << QStringList{"--config", "none.INI"}
                                                    << std::string("korvel-stamp: none.INI: File not found\n");
    }

    void stampNeedsAMessage()
    {
        QFETCH(std::string, ini);
        QFETCH(QStringList, options);
        QFETCH(std::string, err);
        if (!ini.empty())
            writeBytes(m_dir->filePath("lib.INI"), ini);
        const auto before = snapshot();
        // The operand is the whole test folder, so p.pch would be stamped if the command went on
        // without a message. The status is 1: the command line was well formed, and the library
        // could not serve it.
        const auto result =
            stampCommand(QStringList{"stamp", "--config", "lib.INI"} + options + QStringList{"."}, {}, m_dir->path());
        QCOMPARE(result.err, err);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(snapshot(), before);
    }

    void usageErrors_data()
    {
        // The rows cover an unknown command or option, a wrong number of operands, a missing or
        // empty value, a value that is no date, and options given to a command that does not take
        // them.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"stamp-all", "p.pch"};
        QTest::newRow("unknown option") << QStringList{"show", "--sectoin", "Notes", "p.pch"};
        QTest::newRow("no patch") << QStringList{"show"};
        QTest::newRow("two patches") << QStringList{"show", "p.pch", "q.pch"};
        QTest::newRow("--section without name") << QStringList{"show", "p.pch", "--section"};
        // An empty section name is refused, while replace accepts an empty --to, so each option
        // decides for itself whether an empty value makes sense.
        QTest::newRow("empty section name") << QStringList{"show", "--section=", "p.pch"};
        QTest::newRow("stamp without patches") << QStringList{"stamp", "--config", "lib.INI"};
        QTest::newRow("list with an operand") << QStringList{"list", "p.pch"};
        QTest::newRow("--message with list") << QStringList{"list", "--message", "A"};
        QTest::newRow("--dry-run with write") << QStringList{"write", "--dry-run", "p.pch"};
        QTest::newRow("--section with stamp") << QStringList{"stamp", "--section", "Notes", "p.pch"};
        QTest::newRow("--config with show") << QStringList{"show", "--config", "lib.INI", "p.pch"};
        QTest::newRow("--config without file") << QStringList{"stamp", "p.pch", "--config"};
        QTest::newRow("empty --config") << QStringList{"list", "--config="};
        QTest::newRow("--force with unstamp") << QStringList{"unstamp", "--force", "p.pch"};
        QTest::newRow("unstamp without patches") << QStringList{"unstamp", "--config", "lib.INI"};
        QTest::newRow("check without patches") << QStringList{"check", "--config", "lib.INI"};
        QTest::newRow("--update-year with unstamp") << QStringList{"unstamp", "--update-year", "p.pch"};
        QTest::newRow("--current with stamp") << QStringList{"stamp", "--current", "p.pch"};
        QTest::newRow("--force with check") << QStringList{"check", "--force", "p.pch"};
        QTest::newRow("--json with write") << QStringList{"write", "--json", "p.pch"};
        QTest::newRow("--date not a date") << QStringList{"stamp", "--date", "26-03-14", "p.pch"};
        // The form is right but February has no 30th day, so the date is checked against the
        // calendar and not just by its shape.
        QTest::newRow("--date no such day") << QStringList{"check", "--date=2026-02-30", "p.pch"};
        QTest::newRow("a flag with a value") << QStringList{"stamp", "--force=yes", "p.pch"};
        QTest::newRow("undo of two runs") << QStringList{"undo", "run1", "run2"};
        QTest::newRow("undo --list with a run") << QStringList{"undo", "--list", "run1"};
        QTest::newRow("undo --list --dry-run") << QStringList{"undo", "--list", "--dry-run"};
        QTest::newRow("--keep-times with undo") << QStringList{"undo", "--keep-times"};
        QTest::newRow("--no-journal with write") << QStringList{"write", "--no-journal", "p.pch"};
        QTest::newRow("--list with stamp") << QStringList{"stamp", "--list", "p.pch"};
        QTest::newRow("--config with undo") << QStringList{"undo", "--config", "lib.INI"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const auto result = stampCommand(args, {}, m_dir->path());
        // Status 2 sets a wrong command line apart from work that failed, which gives 1. The
        // message goes to standard error with the program's name in front, and standard output
        // stays empty.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.rfind("korvel-stamp: ", 0) == 0, result.err.c_str());
        QCOMPARE(result.out, std::string());
        QCOMPARE(readBytes(m_patch), kPatch);
        // The program says the same and ends with the same status.
        const auto program = run(stampBinary(), args, {}, m_dir->path());
        QCOMPARE(program.exitCode, result.exitCode);
        QCOMPARE(program.err, result.err);
    }

    // ---- The journal and undo

    // Stamp, then unstamp, then undo twice: each undo takes the last run not undone back, byte for
    // byte and with the patches' times (the unstamp cannot give back the "." that the stamp's save
    // wrote for an empty notes line; the undo does); --list tells each run and whether it was undone.
    void undoTakesRunsBack()
    {
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const std::string original = crlf({"[Notes]", "own", "", "[/Notes]"});
        writeBytes(m_patch, original);
        // The first entry is the access time and the second the time of change. The odd
        // nanoseconds matter: a time restored to the whole second would show in the last
        // comparison.
        const struct timespec times[2] = {{1'000'000'000, 5}, {1'000'000'000, 123'456'789}};
        QVERIFY(::utimensat(AT_FDCWD, m_patch.toLocal8Bit().constData(), times, 0) == 0);
        const QStringList options{"--config", "lib.INI", "p.pch"};
        QCOMPARE(stampCommand(QStringList{"stamp"} + options, {}, m_dir->path()).out, "Stamped 1 patch\n"s);
        const std::string stamped = readBytes(m_patch);
        QCOMPARE(stampCommand(QStringList{"unstamp"} + options, {}, m_dir->path()).out, "Unstamped 1 patch\n"s);
        // Unstamping removes the added lines but keeps "." for the empty line, so the file is not
        // what it was. That difference is what the undo of the stamp has to give back.
        QVERIFY(readBytes(m_patch) != original); // the empty line is "." now

        auto result = stampCommand({"undo", "--list"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
        // Each run, then the folders its patches are in.
        QCOMPARE(lines.size(), 4);
        const QString folder = "    in " + QFileInfo(m_patch).absolutePath();
        QCOMPARE(lines[1], folder);
        QCOMPARE(lines[3], folder);
        // The run's name comes first: digits for the day and the time, nine digits behind a dot,
        // and one more number. Then follow the readable time, the command, the count and the
        // message's name.
        QVERIFY2(lines[0].contains(QRegularExpression("^\\d{8}-\\d{6}\\.\\d{9}-\\d+  \\d{4}-\\d\\d-\\d\\d "
                                                      "\\d\\d:\\d\\d:\\d\\d  stamp  1 patch  'Copyright'$")),
            qPrintable(lines[0]));
        QVERIFY2(lines[2].contains("  unstamp  1 patch  'Copyright'"), qPrintable(lines[2]));
        // Takes the text before the first space, which is the name that undo accepts as its
        // operand.
        const QString firstRun = lines[0].section(' ', 0, 0);

        result = stampCommand({"undo", "--dry-run"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.find("unstamp 'Copyright', 1 patch)\nWould restore:\n  " + m_patch.toStdString()
                     + "\nWould restore 1 patch\n")
                != std::string::npos,
            result.out.c_str());

        // Without a name, undo takes the latest run not yet undone, the unstamp, so the patch has
        // its stamp again.
        result = stampCommand({"undo"}, {}, m_dir->path());
        QCOMPARE(result.err, std::string());
        QVERIFY2(result.out.find("\nRestored 1 patch\n") != std::string::npos, result.out.c_str());
        QCOMPARE(readBytes(m_patch), stamped);
        // The stamp run is named here, which checks the other way to choose a run. Its journal
        // holds the patch from before the first save, with the empty line still empty.
        result = stampCommand({"undo", firstRun}, {}, m_dir->path());
        QVERIFY2(result.out.find("\nRestored 1 patch\n") != std::string::npos, result.out.c_str());
        QCOMPARE(readBytes(m_patch), original);
        struct stat st;
        QVERIFY(::stat(m_patch.toLocal8Bit().constData(), &st) == 0);
        // storedNanoseconds gives the value that the file system in use can keep, so the check is
        // as strict as the platform allows.
        QCOMPARE(st.st_mtim.tv_nsec, testsupport::storedNanoseconds(123'456'789L));

        result = stampCommand({"undo", "--list"}, {}, m_dir->path());
        QCOMPARE(QString::fromStdString(result.out).count(", undone\n"), 2);
        // Both runs are marked as undone, so a plain undo has nothing left to take and says so
        // with status 1.
        result = stampCommand({"undo"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.find("nothing to undo in ") != std::string::npos, result.err.c_str());
        result = stampCommand({"undo", "no-such-run"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.find("no run 'no-such-run'") != std::string::npos, result.err.c_str());
    }

    // A patch changed since the run is named and left alone; the others come back; the status says
    // the undo failed, and --list that it was undone in part.
    void undoRefusesAChangedPatch()
    {
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        writeBytes(m_dir->filePath("q.pch"), kPatch);
        QCOMPARE(stampCommand({"stamp", "--config", "lib.INI", "p.pch", "q.pch"}, {}, m_dir->path()).exitCode, 0);
        // The patch no longer holds what the run wrote. Restoring it would throw this edit away,
        // so undo must compare the content before it writes.
        writeBytes(m_dir->filePath("q.pch"), "edited\r\n");
        const auto result = stampCommand({"undo"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err,
            "korvel-stamp: " + m_dir->filePath("q.pch").toStdString() + ": changed since the run; left as it is\n");
        // One patch comes back and one is refused: a refused patch does not hold up the others,
        // and the status still tells of it.
        QVERIFY2(result.out.find("\nRestored 1 patch, 1 failed\n") != std::string::npos, result.out.c_str());
        QCOMPARE(readBytes(m_patch), kPatch);
        QCOMPARE(readBytes(m_dir->filePath("q.pch")), "edited\r\n"s);
        QVERIFY(
            stampCommand({"undo", "--list"}, {}, m_dir->path()).out.find(", undone in part\n") != std::string::npos);
    }

    // A run one of whose patches has gone is undone for the others once; a plain undo then takes
    // the run before it, instead of that run again.
    void undoMovesOnPastAGonePatch()
    {
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        const QString other = m_dir->filePath("q.pch");
        writeBytes(other, kPatch);
        const QStringList patches{"--config", "lib.INI", "p.pch", "q.pch"};
        QCOMPARE(stampCommand(QStringList{"stamp"} + patches, {}, m_dir->path()).exitCode, 0);
        const std::string stamped = readBytes(m_patch);
        QCOMPARE(stampCommand(QStringList{"unstamp"} + patches, {}, m_dir->path()).exitCode, 0);
        // Removed after both runs, so both journals name a patch that no longer exists.
        QVERIFY(::unlink(other.toLocal8Bit().constData()) == 0);

        auto result = stampCommand({"undo"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.out.find("unstamp 'Copyright'") != std::string::npos, result.out.c_str());
        QCOMPARE(readBytes(m_patch), stamped);
        // The run undone before, with one patch missing, counts as dealt with. Without that, each
        // plain undo would choose it again and the stamp run could only be reached by name. The
        // status is not compared here.
        result = stampCommand({"undo"}, {}, m_dir->path());
        QVERIFY2(result.out.find("stamp 'Copyright'") != std::string::npos
                && result.out.find("unstamp") == std::string::npos,
            result.out.c_str());
        QCOMPARE(readBytes(m_patch), kPatch);
    }

    // Stamping refuses what it could not do whole: a patch with a second name (a hard link), which a
    // save would part from it, and Notes that would outgrow what every reader takes. Each is named
    // and left as it is; the other patches are stamped.
    void stampRefusesWhatItCouldNotKeep()
    {
        const QString tree = m_dir->filePath("tree");
        QVERIFY(QDir().mkpath(tree));
        for (const char *name : {"a.pch", "plain.pch"})
            writeBytes(tree + "/" + name, kPatch);
        // Both names now lead to one file. A save that puts a new file in the place of one name
        // would leave the other name with the old content.
        QVERIFY(::link((tree + "/a.pch").toLocal8Bit().constData(), (tree + "/b.pch").toLocal8Bit().constData()) == 0);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        auto result = stampCommand({"stamp", "--config", "lib.INI", tree}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        // Either of the two names may be the one reported, and the test accepts both.
        QVERIFY2(result.err.find("a.pch: The patch has 2 names (hard links)") != std::string::npos
                || result.err.find("b.pch: The patch has 2 names (hard links)") != std::string::npos,
            result.err.c_str());
        QCOMPARE(readBytes(tree + "/a.pch"), kPatch);
        QCOMPARE(readBytes(tree + "/b.pch"), kPatch);
        QVERIFY(readBytes(tree + "/plain.pch") != kPatch);

        // A message of 600 lines of 2,000 characters: 1.2 MB of Notes.
        std::vector<std::string> library{
            "[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Big", "Count=600"};
        for (int i = 0; i < 600; ++i)
            library.push_back("L" + std::to_string(i) + "=" + std::string(2000, 'x'));
        writeBytes(m_dir->filePath("big.INI"), crlf(library));
        result = stampCommand({"stamp", "--config", "big.INI", "p.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.find("p.pch: The stamped Notes would hold more than 1 MiB") != std::string::npos,
            result.err.c_str());
        QCOMPARE(readBytes(m_patch), kPatch);
    }

    // A single save parts a patch's names no more than a stamp does: `write`, and an undo of a patch
    // given a second name after its run, leave it as it is, both names alike, and say why.
    void singleSavesKeepHardLinksWhole_data()
    {
        QTest::addColumn<bool>("undo");
        QTest::newRow("write") << false;
        QTest::newRow("undo") << true;
    }
    void singleSavesKeepHardLinksWhole()
    {
        QFETCH(bool, undo);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        // The undo row first needs a run that it can take back. The second name is given only
        // afterwards, since the stamp itself would refuse a patch with two names.
        if (undo)
            QCOMPARE(stampCommand({"stamp", "--config", "lib.INI", "p.pch"}, {}, m_dir->path()).exitCode, 0);
        // In the undo row this is the stamped patch, in the other row kPatch. In both cases it is
        // what the refused save has to leave in place.
        const std::string before = readBytes(m_patch);
        const QString second = m_dir->filePath("second.pch");
        QVERIFY(::link(m_patch.toLocal8Bit().constData(), second.toLocal8Bit().constData()) == 0);
        const auto result =
            undo ? stampCommand({"undo"}, {}, m_dir->path()) : stampCommand({"write", m_patch}, "new\n");
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.find("p.pch: The patch has 2 names (hard links), which a save would part; it was left as "
                                 "it is\n")
                != std::string::npos,
            result.err.c_str());
        QCOMPARE(readBytes(m_patch), before);
        QCOMPARE(readBytes(second), before);
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // --list escapes a message name's control characters as every other output does.
    void undoListEscapesTheMessage()
    {
        // The name holds the escape character that starts a terminal's colour codes. Printed raw,
        // it would colour the rest of the user's screen, so the list must show it as the text
        // \x1B.
        writeBytes(m_dir->filePath("lib.INI"),
            crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Red\x1B[31m", "Count=1", "L0=x"}));
        QCOMPARE(stampCommand({"stamp", "--config", "lib.INI", "p.pch"}, {}, m_dir->path()).exitCode, 0);
        const auto result = stampCommand({"undo", "--list"}, {}, m_dir->path());
        QVERIFY2(result.out.find("'Red\\x1B[31m'") != std::string::npos, result.out.c_str());
        QVERIFY(result.out.find('\x1B') == std::string::npos);
    }

    // A standard output that is closed, or whose reader has gone, is named with the system's
    // reason, never a bare number.
    void closedStandardOutputIsNamed_data()
    {
        QTest::addColumn<bool>("brokenPipe");
        QTest::newRow("closed") << false;
        QTest::newRow("broken pipe") << true;
    }
    void closedStandardOutputIsNamed()
    {
        QFETCH(bool, brokenPipe);
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        // The command object is built here by hand, because the test needs a standard output that
        // cannot be written to.
        std::FILE *out = nullptr;
        if (brokenPipe) {
            ::signal(SIGPIPE, SIG_IGN); // as korvel-stamp does
            int ends[2];
            // With the reading end closed, a write to the pipe fails with "broken pipe". The
            // signal that comes with it has to be ignored, or it would end the test program
            // itself.
            QVERIFY(::pipe(ends) == 0);
            ::close(ends[0]);
            out = ::fdopen(ends[1], "w");
        } else {
            // A stream opened for reading refuses all writes, which stands for a standard output
            // that is closed.
            out = std::fopen("/dev/null", "r");
        }
        QVERIFY(out);
        // Collects the error messages in an unnamed file. It must be read before fclose, since the
        // file vanishes when it is closed.
        std::FILE *err = std::tmpfile();
        korvel::KorvelStamp::Environment environment;
        environment.out = out;
        environment.err = err;
        environment.configFile = m_dir->filePath("lib.INI").toStdString();
        // The status must be 1 even though the list itself went well: output that never arrived is
        // a failure for a script that reads it.
        QCOMPARE(korvel::KorvelStamp(environment).run({"list"}), 1);
        const std::string message = contentsOf(err);
        std::fclose(err);
        std::fclose(out);
        QVERIFY2(message.find("standard output: ") != std::string::npos, message.c_str());
        QVERIFY2(message.find("I/O error") == std::string::npos, message.c_str());
    }

    // --keep-times keeps each patch's time as finely as the file system keeps it (to the nanosecond on
    // Linux); --no-journal leaves no journal behind, and a dry run none either.
    void keepTimesAndNoJournal()
    {
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
        // The last nanosecond before the next second. Rounding up anywhere on the way would move
        // the patch's time into the next second, which the comparison of whole seconds finds.
        const struct timespec times[2] = {{1'100'000'000, 0}, {1'100'000'000, 999'999'999}};
        QVERIFY(::utimensat(AT_FDCWD, m_patch.toLocal8Bit().constData(), times, 0) == 0);
        // The dry run comes first with the same options, so the check for the journal below covers
        // both runs.
        auto result = stampCommand(
            {"stamp", "--config", "lib.INI", "--keep-times", "--no-journal", "--dry-run", "p.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        result =
            stampCommand({"stamp", "--config", "lib.INI", "--keep-times", "--no-journal", "p.pch"}, {}, m_dir->path());
        QCOMPARE(result.out, "Stamped 1 patch, 1 holds another author's notice\n"s);
        QVERIFY(readBytes(m_patch) != kPatch);
        struct stat st;
        QVERIFY(::stat(m_patch.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_mtim.tv_sec, time_t(1'100'000'000));
        QCOMPARE(st.st_mtim.tv_nsec, testsupport::storedNanoseconds(999'999'999L));
        // The folder itself must not exist, not merely be empty.
        QVERIFY(!QFileInfo::exists(m_dir->filePath("korvel-journal")));
        QCOMPARE(stampCommand({"undo", "--list"}, {}, m_dir->path()).out,
            "No runs in " + m_dir->filePath("korvel-journal").toStdString() + "\n");
    }

    void help()
    {
        // The real program is needed because the text names the folder the program lies in.
        const auto result = run(stampBinary(), {"--help"});
        QCOMPARE(result.exitCode, 0);
        for (const char *usage :
            {"Usage: korvel-stamp show [--section NAME] [--json] PATCH\n",
                "       korvel-stamp write [--section NAME] PATCH\n",
                "       korvel-stamp list [--config FILE] [--json]\n",
                "       korvel-stamp stamp [--config FILE] [--message NAME] [--date DATE] [--update-year] [--force] "
                "[--dry-run] [--keep-times] [--no-journal] [--null] [--json] PATCH|FOLDER...\n",
                "       korvel-stamp unstamp [--config FILE] [--message NAME] [--date DATE] [--dry-run] [--keep-times] "
                "[--no-journal] [--null] [--json] "
                "PATCH|FOLDER...\n",
                "       korvel-stamp check [--config FILE] [--message NAME] [--current] [--date DATE] [--null] "
                "[--json] "
                "PATCH|FOLDER...\n",
                "       korvel-stamp repair [--config FILE] [--message NAME] [--dry-run] [--keep-times] "
                "[--no-journal] [--null] [--json] PATCH|FOLDER...\n",
                "       korvel-stamp undo [--list] [--dry-run] [RUN]\n"})
            QVERIFY2(result.out.find(usage) != std::string::npos, usage);
        // Each command and option with its help.
        for (const char *entry : {"\n  check   Prints the patches whose Notes", "\n  --date DATE      the stamp's date",
                 "\n  --json           write one JSON document", "\nFields: a message line may hold {year}",
                 "\nJSON output (--json): one document", "\n  undo    Takes the last run",
                 "\n  --keep-times     give each changed patch",
                 "\nJournal:\n  Each stamp, unstamp, replace and repair run", "\n  repair  Gives each version 2 PATCH"})
            QVERIFY2(result.out.find(entry) != std::string::npos, entry);
        // Where the library is: the rule, and the file of this build's korvel-stamp, beside it.
        QVERIFY(result.out.find("Installed, they keep it in $XDG_CONFIG_HOME/korvel/") != std::string::npos);
        // The test computes the folder from the program it has just run, so the expected lines fit
        // any build folder.
        const std::string buildFolder = QFileInfo(stampBinary()).absolutePath().toStdString();
        QVERIFY2(result.out.find("  This korvel-stamp uses " + buildFolder + "/korvel.INI\n  and keeps its journals in "
                     + buildFolder + "/korvel-journal\n")
                != std::string::npos,
            result.out.c_str());
        // It ends with the examples, each command line under what it does, none wider than a terminal.
        const std::string examples = korvel::stampExamplesText();
        QVERIFY(result.out.size() > examples.size());
        // The help must end with exactly this text, so the examples are compared with the tail of
        // the output. The size is checked first, because substr would throw if the help were
        // shorter than the examples.
        QCOMPARE(result.out.substr(result.out.size() - examples.size()), examples);
        QVERIFY(
            examples.find("\n    korvel-stamp check --message Copyright --current ~/patches\n") != std::string::npos);
        std::istringstream lines(examples);
        for (std::string line; std::getline(lines, line);)
            QVERIFY2(line.size() <= 80, line.c_str());
    }

    // The manual page's EXAMPLES show the command lines that end --help.
    void manualPageShowsTheExamples()
    {
        const std::string source = readBytes(KORVEL_SOURCE_DIR "/share/man/korvel-stamp.1.in");
        const auto page = manText(source);
        const std::size_t at = source.find("\n.SH EXAMPLES\n");
        QVERIFY(at != std::string::npos);
        // The number of line ends before the heading is also the index of that place in page,
        // because manText keeps one entry for each source line. Searching from there keeps a
        // command shown earlier in the page from counting as an example.
        const auto firstLine = page.begin() + std::count(source.begin(), source.begin() + static_cast<long>(at), '\n');
        for (const auto &example : korvel::stampExamples()) {
            for (const auto command : example.commands)
                QVERIFY2(
                    std::find(firstLine, page.end(), std::string(command)) != page.end(), std::string(command).c_str());
        }
    }

    // The manual page names every command with its usage line as --help gives it, and every option
    // with its value.
    void manualPageFollowsTheCommandTable()
    {
        const std::string source = readBytes(KORVEL_SOURCE_DIR "/share/man/korvel-stamp.1.in");
        const auto page = manText(source);
        // Built from the command table, with the line for --help and --version added last. The
        // order counts as well, since the two lists are compared as wholes.
        std::vector<std::string> usages;
        for (const auto &command : korvel::stampCommands())
            usages.push_back(command.usage());
        usages.push_back("korvel-stamp --help | --version");
        QCOMPARE(manSynopsis(page), usages);
        for (const auto &option : korvel::stampOptions()) {
            std::string heading(option.name);
            if (option.takesValue())
                heading += " " + std::string(option.value);
            // An option's heading may stand alone or be followed by a comma and another spelling.
            // Looking for the bare text anywhere would also accept a mention in the middle of a
            // sentence.
            const bool described = std::any_of(page.begin(), page.end(),
                [&](const std::string &line) { return line == heading || line.rfind(heading + ", ", 0) == 0; });
            QVERIFY2(described, heading.c_str());
        }
        for (const auto &command : korvel::stampCommands())
            QVERIFY2(std::find(page.begin(), page.end(), std::string(command.name)) != page.end(),
                std::string(command.name).c_str());
    }

    // The bash completion offers the commands, and for each command the options it takes.
    void completionFollowsTheCommandTable()
    {
        KORVEL_POSIX_FIXTURE("The completion is a bash script, which a Windows build neither ships nor runs");
        // These two are offered beside the commands although the table does not list them as
        // commands.
        QStringList commands{"--help", "--version"};
        for (const auto &command : korvel::stampCommands())
            commands << QString::fromUtf8(command.name.data(), static_cast<int>(command.name.size()));
        commands.sort();
        // The empty last word means that Tab was pressed before anything was typed for the
        // command, so all of them must be offered.
        QCOMPARE(completions({"korvel-stamp", ""}), commands);
        for (const auto &command : korvel::stampCommands()) {
            // The names are views with a length of their own and need not end in a zero byte, so
            // the size is passed along.
            const QString name = QString::fromUtf8(command.name.data(), static_cast<int>(command.name.size()));
            QStringList options;
            for (const auto option : command.options)
                options << QString::fromUtf8(option.data(), static_cast<int>(option.size()));
            options.sort();
            // With "--" typed, the completion must offer exactly the options that the table gives
            // this command. An option added to the table and forgotten in the script fails here.
            QCOMPARE(completions({"korvel-stamp", name, "--"}), options);
        }
    }

    // A file name that looks like an option is still a patch after "--".
    void doubleDashEndsOptions()
    {
        writeBytes(m_dir->filePath("--odd.pch"), kPatch);
        // The patch is named by its bare file name, so that it really begins with two dashes; a
        // path in front of it would hide the case.
        const auto result = stampCommand({"show", "--", "--odd.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, std::string("first\n\n\xA9 me\n"));
    }

    // A command line fills its command's own struct: each option its own field, as "--name VALUE"
    // and "--name=VALUE" alike, the operands theirs; what is not given keeps its default.
    void optionsFillTheirFields_data()
    {
        // The second column is the line that optionsText builds. The fields stand in the order of
        // its calls, so "--json" given first can still appear after "config=c.INI".
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::string>("fields");
        QTest::newRow("show") << QStringList{"show", "p.pch"} << "show section=Notes patch=p.pch"s;
        QTest::newRow("show, all") << QStringList{"show", "--json", "--section=Header", "p.pch"}
                                   << "show section=Header json patch=p.pch"s;
        QTest::newRow("write") << QStringList{"write", "p.pch", "--section", "X"} << "write section=X patch=p.pch"s;
        QTest::newRow("list") << QStringList{"list"} << "list"s;
        QTest::newRow("list, all") << QStringList{"list", "--json", "--config", "c.INI"} << "list config=c.INI json"s;
        QTest::newRow("stamp, values") << QStringList{"stamp", "--config=c.INI", "--message", "M", "--date",
            "2026-01-02", "a.pch", "b"} << "stamp config=c.INI message=M date=2026-01-02 paths=a.pch,b"s;
        QTest::newRow("stamp, some flags") << QStringList{"stamp", "--update-year", "--dry-run", "--no-journal", "a"}
                                           << "stamp dryRun noJournal updateYear paths=a"s;
        // The flags are spread over several rows. A parser that set the wrong field for one of
        // them would show a wrong word, which a single row with all flags on would not reveal.
        QTest::newRow("stamp, the other flags")
            << QStringList{"stamp", "--force", "--keep-times", "--json", "a"} << "stamp json keepTimes force paths=a"s;
        QTest::newRow("stamp, --null") << QStringList{"stamp", "--null", "--dry-run", "a"}
                                       << "stamp null dryRun paths=a"s;
        // After "--" the words "--force" and "-" are operands like "a", and the force flag stays
        // off.
        QTest::newRow("stamp, after --") << QStringList{"stamp", "a", "--", "--force", "-"}
                                         << "stamp paths=a,--force,-"s;
        QTest::newRow("unstamp, some") << QStringList{"unstamp", "--dry-run", "--null", "--keep-times", "a"}
                                       << "unstamp null dryRun keepTimes paths=a"s;
        QTest::newRow("unstamp, the others") << QStringList{"unstamp", "--no-journal", "--json", "--message=M",
            "--date=2026-01-02", "a"} << "unstamp message=M date=2026-01-02 json noJournal paths=a"s;
        QTest::newRow("check, some") << QStringList{"check", "--current", "--null", "--date=2026-01-02", "a"}
                                     << "check date=2026-01-02 null current paths=a"s;
        QTest::newRow("check, the others") << QStringList{"check", "--json", "--config", "c", "--message", "M", "a"}
                                           << "check config=c message=M json paths=a"s;
        QTest::newRow("repair") << QStringList{"repair", "--dry-run", "--null", "--keep-times", "--no-journal",
            "--json", "--config=c", "--message", "M", "a", "b"}
                                << "repair config=c message=M null json dryRun keepTimes noJournal paths=a,b"s;
        QTest::newRow("undo") << QStringList{"undo"} << "undo"s;
        QTest::newRow("undo a run") << QStringList{"undo", "--dry-run", "R1"} << "undo dryRun run=R1"s;
        // An empty operand is kept as an empty name and not treated as missing, so it does not
        // silently turn into an undo of the last run.
        QTest::newRow("undo an empty run name") << QStringList{"undo", ""} << "undo run="s;
        QTest::newRow("undo --list") << QStringList{"undo", "--list"} << "undo list"s;
        QTest::newRow("catalogue") << QStringList{"catalogue", "a"} << "catalogue format=json paths=a"s;
        QTest::newRow("catalogue, all") << QStringList{"catalogue", "--format=html", "--output", "o.html", "--message",
            "M", "--config", "c", "--date", "2026-01-02", "a"}
                                        << "catalogue format=html output=o.html config=c message=M date=2026-01-02 "
                                           "paths=a"s;
        QTest::newRow("catalogue, csv") << QStringList{"catalogue", "--format", "csv", "a"}
                                        << "catalogue format=csv paths=a"s;
        QTest::newRow("notices") << QStringList{"notices", "--json", "--message", "M", "a", "b"}
                                 << "notices message=M json paths=a,b"s;
        // The empty replacement is a real value, as it lets replace delete a text. Its field must
        // be there and empty.
        QTest::newRow("replace, some") << QStringList{"replace", "--from", "x", "--to=", "--dry-run", "--keep-times",
            "a"} << "replace from=x to= dryRun keepTimes paths=a"s;
        QTest::newRow("replace, the others") << QStringList{"replace", "--from=x", "--to", "y", "--no-journal",
            "--json", "a"} << "replace from=x to=y noJournal json paths=a"s;
        // The later of the two wins, in whichever spelling each was given. Other tests rely on
        // this when a row adds a second --config or --date.
        QTest::newRow("the last of an option given twice")
            << QStringList{"show", "--section", "A", "--section=B", "p.pch"} << "show section=B patch=p.pch"s;
    }

    void optionsFillTheirFields()
    {
        QFETCH(QStringList, args);
        QFETCH(std::string, fields);
        std::vector<std::string> arguments;
        for (const auto &arg : args)
            arguments.push_back(arg.toStdString());
        // Only the parser runs here. The paths in the rows need not exist, since no command is
        // carried out.
        QCOMPARE(optionsText(korvel::parseCommandLine(arguments)), fields);
    }

private:
    // Every file under the test folder with its bytes (links as their targets), to show that a run
    // changed nothing.
    std::map<QString, std::string> snapshot() const
    {
        std::map<QString, std::string> files;
        // Hidden files and QDir::System are asked for so that journals, temporary files and broken
        // links are taken in too. Links to folders are not entered, because FollowSymlinks is not
        // given.
        QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // The link test below comes before the folder test because QFileInfo looks through a
            // link: a link to a folder would otherwise be recorded as a folder, and a change of
            // its target would go unseen.
            const QFileInfo info(it.next());
            // A pipe is never opened: that would wait for a writer.
            files[info.filePath()] = info.isSymLink() ? "-> " + info.symLinkTarget().toStdString()
                : info.isDir()                        ? std::string("folder")
                : !info.isFile()                      ? std::string("special")
                                                      : readBytes(info.filePath());
        }
        return files;
    }

    // Owns the folder of the current test; replacing it in init removes the previous one. The
    // tests run the commands with this folder as the working directory, so relative paths in the
    // output start here.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The full path of p.pch in m_dir, valid until the next init. Tests that check messages name
    // the patch as "p.pch" instead, because the command repeats a path as it was given.
    QString m_patch;
};

// Makes the main function, with an application object that needs no display, and runs one
// TestKorvelStamp object through all tests. The moc file is included because a class with Q_OBJECT
// that is defined in a source file needs its generated code in that same file.
QTEST_GUILESS_MAIN(TestKorvelStamp)
#include "TestKorvelStamp.moc"
