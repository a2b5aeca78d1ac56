// Handing a patch to the editor: the command line of each send button, how a command line is taken
// apart (program, arguments), and real starts of small recording scripts that stand in for the editor
// and for Wine.

#include "TestSupport.h"

#include "core/editor/EditorCommand.h"
#include "core/editor/Starter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using korvel::editorCommandLine;
using korvel::editorParameter;
using korvel::WinExec;
using testsupport::readBytes;
using testsupport::writeBytes;

// The tables spell quotes and backslashes with escapes, not raw strings: moc misreads raw strings
// that hold double quotes and then finds no test class.

namespace {

// Writes each of its arguments, ended by a NUL, into a file beside itself ("<script>.args"), which
// appears whole once everything is written.
const char *const kRecorder =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$0.part\"\n"
    "/bin/mv \"$0.part\" \"$0.args\"\n";

// Records its arguments, then stays until "<script>.release" exists (a minute at most), and writes
// "<script>.done" when it ends.
const char *const kLingeringRecorder =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$0.part\"\n"
    "/bin/mv \"$0.part\" \"$0.args\"\n"
    "i=0\n"
    "while [ ! -e \"$0.release\" ] && [ $i -lt 600 ]; do /bin/sleep 0.1; i=$((i + 1)); done\n"
    ": > \"$0.done\"\n";

// Records the numbers of its open descriptors in place of arguments.
const char *const kDescriptorRecorder =
    "#!/bin/sh\n"
    "for fd in /proc/$$/fd/*; do printf '%s\\0' \"${fd##*/}\"; done > \"$0.part\"\n"
    "/bin/mv \"$0.part\" \"$0.args\"\n";

// Turns each byte into exactly one character, so byte strings of any encoding compare without loss
// and QCOMPARE can print both lists when they differ. The explicit length keeps NUL bytes inside
// an item.
QStringList latin1(const std::vector<std::string> &list)
{
    QStringList strings;
    for (const auto &item : list)
        strings << QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size()));
    return strings;
}

QStringList latin1(const QByteArrayList &list)
{
    QStringList strings;
    for (const auto &item : list)
        strings << QString::fromLatin1(item);
    return strings;
}

// Passes the size along, so a NUL inside the bytes does not cut the copy short; the row with a NUL
// in its command line needs this.
std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The children of this process that are zombies, as /proc lists them.
QStringList zombieChildren()
{
    QStringList zombies;
    const QByteArray me = QByteArray::number(::getpid());
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        bool isNumber = false;
        // /proc also holds entries that are no processes; only names that read as a number are
        // process folders.
        QFileInfo(dir).fileName().toInt(&isNumber);
        if (!isNumber)
            continue;
        // A process may end between the listing and this read. readBytes then gives its
        // "<unreadable: ...>" text, which holds no ")" for such a path, and the entry is skipped
        // below.
        const QByteArray stat = QByteArray::fromStdString(readBytes(dir + QStringLiteral("/stat")));
        // The program name stands in parentheses and may itself hold blanks and ")", so only the
        // last ")" surely ends it. From "42 (a) b) Z 17 ..." the part two characters further on is
        // "Z 17 ...", which splits into state "Z" and parent "17".
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QByteArrayList fields = stat.mid(close + 2).split(' '); // state, parent, ...
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == me)
            zombies << dir;
    }
    return zombies;
}

// Whether this process has any child at all, running or a zombie (a zombie found is reaped).
bool hasChildren()
{
    // With WNOHANG the call returns 0 while a child runs and the child's number once it has ended.
    // Only -1 with ECHILD means there is no child. Since it reaps what it finds, a check with
    // zombieChildren() has to come first.
    int status = 0;
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

} // namespace

// Most tests come in pairs: a "_data" slot fills a table and the slot of the same name runs once
// per row, with init() and cleanup() around each run. The text-only tests compare strings; the
// real starts write a script with recorder() or writeExecutable(), start it through WinExec and
// read back with recorded() what it was given.
class TestStarter final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder and PATH as they were before the first test. init() changes both for the
        // whole process, and cleanup() puts these values back.
        m_startDir = QDir::currentPath();
        m_path = qgetenv("PATH");
    }

    // Every test works in a fresh folder, which is also the current one, with its "bin" first on PATH.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // The canonical path has symbolic links resolved, so the paths built from it have one
        // fixed spelling even where the temporary folder is reached through a link.
        m_root = QDir(m_dir->path()).canonicalPath();
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("bin")));
        // With the test folder as current folder, relative names such as "pwned" or
        // "lingering.sh.done" in the checks mean files in there, and so does a "touch pwned" run
        // by a child that inherits the folder.
        QVERIFY(QDir::setCurrent(m_root));
        // Being first, "bin" lets a recording "wine" or "nmtool" hide an installed one, while the
        // rest of PATH stays reachable.
        usePath(rootBytes() + "/bin:" + toStd(m_path));
    }

    void cleanup()
    {
        // Leaves the folder before m_dir.reset() deletes it; otherwise the process would be left
        // with a current folder that no longer exists.
        QDir::setCurrent(m_startDir);
        usePath(m_path);
        m_dir.reset();
    }

    // ---- Splitting arguments

    void splitArguments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArrayList();
        QTest::newRow("blanks only") << QByteArray(" \t  ") << QByteArrayList();
        QTest::newRow("blanks and tabs separate") << QByteArray("  a b\tc   d ") << QByteArrayList{"a", "b", "c", "d"};
        QTest::newRow("quoted argument") << QByteArray("\"abc\" d e") << QByteArrayList{"abc", "d", "e"};
        // Quotes may open and close in the middle of a word: d"e f"g is the single argument "de
        // fg". Backslashes that no quote follows are not halved, so both stay.
        QTest::newRow("backslashes without a quote are plain")
            << QByteArray("a\\\\b d\"e f\"g h") << QByteArrayList{"a\\\\b", "de fg", "h"};
        // Before a quote, each pair of backslashes gives one, and an odd one left over makes the
        // quote a plain character. Three backslashes and a quote thus give one backslash and a
        // quote, and no quoted part opens.
        QTest::newRow("odd backslashes escape the quote")
            << QByteArray("a\\\\\\\"b c d") << QByteArrayList{"a\\\"b", "c", "d"};
        // Four backslashes give two with none left over, so the quote opens a quoted part and the
        // blank between b and c belongs to the argument.
        QTest::newRow("even backslashes, then a quote that opens")
            << QByteArray("a\\\\\\\\\"b c\" d e") << QByteArrayList{"a\\\\b c", "d", "e"};
        // Inside quotes, two quotes in a row give one quote character and the quoted part goes on.
        // Nothing closes it afterwards, so the rest of the line, blanks included, stays in the one
        // argument.
        QTest::newRow("doubled quote inside quotes") << QByteArray("a\"b\"\" c d") << QByteArrayList{"ab\" c d"};
        // The first quote opens, the next two give one quote character, and the last closes.
        QTest::newRow("four quotes") << QByteArray("\"\"\"\"") << QByteArrayList{"\""};
        QTest::newRow("escaped quote inside quotes") << QByteArray("\"a\\\"b\"") << QByteArrayList{"a\"b"};
        QTest::newRow("empty quotes are an empty argument") << QByteArray("\"\" x \"\"") << QByteArrayList{"", "x", ""};
        QTest::newRow("quotes inside a word") << QByteArray("a\"\"b /Slot\"B\"") << QByteArrayList{"ab", "/SlotB"};
        QTest::newRow("unclosed quote runs to the end") << QByteArray("\"a b  c") << QByteArrayList{"a b  c"};
        QTest::newRow("trailing backslashes") << QByteArray("a\\ b\\\\") << QByteArrayList{"a\\", "b\\\\"};
        // Two backslashes before the closing quote give one, and the quote still closes. With a
        // single backslash there the quote would be a plain character, and "x" would become part
        // of the path.
        QTest::newRow("backslashes before the closing quote")
            << QByteArray("\"C:\\dir\\\\\" x") << QByteArrayList{"C:\\dir\\", "x"};
        QTest::newRow("shell characters are plain") << QByteArray("$(id) ; `ls` | & > 'x y'")
                                                    << QByteArrayList{"$(id)", ";", "`ls`", "|", "&", ">", "'x", "y'"};
        QTest::newRow("a line break separates nothing") << QByteArray("a\nb c") << QByteArrayList{"a\nb", "c"};
    }

    void splitArguments()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, expected);
        // The korvel:: prefix is needed: inside this class the bare name finds the test slot and
        // not the function under test.
        QCOMPARE(latin1(korvel::splitArguments(toStd(text))), latin1(expected));
    }

    void quotedArgumentsReadBack_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("quoted");
        QTest::newRow("plain path stays as it is") << QByteArray("/home/me/a.pch") << QByteArray("/home/me/a.pch");
        QTest::newRow("backslashes without blanks stay") << QByteArray("a\\b\\") << QByteArray("a\\b\\");
        // Without the quotes an empty argument would vanish when the line is split.
        QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
        QTest::newRow("blank") << QByteArray("My Patches/a b.pch") << QByteArray("\"My Patches/a b.pch\"");
        QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("\"a\tb\"");
        QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("\"a\\\"b\"");
        // The backslash is doubled and the quote gets one of its own, so one backslash and a quote
        // become three and a quote. Splitting turns these back into the original pair.
        QTest::newRow("backslash before a quote") << QByteArray("a\\\"b") << QByteArray("\"a\\\\\\\"b\"");
        // The last backslash is doubled because the closing quote follows it; left single, it
        // would turn that quote into a plain character.
        QTest::newRow("trailing backslash") << QByteArray("a b\\") << QByteArray("\"a b\\\\\"");
        // With the inner quotes escaped, the name stays one argument. Left bare, they would end
        // the quoted part after "x" and let "/SlotA" through as a switch.
        QTest::newRow("switches hidden in a name")
            << QByteArray("x\" /SlotA \"y") << QByteArray("\"x\\\" /SlotA \\\"y\"");
    }

    void quotedArgumentsReadBack()
    {
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, quoted);
        const std::string bytes = toStd(argument);
        QCOMPARE(QByteArray::fromStdString(korvel::quoteArgument(bytes)), quoted);
        QCOMPARE(latin1(korvel::splitArguments(korvel::quoteArgument(bytes))), latin1(QByteArrayList{argument}));
        // escapeForQuotes adds no quotes itself, so the test puts them around it. This form must
        // read back for every row, also for plain names that quoteArgument leaves bare.
        const std::string inQuotes = '"' + korvel::escapeForQuotes(bytes) + '"';
        QCOMPARE(latin1(korvel::splitArguments(inQuotes)), latin1(QByteArrayList{argument}));
    }

    // ---- The command line of each send button

    void editorCommandLines_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("editor");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray patch = "/home/me/patches/a.pch";
        // The editor's path goes into the line without quotes even when it holds blanks. Where it
        // ends is settled only when the line is taken apart, which the resolveCommandLine rows
        // check.
        for (const QByteArray &editor : {QByteArray("/opt/nm/nmedit"), QByteArray("/opt/Nord Modular/nm edit")}) {
            const QByteArray kind = editor.contains(' ') ? "editor with blanks, " : "editor, ";
            QTest::newRow(kind + "current slot") << 0 << editor << patch << editor + " \"/home/me/patches/a.pch\"";
            // Slot A differs from the other tags: its switch is "/A", and the patch is quoted only
            // if it needs it. The other four always put the patch in quotes.
            QTest::newRow(kind + "slot A") << 1 << editor << patch << editor + " /A /home/me/patches/a.pch";
            QTest::newRow(kind + "slot B") << 2 << editor << patch << editor + " /SlotB \"/home/me/patches/a.pch\"";
            QTest::newRow(kind + "slot C") << 3 << editor << patch << editor + " /SlotC \"/home/me/patches/a.pch\"";
            QTest::newRow(kind + "slot D") << 4 << editor << patch << editor + " /SlotD \"/home/me/patches/a.pch\"";
        }
        const QByteArray e = "/opt/nm/nmedit";
        QTest::newRow("empty patch, current slot") << 0 << e << QByteArray() << e + " \"\"";
        // For slot A an empty patch adds no quotes, so the line ends in a blank and carries no
        // patch argument, while the current slot still passes an empty one.
        QTest::newRow("empty patch, slot A") << 1 << e << QByteArray() << e + " /A ";
        // An empty editor path leaves a line that begins with a blank. It must not start the patch
        // itself; resolveCommandLine and failedStarts each have a row for such a line.
        QTest::newRow("empty editor") << 0 << QByteArray() << patch << QByteArray(" \"/home/me/patches/a.pch\"");
        QTest::newRow("patch with blanks, current slot")
            << 0 << e << QByteArray("/p/My Patches/a b.pch") << e + " \"/p/My Patches/a b.pch\"";
        QTest::newRow("patch with blanks, slot A is quoted")
            << 1 << e << QByteArray("/p/My Patches/a b.pch") << e + " /A \"/p/My Patches/a b.pch\"";
        QTest::newRow("patch with a quote, slot B")
            << 2 << e << QByteArray("/p/a\"b.pch") << e + " /SlotB \"/p/a\\\"b.pch\"";
        QTest::newRow("patch ending in a backslash") << 0 << e << QByteArray("/p/a\\") << e + " \"/p/a\\\\\"";
        QTest::newRow("shell characters, slot A, as they are")
            << 1 << e << QByteArray("/p/$(x);`y`.pch") << e + " /A /p/$(x);`y`.pch";
    }

    void editorCommandLines()
    {
        QFETCH(int, tag);
        QFETCH(QByteArray, editor);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> parameter = editorParameter(tag, toStd(patch));
        // editorParameter gives no value for a tag it doesn't know, so this check has to come
        // before the value is read.
        QVERIFY(parameter);
        QCOMPARE(QByteArray::fromStdString(editorCommandLine(toStd(editor), *parameter)), expected);
    }

    void otherTagsSendNothing()
    {
        // The valid tags are 0 to 4; -1 and 5 lie just outside on either side.
        for (const int tag : {-1, 5, 6, 100})
            QVERIFY2(!editorParameter(tag, "/home/me/a.pch"), qPrintable(QString::number(tag)));
    }

    // ---- Finding the program

    void resolveCommandLine_data()
    {
        QTest::addColumn<QByteArray>("line"); // "%1" stands for the test's folder
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<int>("failure");
        const QByteArrayList none;
        // The blanks leave three possible ends for the program: "%1/My", "%1/My Editor/nm" and
        // "%1/My Editor/nm edit.sh". Only the last is a file here, so the arguments begin after
        // it.
        QTest::newRow("unquoted with blanks, only the long form exists")
            << QByteArray("%1/My Editor/nm edit.sh /A %1/a.pch") << true << QByteArray("%1/My Editor/nm edit.sh")
            << QByteArrayList{"/A", "%1/a.pch"} << 0;
        QTest::newRow("quoted with blanks")
            << QByteArray("\"%1/My Editor/nm edit.sh\" /SlotB \"/p/a b.pch\"") << true
            << QByteArray("%1/My Editor/nm edit.sh") << QByteArrayList{"/SlotB", "/p/a b.pch"} << 0;
        // The "x" right after the closing quote shows up neither in the program's path nor among
        // the arguments; "y" is the first argument.
        QTest::newRow("text glued to the closing quote belongs to the program")
            << QByteArray("\"%1/My Editor/nm edit.sh\"x y") << true << QByteArray("%1/My Editor/nm edit.sh")
            << QByteArrayList{"y"} << 0;
        // Both "%1/Shadow" and "%1/Shadow Editor/run.sh" exist as files. The shorter one is taken,
        // and the rest of the longer path becomes its first argument.
        QTest::newRow("a shorter file wins, shortest first")
            << QByteArray("%1/Shadow Editor/run.sh x") << true << QByteArray("%1/Shadow")
            << QByteArrayList{"Editor/run.sh", "x"} << 0;
        // "%1/Folder" exists too but is a folder, so the search goes on to the longer path, which
        // is a file.
        QTest::newRow("a shorter folder is passed over")
            << QByteArray("%1/Folder Editor/run.sh x") << true << QByteArray("%1/Folder Editor/run.sh")
            << QByteArrayList{"x"} << 0;
        QTest::newRow("several blanks before the arguments")
            << QByteArray("%1/bin/nmtool  \t  a") << true << QByteArray("%1/bin/nmtool") << QByteArrayList{"a"} << 0;
        QTest::newRow("bare name from PATH")
            << QByteArray("nmtool /A x") << true << QByteArray("%1/bin/nmtool") << QByteArrayList{"/A", "x"} << 0;
        QTest::newRow("quoted bare name from PATH")
            << QByteArray("\"nmtool\" x") << true << QByteArray("%1/bin/nmtool") << QByteArrayList{"x"} << 0;
        static constexpr char withNul[] = "%1/bin/nmtool a\0b";
        // The length is given because the array holds a NUL, at which a plain C string would end.
        // sizeof also counts the closing NUL, hence the minus 1. The "b" behind the inner NUL must
        // not reach the arguments.
        QTest::newRow("a NUL ends the line") << QByteArray(withNul, sizeof withNul - 1) << true
                                             << QByteArray("%1/bin/nmtool") << QByteArrayList{"a"} << 0;
        // An executable "localtool" does lie in the current folder, but a bare name is looked up
        // on PATH, which gets only the "bin" below it.
        QTest::newRow("bare name in the current folder is not run")
            << QByteArray("localtool x") << false << QByteArray() << none << int(korvel::kStartFileNotFound);
        QTest::newRow("empty line") << QByteArray() << false << QByteArray() << none << int(korvel::kStartFileNotFound);
        QTest::newRow("a leading blank names no program, not the patch")
            << QByteArray(" \"%1/a.pch\"") << false << QByteArray() << none << int(korvel::kStartFileNotFound);
        QTest::newRow("empty quotes") << QByteArray("\"\" x") << false << QByteArray() << none
                                      << int(korvel::kStartFileNotFound);
        QTest::newRow("missing file") << QByteArray("%1/missing /A x") << false << QByteArray() << none
                                      << int(korvel::kStartFileNotFound);
        // When the folder is missing as well, the code is another one than for a file missing from
        // a folder that exists.
        QTest::newRow("missing folder") << QByteArray("%1/nowhere/editor x") << false << QByteArray() << none
                                        << int(korvel::kStartPathNotFound);
        QTest::newRow("quoted, missing folder") << QByteArray("\"%1/nowhere/editor\" x") << false << QByteArray()
                                                << none << int(korvel::kStartPathNotFound);
        // Here no longer path leads to a file, so the folder is what remains and the start is
        // refused; in the "Folder Editor" row above, the search found a file further on.
        QTest::newRow("a folder") << QByteArray("%1/Folder x") << false << QByteArray() << none
                                  << int(korvel::kStartAccessDenied);
    }

    void resolveCommandLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, found);
        QFETCH(QByteArray, program);
        QFETCH(QByteArrayList, arguments);
        QFETCH(int, failure);
        // Every row gets the same set of files, so a row that expects one candidate is tested with
        // its rivals in place.
        recorder("My Editor/nm edit.sh");
        recorder("Shadow");
        recorder("Shadow Editor/run.sh");
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("Folder")));
        recorder("Folder Editor/run.sh");
        recorder("bin/nmtool");
        recorder("localtool");
        // Executable on purpose: if a line with an empty program part fell through to the patch,
        // it would find something to run, and the row would fail.
        recorder("a.pch");

        const korvel::ResolvedCommand command = korvel::resolveCommandLine(inRoot(line));
        QCOMPARE(command.found, found);
        // Program and arguments count only for a command that was found, and the failure code only
        // for one that was not; the rows fill the unused side with empty values or 0.
        if (found) {
            QCOMPARE(QByteArray::fromStdString(command.program), QByteArray::fromStdString(inRoot(program)));
            QByteArrayList expected;
            for (const QByteArray &argument : arguments)
                expected << QByteArray::fromStdString(inRoot(argument));
            QCOMPARE(latin1(command.arguments), latin1(expected));
        } else {
            QCOMPARE(command.failure, failure);
        }
    }

    // ---- Real starts

    // Each button's line starts the editor, whose path may hold blanks, with exactly the parameter's
    // arguments.
    void startsTheEditorWithEachParameter_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("editor");
        QTest::addColumn<QByteArrayList>("switches");
        // Indexed by tag: the switches that come before the patch for tags 0 to 4.
        const QByteArrayList switches[] = {{}, {"/A"}, {"/SlotB"}, {"/SlotC"}, {"/SlotD"}};
        for (const QByteArray &editor : {QByteArray("editor.sh"), QByteArray("Nord Modular/nm editor.sh")}) {
            for (int tag = 0; tag <= 4; ++tag)
                QTest::addRow("%s, tag %d", editor.constData(), tag) << tag << editor << switches[tag];
        }
    }

    void startsTheEditorWithEachParameter()
    {
        QFETCH(int, tag);
        QFETCH(QByteArray, editor);
        QFETCH(QByteArrayList, switches);
        const std::string program = recorder(editor);
        const std::string patch = rootBytes() + "/My Patches/a b.pch";
        QCOMPARE(WinExec(editorCommandLine(program, *editorParameter(tag, patch))), int(korvel::kStartSucceeded));
        // The patch's folder holds a blank, so a patch split in two would show up here as an extra
        // argument. No file of that name exists, and the path must arrive unchanged all the same.
        QCOMPARE(latin1(recorded(program)), latin1(switches) + latin1(std::vector<std::string>{patch}));
    }

    // Whatever the patch's name holds, the editor alone runs and gets exactly its bytes: no shell
    // reads the line, and no part of the name becomes an argument of its own.
    void hostilePatchNamesReachTheEditorAsBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("tag");
        const QByteArray names[] = {
            "it's \"quoted\".pch",
            "a; touch pwned; .pch",
            "$(touch pwned).pch",
            "`touch pwned`.pch",
            "x\" /SlotA \"y.pch",
            "back\\slash\\",
            "a\\\" b.pch",
            "tab\tand\nline break.pch",
            "caf\xc3\xa9 \xa9.pch",
        };
        for (const QByteArray &name : names) {
            // These tags cover the three forms of the parameter: a quoted patch alone, "/A" with
            // quotes only where needed, and a "/Slot" switch with a quoted patch. Slots C and D
            // are built like B.
            for (const int tag : {0, 1, 2})
                QTest::addRow("%s, tag %d", name.constData(), tag) << name << tag;
        }
    }

    void hostilePatchNamesReachTheEditorAsBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, tag);
        const std::string program = recorder("editor.sh");
        // Joined as bytes and not by way of QString: the last name holds a byte that is not valid
        // UTF-8, and a conversion could change it.
        const std::string patch = rootBytes() + "/" + toStd(name);
        QCOMPARE(WinExec(editorCommandLine(program, *editorParameter(tag, patch))), int(korvel::kStartSucceeded));
        const QStringList switches[] = {{}, {"/A"}, {"/SlotB"}};
        QCOMPARE(latin1(recorded(program)), switches[tag] + latin1(std::vector<std::string>{patch}));
        // A shell that ran one of the "touch" commands would leave this file in the current
        // folder. recorded() has already waited for the script, so the check does not come before
        // the start.
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    // A Windows program runs through the "wine" found on PATH, and the patch's path reaches it in the
    // form it can open; switches and paths that name no file stay as they are.
    void windowsProgramRunsThroughWine_data()
    {
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("patchExists");
        QTest::addColumn<QByteArrayList>("switches");
        QTest::newRow("slot B") << true << 2 << true << QByteArrayList{"/SlotB"};
        // A Windows program needs no execute permission of its own, since it is Wine that gets
        // executed and the program is only an argument.
        QTest::newRow("current slot, program not marked executable") << false << 0 << true << QByteArrayList();
        QTest::newRow("slot A, the switch stays") << true << 1 << true << QByteArrayList{"/A"};
        QTest::newRow("a missing patch keeps its path") << true << 0 << false << QByteArrayList();
    }

    void windowsProgramRunsThroughWine()
    {
        QFETCH(bool, executable);
        QFETCH(int, tag);
        QFETCH(bool, patchExists);
        QFETCH(QByteArrayList, switches);
        // The record appears beside this script, not beside the Windows program, so recorded() is
        // given this path below.
        const std::string wine = recorder("bin/wine");
        const std::string program = windowsProgram(executable);
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("My Patches")));
        const std::string patch = rootBytes() + "/My Patches/a b.pch";
        if (patchExists)
            writeBytes(QFile::decodeName(QByteArray::fromStdString(patch)), "[Notes]\r\n[/Notes]\r\n");

        QCOMPARE(WinExec(editorCommandLine(program, *editorParameter(tag, patch))), int(korvel::kStartSucceeded));
        // For a root of /tmp/x, an existing patch is expected as Z:\tmp\x\My Patches\a b.pch, and
        // a missing one as /tmp/x/My Patches/a b.pch.
        const QByteArray expectedPatch = patchExists
            ? "Z:" + QByteArray::fromStdString(rootBytes()).replace('/', '\\') + "\\My Patches\\a b.pch"
            : QByteArray::fromStdString(patch);
        // Wine gets the program first, in its own unchanged form with slashes, then the switches
        // and the patch.
        QCOMPARE(latin1(recorded(wine)),
            latin1(QByteArrayList{QByteArray::fromStdString(program)} + switches + QByteArrayList{expectedPatch}));
    }

    void windowsProgramWithoutWineIsBadFormat()
    {
        const std::string program = windowsProgram(true);
        // PATH is cut down to the test's "bin", where this test puts no "wine", so the result does
        // not depend on whether the machine has Wine installed.
        usePath(rootBytes() + "/bin");
        QCOMPARE(WinExec(editorCommandLine(program, *editorParameter(0, rootBytes() + "/a.pch"))),
            int(korvel::kStartBadFormat));
    }

    void windowsPathForm()
    {
        QCOMPARE(
            korvel::windowsPathForm("/home/me/My Patches/a b.pch"), std::string("Z:\\home\\me\\My Patches\\a b.pch"));
        QCOMPARE(korvel::windowsPathForm("/"), std::string("Z:\\"));
    }

    // A start that fails reports why, starts nothing (not even through a shell) and leaves no child.
    void failedStarts_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("code");
        QTest::newRow("missing program") << QByteArray("%1/missing \"%1/a.pch\"") << int(korvel::kStartFileNotFound);
        QTest::newRow("missing folder") << QByteArray("%1/nowhere/editor \"%1/a.pch\"")
                                        << int(korvel::kStartPathNotFound);
        QTest::newRow("empty editor path") << QByteArray(" \"%1/a.pch\"") << int(korvel::kStartFileNotFound);
        QTest::newRow("folder") << QByteArray("%1/folder \"%1/a.pch\"") << int(korvel::kStartAccessDenied);
        QTest::newRow("quoted folder") << QByteArray("\"%1/folder\" \"%1/a.pch\"") << int(korvel::kStartAccessDenied);
        QTest::newRow("file not executable")
            << QByteArray("%1/plain.sh \"%1/a.pch\"") << int(korvel::kStartAccessDenied);
        QTest::newRow("executable of no known format")
            << QByteArray("%1/commands \"%1/a.pch\"") << int(korvel::kStartBadFormat);
        // The script exists and is executable, so finding the program succeeds. Only the system's
        // attempt to run it fails, for want of the interpreter, and WinExec must still report that
        // to its caller.
        QTest::newRow("script whose interpreter is missing")
            << QByteArray("%1/orphan.sh \"%1/a.pch\"") << int(korvel::kStartFileNotFound);
    }

    void failedStarts()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, code);
        recorder("a.pch"); // started by mistake, it would leave a record
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("folder")));
        // Written with writeBytes and not writeExecutable, so the file has proper script content
        // but no execute permission.
        writeBytes(m_root + QStringLiteral("/plain.sh"), kRecorder);
        // Without a "#!" line a shell would run these commands; the system runs no such file.
        writeExecutable("commands", "touch pwned\n");
        writeExecutable("orphan.sh", "#!/nowhere/sh\ntouch pwned\n");

        QCOMPARE(WinExec(inRoot(line)), code);
        QVERIFY(!hasChildren());
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!QFile::exists(QStringLiteral("a.pch.args")));
    }

    // The start returns while the editor still runs, and neither then nor after the editor has ended
    // is there a child of ours left, running or zombie.
    void neverWaitsAndLeavesNoZombie()
    {
        const std::string program = root("lingering.sh");
        writeExecutable("lingering.sh", kLingeringRecorder);
        // Three rounds with the same files, so that leftovers of an earlier start would show in a
        // later one.
        for (int start = 0; start < 3; ++start) {
            QCOMPARE(WinExec(editorCommandLine(program, *editorParameter(0, "a.pch"))), int(korvel::kStartSucceeded));
            QCOMPARE(latin1(recorded(program)), QStringList{QStringLiteral("a.pch")});
            // The record only proves that the script began. The missing ".done" proves that it
            // still waits for ".release", and so that WinExec came back before its end.
            QVERIFY(!QFile::exists(QStringLiteral("lingering.sh.done")));
            // Has to come before hasChildren(), whose waitpid would reap a zombie and so hide it
            // from this listing.
            QCOMPARE(zombieChildren(), QStringList());
            QVERIFY(!hasChildren());

            // An empty file is enough, as the script only tests whether it exists.
            writeBytes(QStringLiteral("lingering.sh.release"), {});
            QVERIFY(waitForFile(QStringLiteral("lingering.sh.done")));
            QVERIFY(!hasChildren());
            // All three files must go before the next round. An old ".args" would be taken for the
            // new record, an old ".release" would let the script end at once, and an old ".done"
            // would fail the check that it still runs.
            QVERIFY(QFile::remove(QStringLiteral("lingering.sh.args")));
            QVERIFY(QFile::remove(QStringLiteral("lingering.sh.release")));
            QVERIFY(QFile::remove(QStringLiteral("lingering.sh.done")));
        }
    }

    // A descriptor this process opened without close-on-exec does not reach the editor.
    void descriptorsStayHere()
    {
        const int opened = ::open("/dev/null", O_RDONLY); // no close-on-exec
        QVERIFY(opened >= 0);
        // F_DUPFD gives the lowest free number from 100 up, also without close-on-exec. A number
        // that high is not mistaken for one the shell opens for itself while it runs the script.
        const int leaked = ::fcntl(opened, F_DUPFD, 100);
        ::close(opened);
        QVERIFY(leaked >= 100);
        writeExecutable("fds.sh", kDescriptorRecorder);
        // The code is kept and compared only after the descriptor is closed: a failing QCOMPARE
        // returns at once and would leave the descriptor open for the tests that follow.
        const int code = WinExec(root("fds.sh") + " x");
        const QStringList open = latin1(recorded(root("fds.sh")));
        ::close(leaked);
        QCOMPARE(code, int(korvel::kStartSucceeded));
        // The standard three must still be open; closing every descriptor would pass the last
        // check but leave the editor without them.
        for (const char *standard : {"0", "1", "2"})
            QVERIFY(open.contains(QLatin1String(standard)));
        QVERIFY2(!open.contains(QString::number(leaked)), qPrintable(open.join(u' ')));
    }

private:
    // The folder's path as the bytes the file system uses, which is the form the functions under
    // test take.
    std::string rootBytes() const { return toStd(QFile::encodeName(m_root)); }
    std::string root(const char *name) const { return rootBytes() + "/" + name; }
    std::string inRoot(const QByteArray &text) const
    {
        // Works on a copy, as replace() changes the array in place, and fills in each "%1" the
        // text holds.
        return toStd(QByteArray(text).replace("%1", QByteArray::fromStdString(rootBytes())));
    }

    // The last argument of setenv makes it replace the value that is already there; with 0 the old
    // PATH would stay.
    static void usePath(const QByteArray &path) { ::setenv("PATH", path.constData(), 1); }
    static void usePath(const std::string &path) { ::setenv("PATH", path.c_str(), 1); }

    void writeExecutable(const QByteArray &name, const std::string &content)
    {
        const QString file = m_root + u'/' + QFile::decodeName(name);
        // Names such as "Nord Modular/nm editor.sh" need their folder first, since writeBytes
        // creates none and ends the run if it cannot open the file.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // The file is closed again when writeBytes returns. That matters here, as Linux refuses to
        // execute a file that is still open for writing.
        writeBytes(file, content);
        QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner));
    }

    // A recording editor at a path under the test's folder; its full path.
    std::string recorder(const QByteArray &name)
    {
        writeExecutable(name, kRecorder);
        return rootBytes() + "/" + toStd(name);
    }

    // A file that looks like a Windows program, under a folder with a blank.
    std::string windowsProgram(bool executable)
    {
        const QByteArray name = "Nord Modular/nmedit.exe";
        // The length of 8 is given because the text holds NUL bytes; without it the string would
        // end after the third byte.
        writeExecutable(name, std::string("MZ\x90\0\x03\0\0\0", 8));
        if (!executable) {
            const QString file = m_root + QStringLiteral("/Nord Modular/nmedit.exe");
            // Sets the whole permission set anew instead of adding to it, which drops the execute
            // permission that writeExecutable gave.
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        }
        return root(name.constData());
    }

    static bool waitForFile(const QString &path)
    {
        // A minute is only the upper limit for a slow machine; the loop ends as soon as the file
        // is there.
        QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(path) && !deadline.hasExpired())
            QTest::qWait(10);
        return QFileInfo::exists(path);
    }

    // The arguments that a recording script received, once it has written them.
    static std::vector<std::string> recorded(const std::string &program)
    {
        const QString record = QFile::decodeName(QByteArray::fromStdString(program + ".args"));
        // Returns a text no script records, so a start that left no record fails the comparison
        // and doesn't pass for one without arguments.
        if (!waitForFile(record))
            return {"<no record>"};
        std::vector<std::string> arguments;
        const std::string bytes = readBytes(record);
        std::size_t start = 0;
        // Each argument ends with a NUL, so empty ones are kept. The bytes "/A", NUL, "x", NUL
        // give "/A" from 0 to 2 and "x" from 3 to 4; from 5 no NUL is found and the loop ends.
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        return arguments;
    }

    // Owns the folder on disk: destroying the QTemporaryDir deletes it with everything the test
    // wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_startDir;
    QByteArray m_path;
};

// Makes a main() with a QCoreApplication, so the tests need no display. The include after it
// brings in moc's output, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_GUILESS_MAIN(TestStarter)
#include "TestStarter.moc"
