// Line-end rules of the text files, large lines and buffers, and the I/O errors.

#include "TestSupport.h"

#include "platform/io/InOutError.h"
#include "platform/io/TextFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using korvel::InOutError;
using korvel::LineList;
using korvel::TextReader;
using korvel::TextWriter;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LineList)

namespace {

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

class TestTextFile final : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void readLines_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<LineList>("lines");
        const std::string big(3 << 20, 'x');
        // A CR as the last byte of the reader's first buffer, its LF the first byte of the next.
        const std::string edge((1 << 20) - 1, 'y');

        QTest::newRow("empty file") << std::string() << LineList{};
        QTest::newRow("one line without line end") << std::string("a") << LineList{"a"};
        QTest::newRow("CR LF") << std::string("a\r\nb\r\n") << LineList{"a", "b"};
        QTest::newRow("last line without line end") << std::string("a\r\nb") << LineList{"a", "b"};
        QTest::newRow("bare CR ends a line") << std::string("a\rb\r") << LineList{"a", "b"};
        QTest::newRow("bare LF stays in the line") << std::string("a\nb\r\nc\n") << LineList{"a\nb", "c\n"};
        QTest::newRow("LF only file is one line") << std::string("a\nb\n") << LineList{"a\nb\n"};
        QTest::newRow("CR CR LF") << std::string("a\r\r\nb") << LineList{"a", "", "b"};
        QTest::newRow("empty lines") << std::string("\r\n\r\n") << LineList{"", ""};
        QTest::newRow("LF CR") << std::string("a\n\rb") << LineList{"a\n", "b"};
        QTest::newRow("Ctrl-Z ends the text") << std::string("a\r\nb\x1a" "c\r\nd") << LineList{"a", "b"};
        QTest::newRow("Ctrl-Z at a line start") << std::string("a\r\n\x1a\r\nb") << LineList{"a"};
        QTest::newRow("Ctrl-Z first") << std::string("\x1a" "a") << LineList{};
        QTest::newRow("bytes 0x80 to 0xFF")
            << std::string("\x80\xA9\xFF\x81\r\n\xE9t\xE9") << LineList{"\x80\xA9\xFF\x81", "\xE9t\xE9"};
        QTest::newRow("NUL inside a line") << std::string("a\0b\r\n", 5) << LineList{std::string("a\0b", 3)};
        QTest::newRow("a 3 MiB line") << big + "\r\nz" << LineList{big, "z"};
        QTest::newRow("CR LF across buffers") << edge + "\r\nb\r\n" << LineList{edge, "b"};
        QTest::newRow("CR at the buffer's end, then text") << edge + "\rb" << LineList{edge, "b"};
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

    void writtenLinesEndWithCrLf()
    {
        const std::string path = m_dir.filePath("out").toStdString();
        const std::string big(5 << 20, 'q');
        const LineList lines{"first", "", "a\nb", big, "\xA9 last"};
        TextWriter writer;
        writer.create(path);
        for (const auto &line : lines)
            writer.writeLine(line);
        writer.sync();
        writer.close();
        QCOMPARE(testsupport::readBytes(QString::fromStdString(path)), testsupport::crlf(lines));
        QCOMPARE(readAll(path), lines);
    }

    void createEmptiesAnExistingFile()
    {
        const QString path = m_dir.filePath("existing");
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
        QTest::newRow("write onto a folder") << "." << true << "File access denied";
        QTest::newRow("write below a file") << "plain/x.pch" << true << "Invalid filename";
    }

    void openErrors()
    {
        QFETCH(QString, name);
        QFETCH(bool, forWriting);
        QFETCH(QString, message);
        testsupport::writeBytes(m_dir.filePath("plain"), "x");
        const std::string path = name.isEmpty() ? std::string() : m_dir.filePath(name).toStdString();
        try {
            if (forWriting) {
                TextWriter writer;
                writer.create(path);
            } else {
                TextReader reader;
                reader.open(path);
            }
            QFAIL("no error raised");
        } catch (const InOutError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QVERIFY(!QFile::exists(m_dir.filePath("*.pch")));
    }

    void nulInNameIsRefused()
    {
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
        QTest::newRow("other") << 1117 << "I/O error 1117";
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

    void errnoMapping_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("ENOENT") << ENOENT << 2;
        QTest::newRow("ENOTDIR") << ENOTDIR << 3;
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3;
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
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "TestTextFile.moc"
