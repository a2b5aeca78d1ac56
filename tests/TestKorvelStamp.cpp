// The korvel-stamp command, run as a user's script would run it.

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using testsupport::crlf;
using testsupport::readBytes;
using testsupport::run;
using testsupport::stampBinary;
using testsupport::writeBytes;

Q_DECLARE_METATYPE(std::string)

namespace {

const std::string kPatch = crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "first", "", "\xA9 me",
                                 "[/Notes]", "[ModuleDump]", "1 2 3"});

} // namespace

class TestKorvelStamp final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_patch = m_dir->filePath("p.pch");
        writeBytes(m_patch, kPatch);
    }

    void show_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::string>("out");
        QTest::newRow("notes by default") << QStringList{"show"} << std::string("first\n\n\xA9 me\n");
        QTest::newRow("another section") << QStringList{"show", "--section", "Header"} << std::string("Version=3.0\n");
        QTest::newRow("--section=NAME") << QStringList{"show", "--section=header"} << std::string("Version=3.0\n");
        QTest::newRow("no such section") << QStringList{"show", "--section", "Cables"} << std::string();
    }

    void show()
    {
        QFETCH(QStringList, args);
        QFETCH(std::string, out);
        const auto result = run(stampBinary(), args << m_patch);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, out);
        QCOMPARE(result.err, std::string());
    }

    void write_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("notes");
        QTest::newRow("LF lines") << std::string("a\nb\n") << crlf({"a", "b"});
        QTest::newRow("CR LF lines") << std::string("a\r\nb\r\n") << crlf({"a", "b"});
        QTest::newRow("no final line end") << std::string("a\nb") << crlf({"a", "b"});
        QTest::newRow("empty line stored as a full stop") << std::string("a\n\nb\n") << crlf({"a", ".", "b"});
        QTest::newRow("final empty line kept") << std::string("a\n\n") << crlf({"a", "."});
        QTest::newRow("empty input") << std::string() << std::string();
        QTest::newRow("bytes kept") << std::string("\xA9 2026 \x81\n") << crlf({"\xA9 2026 \x81"});
    }

    void write()
    {
        QFETCH(std::string, input);
        QFETCH(std::string, notes);
        const auto result = run(stampBinary(), {"write", m_patch}, input);
        QCOMPARE(result.err, std::string());
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readBytes(m_patch), crlf({"[Header]", "Version=3.0", "[/Header]"}) + "[Notes]\r\n" + notes
                     + crlf({"[/Notes]", "[ModuleDump]", "1 2 3"}));
    }

    void writeThenShowRoundTrips()
    {
        const std::string notes = "line one\n  indented\n\xE9t\xE9\n";
        QCOMPARE(run(stampBinary(), {"write", "--section", "Notes", m_patch}, notes).exitCode, 0);
        QCOMPARE(run(stampBinary(), {"show", m_patch}).out, notes);
    }

    void writeCreatesAMissingPatch()
    {
        const QString patch = m_dir->filePath("new.pch");
        QCOMPARE(run(stampBinary(), {"write", patch}, "n\n").exitCode, 0);
        QCOMPARE(readBytes(patch), crlf({"[Notes]", "n", "[/Notes]"}));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("err");
        QTest::newRow("show a missing patch") << QStringList{"show", "missing.pch"} << std::string()
                                              << std::string("korvel-stamp: File not found\n");
        QTest::newRow("show a folder") << QStringList{"show", "."} << std::string()
                                       << std::string("korvel-stamp: File access denied\n");
        QTest::newRow("write into a missing folder") << QStringList{"write", "nofolder/p.pch"} << std::string("n\n")
                                                     << std::string("korvel-stamp: File not found\n");
        QTest::newRow("write the mask") << QStringList{"write", "*.pch"} << std::string("n\n")
                                        << std::string("korvel-stamp: Invalid filename\n");
        QTest::newRow("input with Ctrl-Z") << QStringList{"write", "p.pch"} << std::string("a\x1a" "b\n")
                                           << std::string("korvel-stamp: A line holds a carriage return or Ctrl-Z "
                                                          "character, which would cut the patch short; nothing "
                                                          "was written\n");
    }

    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(std::string, input);
        QFETCH(std::string, err);
        const auto result = run(stampBinary(), args, input, m_dir->path());
        QCOMPARE(result.err, err);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readBytes(m_patch), kPatch);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.pch"});
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"stamp-all", "p.pch"};
        QTest::newRow("unknown option") << QStringList{"show", "--sectoin", "Notes", "p.pch"};
        QTest::newRow("no patch") << QStringList{"show"};
        QTest::newRow("two patches") << QStringList{"show", "p.pch", "q.pch"};
        QTest::newRow("--section without name") << QStringList{"show", "p.pch", "--section"};
        QTest::newRow("empty section name") << QStringList{"show", "--section=", "p.pch"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const auto result = run(stampBinary(), args, {}, m_dir->path());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.rfind("korvel-stamp: ", 0) == 0, result.err.c_str());
        QCOMPARE(result.out, std::string());
        QCOMPARE(readBytes(m_patch), kPatch);
    }

    void help()
    {
        const auto result = run(stampBinary(), {"--help"});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.find("korvel-stamp show [--section NAME] PATCH") != std::string::npos);
        QVERIFY(result.out.find("korvel-stamp write [--section NAME] PATCH") != std::string::npos);
    }

    // A file name that looks like an option is still a patch after "--".
    void doubleDashEndsOptions()
    {
        writeBytes(m_dir->filePath("--odd.pch"), kPatch);
        const auto result = run(stampBinary(), {"show", "--", "--odd.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, std::string("first\n\n\xA9 me\n"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_patch;
};

QTEST_GUILESS_MAIN(TestKorvelStamp)
#include "TestKorvelStamp.moc"
