// Line-end rules of the text files, large lines and buffers, and the I/O errors.

#include "TestSupport.h"

#include "core/io/InOutError.h"
#include "core/io/TextFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string_view>
#include <unistd.h>

using korvel::InOutError;
using korvel::LineList;
using korvel::TextReader;
using korvel::TextWriter;

// QtTest needs both types registered before they can be data columns; LineList holds the expected
// lines of readLines().
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LineList)

namespace {

// Opens, reads to the end and closes with a reader of its own, so no state passes from one call to
// the next. The lines come back without their line ends, and an I/O error leaves as an exception.
LineList readAll(const std::string &path)
{
    TextReader reader;
    reader.open(path);
    LineList lines;
    std::string line;
    while (reader.readLine(line))
        lines.push_back(line);
    reader.close();
    return lines;
}

} // namespace

// The cases share one temporary folder and reuse names such as "text" in it from row to row. Each
// case therefore writes its input before it reads.
class TestTextFile final : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so without a folder every row
    // fails here instead of in a confusing way later.
    void init() { QVERIFY(m_dir.isValid()); }

    void readLines_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<LineList>("lines");
        const std::string big(3 << 20, 'x');
        // A CR as the last byte of the reader's first buffer, its LF the first byte of the next.
        const std::string edge((1 << 20) - 1, 'y');

        // No bytes mean no line at all, unlike the "empty lines" row, where two line ends give two
        // empty lines.
        QTest::newRow("empty file") << std::string() << LineList{};
        QTest::newRow("one line without line end") << std::string("a") << LineList{"a"};
        QTest::newRow("CR LF") << std::string("a\r\nb\r\n") << LineList{"a", "b"};
        QTest::newRow("last line without line end") << std::string("a\r\nb") << LineList{"a", "b"};
        QTest::newRow("lone CR ends a line") << std::string("a\rb\r") << LineList{"a", "b"};
        QTest::newRow("LF ends a line") << std::string("a\nb\r\nc\n") << LineList{"a", "b", "c"};
        QTest::newRow("LF only file") << std::string("a\n\nb") << LineList{"a", "", "b"};
        // The first CR ends "a". The second belongs to the LF after it, and this pair ends an
        // empty line.
        QTest::newRow("CR CR LF") << std::string("a\r\r\nb") << LineList{"a", "", "b"};
        QTest::newRow("empty lines") << std::string("\r\n\r\n") << LineList{"", ""};
        // Only CR before LF makes a pair; in this order the LF ends "a" and the CR ends an empty
        // line.
        QTest::newRow("LF CR is two line ends") << std::string("a\n\rb") << LineList{"a", "", "b"};
        // The literal is split because "\x1ac" would be read as one longer hex escape. "b" has no
        // line end before the Ctrl-Z and still counts as a line.
        QTest::newRow("Ctrl-Z ends the text") << std::string(
            "a\r\nb\x1a"
            "c\r\nd") << LineList{"a", "b"};
        // Nothing stands between the line end and the Ctrl-Z, so no empty line is added after "a".
        QTest::newRow("Ctrl-Z at a line start") << std::string("a\r\n\x1a\r\nb") << LineList{"a"};
        QTest::newRow("Ctrl-Z first") << std::string(
            "\x1a"
            "a") << LineList{};
        // Bytes above 0x7F pass through as they are: these do not form valid UTF-8, and any
        // decoding on the way would change them.
        QTest::newRow("bytes 0x80 to 0xFF")
            << std::string("\x80\xA9\xFF\x81\r\n\xE9t\xE9") << LineList{"\x80\xA9\xFF\x81", "\xE9t\xE9"};
        // The lengths 5 and 3 are given because a string built from a plain literal would stop at
        // the NUL.
        QTest::newRow("NUL inside a line") << std::string("a\0b\r\n", 5) << LineList{std::string("a\0b", 3)};
        // The line is three times the 1 MiB of the reader's first buffer, so it has to be put
        // together from several fills.
        QTest::newRow("a 3 MiB line") << big + "\r\nz" << LineList{big, "z"};
        // `edge` is 1048575 bytes long, which puts the CR at offset 1048575 and the LF at 1048576.
        // Taken for two line ends, they would give an empty line between `edge` and "b".
        QTest::newRow("CR LF across buffers") << edge + "\r\nb\r\n" << LineList{edge, "b"};
        // The reader has to look into the next buffer to learn that no LF follows, and must not
        // lose the "b" it finds there.
        QTest::newRow("CR at the buffer's end, then text") << edge + "\rb" << LineList{edge, "b"};
        // Here no next byte comes to decide with: the CR ends the line, and no empty line may
        // follow it.
        QTest::newRow("CR as the last byte of the file") << edge + "\r" << LineList{edge};
    }

    void readLines()
    {
        QFETCH(std::string, bytes);
        QFETCH(LineList, lines);
        const QString path = m_dir.filePath("text");
        testsupport::writeBytes(path, bytes);
        QCOMPARE(readAll(path.toStdString()), lines);
    }

    // One reader goes from file to file with the same buffer: nothing of the file before, read
    // whole or in part, shows in the next, and a buffer grown for a long marker keeps its bytes.
    void readerGoesFromFileToFile()
    {
        const QString first = m_dir.filePath("first"), second = m_dir.filePath("second");
        // The two long lines make the file about 1.2 million bytes, more than one 1 MiB buffer
        // holds, with the marker in the first buffer and the end of the "y" line past it.
        testsupport::writeBytes(first, std::string(300000, 'x') + "\r\n[Notes]\r\n" + std::string(900000, 'y') + "\r");
        testsupport::writeBytes(second, "a\nb");
        TextReader reader;
        std::string line;
        // Only the first line is taken before the file is closed, so the buffer still holds unread
        // text when the second file is opened.
        reader.open(first.toStdString());
        QVERIFY(reader.readLine(line));
        reader.close();
        reader.open(second.toStdString());
        LineList lines;
        while (reader.readLine(line))
            lines.push_back(line);
        QCOMPARE(lines, (LineList{"a", "b"}));
        // The first file ends its lines with CR LF; an answer left over from it would show here.
        QCOMPARE(std::string(reader.lineEnd()), std::string("\n"));
        // The second file is "a", LF and "b": three bytes, with no Ctrl-Z to end the text earlier.
        QCOMPARE(reader.textEnd(), std::uint64_t{3});

        // Opened while the second file has not been closed, so open() must also start afresh from
        // there.
        reader.open(first.toStdString());
        QVERIFY(reader.readLine(line));
        QCOMPARE(line.size(), std::size_t{300000});
        TextReader::Line found;
        // At 3 MiB the marker may be longer than the first buffer, which is what makes the reader
        // grow it.
        const std::size_t longMarker = 3 << 20;
        QVERIFY(reader.findLine(
            '[', longMarker, [](std::string_view l) { return l == "[Notes]"; }, found));
        // The 300000 "x" and their CR LF come before the marker, which therefore begins at byte
        // 300002.
        QCOMPARE(found.begin, std::uint64_t{300002});
        // findLine() leaves the reader behind the line it found, so the next read must give the
        // "y" line whole.
        QVERIFY(reader.readLine(line));
        QCOMPARE(line, std::string(900000, 'y'));
        // The lone CR that closes the file ends the "y" line and adds no empty one.
        QVERIFY(!reader.readLine(line));
        QCOMPARE(std::string(reader.lineEnd()), std::string("\r\n"));
    }

    // findLine hands its test no line longer than asked, a line that ends the text without a line end
    // included (found by fuzzing: "[ab" with 2).
    void findLineTestsNoLongerLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("longestSeen");
        // "[ab" has three bytes and the limit is 2, so the test function must not see it: 0 stands
        // for nothing seen.
        QTest::newRow("one longer at the text's end") << QByteArray("[ab") << 2 << 0;
        QTest::newRow("as long at the text's end") << QByteArray("[a") << 2 << 2;
        // "[ab" is passed over for its length, but the search goes on and hands over "[c" with its
        // two bytes.
        QTest::newRow("one longer before a line end") << QByteArray("[ab\r\n[c") << 2 << 2;
        // "[cd" lies behind the Ctrl-Z and so outside the text; the 0 also shows that the search
        // does not run on into it.
        QTest::newRow("one longer before Ctrl-Z") << QByteArray("[ab\x1a[cd") << 2 << 0;
    }

    void findLineTestsNoLongerLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxLength);
        QFETCH(int, longestSeen);
        const QString path = m_dir.filePath("lines");
        testsupport::writeBytes(path, text.toStdString());
        TextReader reader;
        reader.open(path.toStdString());
        std::size_t longest = 0;
        TextReader::Line found;
        // The test function turns each line down, so the search has to go through the whole text,
        // and `longest` keeps the greatest length it was handed.
        while (reader.findLine(
            '[', static_cast<std::size_t>(maxLength),
            [&](std::string_view line) {
                longest = std::max(longest, line.size());
                return false;
            },
            found)) { }
        QCOMPARE(longest, static_cast<std::size_t>(longestSeen));
    }

    // A line read in pieces of bounded size, whatever its length, comes back whole when joined.
    void linesReadInPieces_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pieceSize");
        // The first piece can hold exactly "abcd"; the CR LF right behind it must still end that
        // line without an extra empty one.
        QTest::newRow("piece ends at a CR LF") << QByteArray("abcd\r\nef") << 4;
        // Ten bytes in pieces of at most three need four pieces or more before the line ends.
        QTest::newRow("piece ends inside the line") << QByteArray("abcdefghij\nk\n") << 3;
        // The piece is full just before the CR, so whether the line has ended depends on the byte
        // after it.
        QTest::newRow("piece ends before a lone CR") << QByteArray("abc\rdef") << 3;
        QTest::newRow("last line without end") << QByteArray("abcdefg") << 4;
        // LF, CR LF and CR end three empty lines, each of which needs its own end reported
        // although it brings no bytes.
        QTest::newRow("empty lines") << QByteArray("\n\r\n\r") << 1;
    }

    void linesReadInPieces()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, pieceSize);
        const QString path = m_dir.filePath("pieces");
        testsupport::writeBytes(path, text.toStdString());
        TextReader reader;
        reader.open(path.toStdString());
        LineList whole;
        // A slot is added before each read, so the read that fails at the end leaves one slot too
        // many, which pop_back() takes away.
        while (reader.readLine(whole.emplace_back())) { }
        whole.pop_back();
        // Opening the same path again starts from the first byte, so both ways of reading see the
        // same text.
        reader.open(path.toStdString());
        LineList joined;
        std::string part;
        std::string line;
        bool ended = false;
        while (reader.readLinePart(part, static_cast<std::size_t>(pieceSize), ended)) {
            QVERIFY(part.size() <= static_cast<std::size_t>(pieceSize));
            line += part;
            // A last line without a line end must be reported as ended too: whatever is left in
            // `line` after the loop is not added to `joined`, and the comparison would miss it.
            if (ended) {
                joined.push_back(line);
                line.clear();
            }
        }
        QCOMPARE(joined, whole);
    }

    void writtenLinesEndWithCrLf()
    {
        const std::string path = m_dir.filePath("out").toStdString();
        // 5 MiB in one line, so that a single writeLine() call gets far more than a small line's
        // worth between two short ones.
        const std::string big(5 << 20, 'q');
        const LineList lines{"first", "", big, "\xA9 last"};
        TextWriter writer;
        writer.create(path);
        for (const auto &line : lines)
            writer.writeLine(line);
        writer.sync();
        writer.close();
        // The raw bytes are checked first, then the file as the reader sees it, since the reader
        // alone would accept other line ends as well.
        QCOMPARE(testsupport::readBytes(QString::fromStdString(path)), testsupport::crlf(lines));
        QCOMPARE(readAll(path), lines);
    }

    // The file's own line end is that of its first ended line, whatever the buffer's edges.
    void fileLineEnd_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<std::string>("lineEnd");
        const std::string edge((1 << 20) - 1, 'y');
        QTest::newRow("CR LF") << std::string("a\r\nb\n") << std::string("\r\n");
        QTest::newRow("LF") << std::string("a\nb\r\n") << std::string("\n");
        QTest::newRow("lone CR") << std::string("a\rb\r\n") << std::string("\r");
        // With no ended line to go by, the answer falls back to CR LF, as it does for an empty
        // file.
        QTest::newRow("none: CR LF") << std::string("abc") << std::string("\r\n");
        QTest::newRow("empty: CR LF") << std::string() << std::string("\r\n");
        QTest::newRow("CR as the last byte") << std::string("abc\r") << std::string("\r");
        QTest::newRow("CR LF across buffers") << edge + "\r\nb" << std::string("\r\n");
        // The CR is the last byte of the first 1 MiB. It may be called a lone CR only once the "b"
        // after it has been seen.
        QTest::newRow("lone CR at a buffer's end") << edge + "\rb\n" << std::string("\r");
        // The LF lies behind the end of the text, so it does not count as the file's line end.
        QTest::newRow("only after a Ctrl-Z: CR LF") << std::string("a\x1a\n") << std::string("\r\n");
    }

    void fileLineEnd()
    {
        QFETCH(std::string, bytes);
        QFETCH(std::string, lineEnd);
        const QString path = m_dir.filePath("text");
        testsupport::writeBytes(path, bytes);
        TextReader reader;
        reader.open(path.toStdString());
        std::string line;
        // Read to the end first, because both answers below are about the whole text.
        while (reader.readLine(line)) { }
        QCOMPARE(std::string(reader.lineEnd()), lineEnd);
        // Without a Ctrl-Z, find() gives the greatest size there is and the file's size wins. For
        // "a\x1a\n" it gives 1, less than the size of 3.
        QCOMPARE(reader.textEnd(), std::min<std::uint64_t>(bytes.size(), bytes.find('\x1a')));
    }

    // Ranges are copied by the kernel where it can; where it declines, at once or part of the way,
    // the process copies the rest; a real failure is reported.
    void copyRange_data()
    {
        // The number of the copy call that fails, counted from 1; -1 never matches, so the kernel
        // does the whole copy.
        QTest::addColumn<int>("declineAtCall");
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("message");
        QTest::newRow("kernel copies") << -1 << 0 << QString();
        QTest::newRow("another file system") << 1 << EXDEV << QString();
        QTest::newRow("no such call") << 1 << ENOSYS << QString();
        // By the third call the kernel has copied up to 2 MiB. The process must go on from there,
        // neither repeating nor leaving out a byte.
        QTest::newRow("declined part of the way") << 3 << EOPNOTSUPP << QString();
        // A full disk is no refusal of the kernel copy: it must be raised, not hidden by a second
        // try in the process.
        QTest::newRow("disk full") << 2 << ENOSPC << QStringLiteral("Disk full");
        QTest::newRow("device error") << 1 << EIO << QStringLiteral("Input/output error");
    }

    void copyRange()
    {
        QFETCH(int, declineAtCall);
        QFETCH(int, err);
        QFETCH(QString, message);
        if (declineAtCall > 1)
            KORVEL_POSIX_FIXTURE("Windows has no kernel copy: its first call declines and the process copies all");
        std::string source;
        // Counting numbers make the text differ from place to place, so a block copied twice or
        // from the wrong offset shows in the comparison.
        for (int i = 0; source.size() < (5u << 20); ++i)
            source += std::to_string(i) + " ";
        const QString from = m_dir.filePath("source"), to = m_dir.filePath("copy");
        testsupport::writeBytes(from, source);
        int calls = 0;
        // 1 MiB at a time, so that the copy takes several calls.
        TextWriter::setCopyFunctionForTesting([&](int in, off_t *offset, int out, std::size_t size) -> ssize_t {
            if (++calls == declineAtCall) {
                errno = err;
                return -1;
            }
            return ::copy_file_range(in, offset, out, nullptr, std::min<std::size_t>(size, 1 << 20), 0);
        });
        TextReader reader;
        reader.open(from.toStdString());
        TextWriter writer;
        writer.create(to.toStdString());
        QString raised;
        try {
            // The marks around the range show that bytes written before and after it keep their
            // place, although the kernel copies past the writer's own buffer.
            writer.writeRaw("<");
            // The range runs from offset 7 up to, but not including, the size less 5. For 20 bytes
            // that is offsets 7 to 14, eight bytes, matching the size less 12 below.
            writer.copyRange(reader.fd(), 7, source.size() - 5);
            writer.writeRaw(">");
            writer.close();
        } catch (const InOutError &error) {
            // The error is kept instead of checked here, so that the copy function is reset on
            // every path before a comparison can leave the case.
            raised = QString::fromUtf8(error.what());
        }
        // The function is set for the class, not for this writer, and refers to locals of this
        // case; left in place it would outlive them.
        TextWriter::setCopyFunctionForTesting({});
        QCOMPARE(raised, message);
        if (message.isEmpty())
            QCOMPARE(testsupport::readBytes(to), "<" + source.substr(7, source.size() - 12) + ">");
    }

    void createEmptiesAnExistingFile()
    {
        const QString path = m_dir.filePath("existing");
        // Longer than the new content, so that bytes left over from the old file would show behind
        // "new".
        testsupport::writeBytes(path, "old content that is longer\r\n");
        TextWriter writer;
        writer.create(path.toStdString());
        writer.writeLine("new");
        writer.close();
        QCOMPARE(testsupport::readBytes(path), std::string("new\r\n"));
    }

    void openErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forWriting");
        QTest::addColumn<QString>("message");
        QTest::newRow("read a missing file") << "missing.pch" << false << "File not found";
        QTest::newRow("read through a missing folder") << "nofolder/x.pch" << false << "File not found";
        QTest::newRow("read the mask") << "*.pch" << false << "Invalid filename";
        QTest::newRow("write the mask") << "*.pch" << true << "Invalid filename";
        QTest::newRow("write an empty name") << "" << true << "Invalid filename";
        QTest::newRow("write a name with a quote") << "a\"b.pch" << true << "Invalid filename";
        QTest::newRow("write a name with <") << "a<b" << true << "Invalid filename";
        QTest::newRow("write a name with |") << "a|b" << true << "Invalid filename";
        QTest::newRow("write a name with ?") << "a?b" << true << "Invalid filename";
        QTest::newRow("write into a missing folder") << "nofolder/x.pch" << true << "File not found";
        // "." names the temporary folder itself, which exists but cannot be opened as a file to
        // write.
        QTest::newRow("write onto a folder") << "." << true << "File access denied";
        // "plain" is a file that openErrors() makes before each row, so a path through it fails
        // because it is not a folder.
        QTest::newRow("write below a file") << "plain/x.pch" << true << "Invalid filename";
    }

    void openErrors()
    {
        QFETCH(QString, name);
        QFETCH(bool, forWriting);
        QFETCH(QString, message);
        testsupport::writeBytes(m_dir.filePath("plain"), "x");
        // An empty name is passed on as empty; filePath() would put the folder before it and test
        // something else.
        const std::string path = name.isEmpty() ? std::string() : m_dir.filePath(name).toStdString();
        try {
            if (forWriting) {
                TextWriter writer;
                writer.create(path);
            } else {
                TextReader reader;
                reader.open(path);
            }
            // Reached only when nothing was raised, so a name that is wrongly accepted fails the
            // row.
            QFAIL("no error raised");
        } catch (const InOutError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        // On Linux "*" is an ordinary character in a name, so a writer that let the mask through
        // would leave a file of that name.
        QVERIFY(!QFile::exists(m_dir.filePath("*.pch")));
    }

    void nulInNameIsRefused()
    {
        // The length of 5 keeps the NUL in the name. A system call would read the name only up to
        // there and create "real", which the last check rules out.
        const std::string path = m_dir.filePath("real").toStdString() + std::string("\0.pch", 5);
        TextWriter writer;
        QVERIFY_THROWS_EXCEPTION(InOutError, writer.create(path));
        QVERIFY(!QFile::exists(m_dir.filePath("real")));
    }

    void messages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("2") << 2 << "File not found";
        QTest::newRow("3") << 3 << "Invalid filename";
        QTest::newRow("4") << 4 << "Too many open files";
        QTest::newRow("5") << 5 << "File access denied";
        QTest::newRow("100") << 100 << "Read beyond end of file";
        QTest::newRow("101") << 101 << "Disk full";
        QTest::newRow("106") << 106 << "Invalid numeric input";
        // A code without a text of its own is shown by its number.
        QTest::newRow("other") << 1117 << "I/O error 1117";
    }

    // A failure from the system gets the text of its Windows code where that has one, and the
    // system's own text otherwise: never a bare number.
    void errnoMessages_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("message");
        QTest::newRow("ENOENT") << ENOENT << "File not found";
        QTest::newRow("EACCES") << EACCES << "File access denied";
        QTest::newRow("ENOSPC") << ENOSPC << "Disk full";
        // EIO gets code 1117 in errnoMapping_data(), which has no text, so the words come from the
        // system.
        QTest::newRow("EIO") << EIO << "Input/output error";
        // The code of EROFS is 5, like that of EACCES, but its message stays the system's own:
        // code and text are chosen separately.
        QTest::newRow("EROFS") << EROFS << "Read-only file system";
        QTest::newRow("EEXIST") << EEXIST << "File exists";
        QTest::newRow("ENOMEM") << ENOMEM << "Cannot allocate memory";
        QTest::newRow("EBUSY") << EBUSY << "Device or resource busy";
    }

    void errnoMessages()
    {
        QFETCH(int, err);
        QFETCH(QString, message);
        QCOMPARE(QString::fromStdString(korvel::errnoMessage(err)), message);
        try {
            korvel::raiseInOutFromErrno(err);
        } catch (const InOutError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
            // The raised error must carry the same code the mapping gives, so that callers can go
            // by either.
            QCOMPARE(error.code(), korvel::inOutCodeFromErrno(err));
        }
        // Memory that runs out as a C++ exception reads the same as ENOMEM in the rows above.
        QCOMPARE(
            QString::fromStdString(korvel::failureMessage(std::bad_alloc())), QStringLiteral("Cannot allocate memory"));
    }

    void messages()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QCOMPARE(QString::fromStdString(korvel::inOutMessage(code)), message);
        const InOutError error(code);
        QCOMPARE(error.code(), code);
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }

    // Several errors share a code: EACCES, EPERM and EROFS all give 5, ENOSPC and EDQUOT both 101.
    // The way back from a code to its errno is therefore not unique.
    void errnoMapping_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("ENOENT") << ENOENT << 2;
        QTest::newRow("ENOTDIR") << ENOTDIR << 3;
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 206;
        QTest::newRow("ELOOP") << ELOOP << 1921;
        QTest::newRow("EMFILE") << EMFILE << 4;
        QTest::newRow("EACCES") << EACCES << 5;
        QTest::newRow("EPERM") << EPERM << 5;
        QTest::newRow("EROFS") << EROFS << 5;
        QTest::newRow("ENOSPC") << ENOSPC << 101;
        QTest::newRow("EDQUOT") << EDQUOT << 101;
        QTest::newRow("EIO") << EIO << 1117;
    }

    void errnoMapping()
    {
        QFETCH(int, err);
        QFETCH(int, code);
        QCOMPARE(korvel::inOutCodeFromErrno(err), code);
    }

private:
    // Lives as long as the test object and removes itself with its files at the end.
    QTemporaryDir m_dir;
};

// The cases need no window, so this main makes only a core application and runs without a display.
QTEST_GUILESS_MAIN(TestTextFile)
#include "TestTextFile.moc"
