// Whether a file is a patch by its content, and what a batch does with one that is not: names it,
// leaves its bytes as they are and goes on with the others.

#include "TestSupport.h"

#include "core/io/FileDescriptor.h"
#include "core/patch/PatchContent.h"
#include "core/stamp/StampJob.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using korvel::notPatchReason;
using korvel::notPatchReasonOf;
using korvel::StampJob;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::writeBytes;

using namespace std::string_literals;

// Checks the content test at three levels: on bytes in memory, on files by path or open
// descriptor, and inside a whole StampJob run. An empty reason means that nothing speaks against
// the file, and any other text is the exact wording a user gets to see. Qt Test runs each function
// that has a _data partner once per row of that table. The tests share no state: those that need
// files make their own temporary folder, which is removed when the function ends.
class TestPatchContent final : public QObject {
    Q_OBJECT

private slots:
    void firstBytesTell_data()
    {
        // A row pairs the bytes with the reason expected for them; QString() stands for no
        // objection.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("reason");
        const QString noHeader = QStringLiteral("it has no \"[Header]\" line near its start");
        QTest::newRow("a patch") << QByteArray::fromStdString(patchWithNotes({"x"})) << QString();
        QTest::newRow("[Info] first, as some editors write")
            << QByteArray("[Info]\r\nCreator=x\r\n[/Info]\r\n[Header]\r\n") << QString();
        // This look is more lenient than the section reader, to which a marker with blanks around
        // it is an ordinary line.
        QTest::newRow("any case, blanks around, LF ends") << QByteArray("  [HEADER] \n[/Header]\n") << QString();
        QTest::newRow("after a byte order mark") << QByteArray("\xEF\xBB\xBF[Header]\r\n") << QString();
        QTest::newRow("notes kept alone") << QByteArray("[Notes]\r\nmine\r\n[/Notes]\r\n") << QString();
        QTest::newRow("Windows-1252, tab, form feed, Ctrl-Z")
            << QByteArray("[Header]\r\n\xA9 me\t\x0c\r\n\x1a") << QString();
        // With no line end behind it the header still counts, since the bytes looked at may stop
        // just there.
        QTest::newRow("cut in its header line") << QByteArray("[Header]") << QString();
        QTest::newRow("empty: nothing to damage") << QByteArray() << QString();
        QTest::newRow("lone CR line ends") << QByteArray("[Info]\r[/Info]\r[Header]\r") << QString();
        QTest::newRow("text without a header") << QByteArray("just some words\r\n[Head]\r\n") << noHeader;
        QTest::newRow("header inside a line") << QByteArray("x [Header]\r\n") << noHeader;
        // The length is given because QByteArray would otherwise end at the NUL. "[Header]" takes
        // offsets 0 to 7 and CR LF 8 and 9, so the NUL is at offset 10 although the header before
        // it is good.
        QTest::newRow("a NUL byte") << QByteArray("[Header]\r\n\0\x01", 12)
                                    << QStringLiteral("it holds bytes that are no text (byte 0x00 at offset 10)");
        // The reason names the NUL at offset 8, so neither 0x89 at offset 0 nor Ctrl-Z at offset 6
        // counts as a byte that is no text.
        QTest::newRow("binary from the start") << QByteArray(
            "\x89PNG\r\n\x1a\n\x00", 9) << QStringLiteral("it holds bytes that are no text (byte 0x00 at offset 8)");
        QTest::newRow("an escape") << QByteArray("[Header]\r\n\x1b[0m")
                                   << QStringLiteral("it holds bytes that are no text (byte 0x1B at offset 10)");
    }

    void firstBytesTell()
    {
        // The conversion to std::string below goes by length, so NUL bytes within a row reach the
        // function.
        QFETCH(QByteArray, head);
        QFETCH(QString, reason);
        QCOMPARE(QString::fromStdString(notPatchReason(head.toStdString())), reason);
    }

    // Only the first bytes count: a header further on, or bytes that are no text there, are not
    // looked at; what cannot be read or is no file is left to the read that follows.
    void fileLooksAtItsStartOnly()
    {
        QTemporaryDir dir;
        const QString late = dir.filePath("late.pch");
        // The "x"s fill all the bytes that are looked at, so the header starts two bytes past
        // them, behind the CR LF.
        writeBytes(late, std::string(korvel::kPatchHeadBytes, 'x') + "\r\n[Header]\r\n");
        QCOMPARE(notPatchReasonOf(late.toStdString()), "it has no \"[Header]\" line near its start"s);
        const QString tail = dir.filePath("tail.pch");
        // The blanks alone are as long as the part looked at, which puts both NULs behind it.
        // Without the s suffix the last literal would be an empty C string and add nothing.
        writeBytes(tail, patchWithNotes({"x"}) + std::string(korvel::kPatchHeadBytes, ' ') + "\0\0"s);
        QCOMPARE(notPatchReasonOf(tail.toStdString()), std::string());
        QCOMPARE(notPatchReasonOf(dir.filePath("gone.pch").toStdString()), std::string());
        QCOMPARE(notPatchReasonOf(dir.path().toStdString()), std::string());
        // Nobody writes to this pipe. A plain blocking open for reading would wait for a writer,
        // so a look that opened it that way would hang here.
        const QString pipe = dir.filePath("pipe.pch");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(notPatchReasonOf(pipe.toStdString()), std::string());

        // Looked at through a reader's own open, the file stays where the reader stands.
        const korvel::FileDescriptor open(::open(QFile::encodeName(late).constData(), O_RDONLY | O_CLOEXEC));
        QVERIFY(open.isOpen());
        // Any position but 0 would do; it has to differ from where a look that rewinds the file
        // would leave it.
        QCOMPARE(::lseek(open.get(), 7, SEEK_SET), off_t(7));
        QCOMPARE(korvel::notPatchReasonOfOpen(open.get()), "it has no \"[Header]\" line near its start"s);
        // Seeking by 0 from the current position moves nothing and only returns where the
        // descriptor stands.
        QCOMPARE(::lseek(open.get(), 0, SEEK_CUR), off_t(7));
    }

    // A batch names each file that is no patch by its content, keeps its bytes and stamps the rest;
    // a dry run says so too, and a check only reads.
    void batchNamesAndSkipsWhatIsNoPatch_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::newRow("stamp") << false;
        QTest::newRow("dry run") << true;
    }

    // Each row writes its files afresh, then stamps or dry-runs them, checks them and counts them,
    // in that order: the later steps see what the first one left on disk.
    void batchNamesAndSkipsWhatIsNoPatch()
    {
        QFETCH(bool, dryRun);
        QTemporaryDir dir;
        // The literal is split because a hex escape takes in every hex digit that follows, and "E"
        // is one. The s suffix keeps the NULs. The first byte reported is 0x02 at offset 4, so
        // 0x7F passes as text.
        const std::string binary =
            "\x7f"
            "ELF\x02\x01\x01\0\0\0"s
            + std::string(100, '\0');
        // The two files that are no patches stand between two that are, so stamping the last shows
        // that the job went on after them. The positions here are the indexes used with outcome()
        // and notPatch() below.
        const std::vector<std::pair<QString, std::string>> files{
            {dir.filePath("a.pch"), patchWithNotes({"a"})},
            {dir.filePath("binary.pch"), binary},
            {dir.filePath("text.pch"), crlf({"Dear diary,", "today I stamped."})},
            {dir.filePath("z.pch"), crlf({"[Notes]", "z", "[/Notes]"})},
        };
        std::vector<std::string> paths;
        for (const auto &[path, bytes] : files) {
            writeBytes(path, bytes);
            paths.push_back(path.toStdString());
        }
        // A patch that is not there fails; the files that are no patches are skips of their own.
        std::vector<std::string> withGone = paths;
        // Added at the end as index 4, which leaves the indexes of the others unchanged.
        withGone.push_back(dir.filePath("gone.pch").toStdString());
        StampJob job(korvel::MessageTemplate({"\xA9 me"}), "2026-01-01", withGone);
        job.setDryRun(dryRun);
        std::vector<std::string> reported;
        std::vector<std::string> failures;
        // Cuts off the folder, whose name differs from run to run, so that messages can be
        // compared whole.
        const auto named = [](const std::string &path, const std::string &message) {
            return path.substr(path.rfind('/') + 1) + ": " + message;
        };
        // Both reports write to local vectors by reference, so these have to outlive run().
        job.setNotPatchReport(
            [&](const std::string &path, const std::string &message) { reported.push_back(named(path, message)); });
        job.setFailureReport(
            [&](const std::string &path, const std::string &message) { failures.push_back(named(path, message)); });
        job.run();
        // A dry run counts the same two files as changed, though it writes neither. The four
        // counts add up to the five paths: 2 + 2 + 0 + 1.
        QCOMPARE(job.changed(), std::size_t(2));
        QCOMPARE(job.notPatches(), std::size_t(2));
        QCOMPARE(job.skipped(), std::size_t(0));
        QCOMPARE(job.failed(), std::size_t(1));
        QCOMPARE(failures, (std::vector<std::string>{"gone.pch: File not found"}));
        // The parentheses around the vector are needed: the preprocessor splits macro arguments at
        // commas within braces.
        QCOMPARE(reported,
            (std::vector<std::string>{"binary.pch: Not a patch: it holds bytes that are no text (byte 0x02 at offset "
                                      "4); it was left as it is",
                "text.pch: Not a patch: it has no \"[Header]\" line near its start; it was left as it is"}));
        QCOMPARE(job.outcome(1), StampJob::Outcome::NotPatch);
        QCOMPARE(job.outcome(2), StampJob::Outcome::NotPatch);
        QCOMPARE(job.error(2), "Not a patch: it has no \"[Header]\" line near its start; it was left as it is"s);
        QCOMPARE(job.outcome(4), StampJob::Outcome::Failed);
        QCOMPARE(readBytes(files[1].first), binary);
        QCOMPARE(readBytes(files[2].first), files[2].second);
        // The stamp adds its line behind the note already there; after a dry run the file must
        // still hold its first bytes.
        QCOMPARE(readBytes(files[0].first), dryRun ? files[0].second : patchWithNotes({"a", "\xA9 me"}));

        // Takes the list without the missing file, so a failure count of 0 shows that files that
        // are no patches are not failures for a check either.
        StampJob check(korvel::MessageTemplate({"\xA9 me"}), "2026-01-01", paths);
        check.setAction(StampJob::Action::Check);
        check.run();
        QCOMPARE(check.failed(), std::size_t(0));
        QCOMPARE((std::vector<bool>{check.notPatch(0), check.notPatch(1), check.notPatch(2), check.notPatch(3)}),
            (std::vector<bool>{false, true, true, false}));
        // The count before a run tells them apart, and counts them in nothing else.
        const korvel::StampCount count =
            korvel::countStampedPatches(korvel::MessageTemplate({"\xA9 me"}), "2026-01-01", paths);
        QCOMPARE(count.notPatch, std::size_t(2));
        // After a real run both a.pch and z.pch hold the message, which also shows that z.pch was
        // stamped; after a dry run neither does.
        QCOMPARE(count.held, std::size_t(dryRun ? 0 : 2));
    }
};

// Supplies main() with a core application and no GUI, so the test needs no display. The moc
// include below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestPatchContent)
#include "TestPatchContent.moc"
