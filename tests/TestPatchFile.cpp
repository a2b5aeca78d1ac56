// Reading and replacing one section of a patch file.

#include "TestSupport.h"

#include "patch/PatchFiles.h"
#include "platform/io/InOutError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using korvel::InOutError;
using korvel::LineList;
using korvel::TPatchFile;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LineList)

namespace {

LineList sectionOf(const QString &path, const std::string &section = "Notes")
{
    LineList lines;
    TPatchFile(path.toStdString()).ReadSection(section, &lines);
    return lines;
}

void storeSection(const QString &path, const LineList &lines, const std::string &section = "Notes")
{
    TPatchFile(path.toStdString()).WriteSection(section, &lines);
}

// The lines of a text, split with the patch files' own line-end rules.
LineList splitLines(const std::string &bytes)
{
    LineList lines;
    std::string line;
    std::size_t i = 0;
    const std::size_t end = std::min(bytes.find('\x1a'), bytes.size());
    if (end == 0)
        return lines;
    while (i < end) {
        if (bytes[i] == '\r') {
            lines.push_back(line);
            line.clear();
            ++i;
            if (i < end && bytes[i] == '\n')
                ++i;
            if (i == end)
                return lines;
            continue;
        }
        line += bytes[i++];
    }
    lines.push_back(line);
    return lines;
}

bool sameLetters(const std::string &line, const std::string &marker)
{
    return QByteArray::fromStdString(line).toUpper() == QByteArray::fromStdString(marker).toUpper()
        && line.size() == marker.size();
}

// What lies outside every section of a name, with stray end markers dropped: the part of a patch
// that a write of that section must keep.
LineList outsideSections(const LineList &lines, const std::string &section)
{
    LineList kept;
    bool inside = false;
    for (const auto &line : lines) {
        if (sameLetters(line, "[" + section + "]"))
            inside = true;
        else if (sameLetters(line, "[/" + section + "]"))
            inside = false;
        else if (!inside)
            kept.push_back(line);
    }
    return kept;
}

} // namespace

class TestPatchFile final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_patch = m_dir->filePath("patch.pch");
    }

    void readSection_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<std::string>("section");
        QTest::addColumn<LineList>("lines");

        QTest::newRow("empty line and stored full stop")
            << crlf({"[Header]", "[Notes]", "a", "", "b", ".", "[/Notes]", "x"}) << std::string("Notes")
            << LineList{"a", "", "b", "."};
        QTest::newRow("markers in small letters")
            << crlf({"[notes]", "a", "[/NOTES]"}) << std::string("Notes") << LineList{"a"};
        QTest::newRow("markers in capitals")
            << crlf({"[NOTES]", "a", "[/notes]"}) << std::string("Notes") << LineList{"a"};
        QTest::newRow("blank before the marker is no marker")
            << crlf({" [Notes]", "a", "[/Notes]"}) << std::string("Notes") << LineList{};
        QTest::newRow("blank after the marker is no marker")
            << crlf({"[Notes] ", "a", "[/Notes]"}) << std::string("Notes") << LineList{};
        QTest::newRow("tab after the end marker is content")
            << crlf({"[Notes]", "a", "[/Notes]\t", "b", "[/Notes]"}) << std::string("Notes")
            << LineList{"a", "[/Notes]\t", "b"};
        QTest::newRow("no section") << crlf({"[Header]", "Version=3.0", "[/Header]"})
                                    << std::string("Notes") << LineList{};
        QTest::newRow("start marker inside the section is content")
            << crlf({"[Notes]", "a", "[Notes]", "b", "[/Notes]"}) << std::string("Notes")
            << LineList{"a", "[Notes]", "b"};
        QTest::newRow("first of two sections")
            << crlf({"[Notes]", "one", "[/Notes]", "[Notes]", "two", "[/Notes]"}) << std::string("Notes")
            << LineList{"one"};
        QTest::newRow("unclosed section runs to the end")
            << crlf({"x", "[Notes]", "a", "[Header]", "b"}) << std::string("Notes")
            << LineList{"a", "[Header]", "b"};
        QTest::newRow("end marker before the section is ignored")
            << crlf({"[/Notes]", "x", "[Notes]", "a", "[/Notes]"}) << std::string("Notes") << LineList{"a"};
        QTest::newRow("LF only file is one line")
            << std::string("[Notes]\na\n[/Notes]\n") << std::string("Notes") << LineList{};
        QTest::newRow("last line without line end")
            << std::string("[Notes]\r\na\r\nb") << std::string("Notes") << LineList{"a", "b"};
        QTest::newRow("line of blanks kept") << crlf({"[Notes]", "   ", "[/Notes]"}) << std::string("Notes")
                                             << LineList{"   "};
        QTest::newRow("bytes 0x80 to 0xFF")
            << crlf({"[Notes]", "\xA9 2026 \xE9\x81\xFF", "[/Notes]"}) << std::string("Notes")
            << LineList{"\xA9 2026 \xE9\x81\xFF"};
        QTest::newRow("text after Ctrl-Z is not read")
            << std::string("[Notes]\r\na\r\n\x1a" "b\r\n[/Notes]\r\n") << std::string("Notes") << LineList{"a"};
        QTest::newRow("another section") << crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "n", "[/Notes]"})
                                         << std::string("Header") << LineList{"Version=3.0"};
        QTest::newRow("letters only fold: accented capitals differ")
            << crlf({"[NOT\xC9S]", "a", "[/NOT\xC9S]"}) << std::string("not\xE9s") << LineList{};
    }

    void readSection()
    {
        QFETCH(std::string, bytes);
        QFETCH(std::string, section);
        QFETCH(LineList, lines);
        writeBytes(m_patch, bytes);
        QCOMPARE(sectionOf(m_patch, section), lines);
    }

    void readSectionLeavesListAloneWithoutFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "missing.pch";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("the mask") << "*.pch";
    }

    void readSectionLeavesListAloneWithoutFile()
    {
        QFETCH(QString, name);
        QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        LineList lines{"kept"};
        TPatchFile(m_dir->filePath(name).toStdString()).ReadSection("Notes", &lines);
        QCOMPARE(lines, LineList{"kept"});
        TPatchFile(m_patch.toStdString()).ReadSection("Notes", nullptr);
    }

    void writeSection_data()
    {
        QTest::addColumn<std::string>("before");
        QTest::addColumn<std::string>("section");
        QTest::addColumn<LineList>("lines");
        QTest::addColumn<std::string>("after");

        QTest::newRow("replace in place")
            << crlf({"[Header]", "[/Header]", "[Notes]", "old", "[/Notes]", "[Cables]"}) << std::string("Notes")
            << LineList{"new 1", "new 2"}
            << crlf({"[Header]", "[/Header]", "[Notes]", "new 1", "new 2", "[/Notes]", "[Cables]"});
        QTest::newRow("empty line stored as a full stop, blanks kept")
            << crlf({"[Notes]", "[/Notes]"}) << std::string("Notes") << LineList{"a", "", "b", "  "}
            << crlf({"[Notes]", "a", ".", "b", "  ", "[/Notes]"});
        QTest::newRow("section appended when missing")
            << crlf({"[Header]", "Version=3.0", "[/Header]"}) << std::string("Notes") << LineList{"n"}
            << crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("empty existing file") << std::string() << std::string("Notes") << LineList{"n"}
                                             << crlf({"[Notes]", "n", "[/Notes]"});
        QTest::newRow("empty lines give the markers alone")
            << crlf({"x", "[Notes]", "old", "[/Notes]"}) << std::string("Notes") << LineList{}
            << crlf({"x", "[Notes]", "[/Notes]"});
        QTest::newRow("markers in the caller's spelling")
            << crlf({"[NOTES]", "old", "[/notes]"}) << std::string("Notes") << LineList{"n"}
            << crlf({"[Notes]", "n", "[/Notes]"});
        QTest::newRow("start marker inside the section dropped")
            << crlf({"[Notes]", "a", "[Notes]", "b", "[/Notes]", "z"}) << std::string("Notes") << LineList{"n"}
            << crlf({"[Notes]", "n", "[/Notes]", "z"});
        QTest::newRow("every section of the name replaced")
            << crlf({"[Notes]", "one", "[/Notes]", "mid", "[Notes]", "two", "[/Notes]"}) << std::string("Notes")
            << LineList{"n"} << crlf({"[Notes]", "n", "[/Notes]", "mid", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("unclosed section replaced to the end")
            << crlf({"x", "[Notes]", "a", "[Header]", "b"}) << std::string("Notes") << LineList{"n"}
            << crlf({"x", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("stray end marker dropped")
            << crlf({"[/Notes]", "x", "[Notes]", "a", "[/Notes]", "y", "[/NOTES]"}) << std::string("Notes")
            << LineList{"n"} << crlf({"x", "[Notes]", "n", "[/Notes]", "y"});
        QTest::newRow("marker with blanks is an ordinary line")
            << crlf({" [Notes]", "a", "[/Notes] "}) << std::string("Notes") << LineList{"n"}
            << crlf({" [Notes]", "a", "[/Notes] ", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("LF only file kept as one line")
            << std::string("[Notes]\na\n[/Notes]\n") << std::string("Notes") << LineList{"n"}
            << std::string("[Notes]\na\n[/Notes]\n\r\n[Notes]\r\nn\r\n[/Notes]\r\n");
        QTest::newRow("last line gains its line end")
            << std::string("a\r\nb") << std::string("Notes") << LineList{"n"}
            << crlf({"a", "b", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("bare CR becomes CR LF")
            << std::string("a\rb\r\n") << std::string("Notes") << LineList{}
            << crlf({"a", "b", "[Notes]", "[/Notes]"});
        QTest::newRow("other sections pass through line for line")
            << crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "old", "[/Notes]"}) << std::string("Header")
            << LineList{"Version=3.0"}
            << crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "old", "[/Notes]"});
        QTest::newRow("bytes 0x80 to 0xFF and NUL untouched")
            << crlf({"\x80\xFF", std::string("a\0b", 3), "[Notes]", "[/Notes]"}) << std::string("Notes")
            << LineList{"\xA9 me"} << crlf({"\x80\xFF", std::string("a\0b", 3), "[Notes]", "\xA9 me", "[/Notes]"});
    }

    void writeSection()
    {
        QFETCH(std::string, before);
        QFETCH(std::string, section);
        QFETCH(LineList, lines);
        QFETCH(std::string, after);
        writeBytes(m_patch, before);
        storeSection(m_patch, lines, section);
        QCOMPARE(readBytes(m_patch), after);
        QVERIFY(!QFile::exists(m_dir->filePath(TPatchFile::kTempFileName)));
    }

    void emptyLineComesBackAsFullStop()
    {
        writeBytes(m_patch, crlf({"[Notes]", "a", "", "b", "[/Notes]"}));
        const LineList read = sectionOf(m_patch);
        QCOMPARE(read, (LineList{"a", "", "b"}));
        storeSection(m_patch, read);
        QCOMPARE(sectionOf(m_patch), (LineList{"a", ".", "b"}));
    }

    void missingFileIsCreatedHoldingTheSection()
    {
        storeSection(m_patch, {"a", ""});
        QCOMPARE(readBytes(m_patch), crlf({"[Notes]", "a", ".", "[/Notes]"}));
    }

    void nullLinesTouchNothing()
    {
        TPatchFile(m_patch.toStdString()).WriteSection("Notes", nullptr);
        QVERIFY(!QFile::exists(m_patch));
    }

    void invalidNamesCreateNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("the mask") << m_dir->filePath("*.pch");
        QTest::newRow("a quote") << m_dir->filePath("a\"b.pch");
    }

    void invalidNamesCreateNothing()
    {
        QFETCH(QString, name);
        const LineList lines{"n"};
        try {
            TPatchFile(name.toStdString()).WriteSection("Notes", &lines);
            QFAIL("no error raised");
        } catch (const InOutError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid filename"));
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void folderAsPatchIsRefused()
    {
        QVERIFY(QDir(m_dir->path()).mkdir("folder.pch"));
        const LineList lines{"n"};
        QVERIFY_THROWS_EXCEPTION(InOutError, TPatchFile(m_dir->filePath("folder.pch").toStdString())
                                                 .WriteSection("Notes", &lines));
        QVERIFY(QFileInfo(m_dir->filePath("folder.pch")).isDir());
    }

    void linesThatWouldCutThePatchAreRefused_data()
    {
        QTest::addColumn<std::string>("badLine");
        QTest::newRow("carriage return") << std::string("a\r[/Notes]\rlost");
        QTest::newRow("Ctrl-Z") << std::string("a\x1a" "b");
    }

    void linesThatWouldCutThePatchAreRefused()
    {
        QFETCH(std::string, badLine);
        const std::string before = crlf({"[Notes]", "old", "[/Notes]", "[Module]", "1 2 3"});
        writeBytes(m_patch, before);
        const LineList lines{"fine", badLine};
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError,
                                 TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines));
        QCOMPARE(readBytes(m_patch), before);
    }

    void leftOverTemporaryFileIsReplaced()
    {
        const QString temp = m_dir->filePath(TPatchFile::kTempFileName);
        writeBytes(temp, crlf({"[Notes]", "stale content that must not come back", "[/Notes]"}));
        writeBytes(m_patch, crlf({"[Header]", "[Notes]", "old", "[/Notes]"}));
        storeSection(m_patch, {"n"});
        QCOMPARE(readBytes(m_patch), crlf({"[Header]", "[Notes]", "n", "[/Notes]"}));
        QVERIFY(!QFile::exists(temp));
    }

    // The temporary file lands beside the patch, not in the current directory.
    void temporaryFileBesideThePatch()
    {
        QVERIFY(QDir(m_dir->path()).mkdir("sub"));
        const QString patch = m_dir->filePath("sub/p.pch");
        writeBytes(patch, crlf({"[Notes]", "[/Notes]"}));
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        writeBytes(m_dir->filePath(TPatchFile::kTempFileName), "someone else's");
        storeSection("sub/p.pch", {"n"});
        QVERIFY(QDir::setCurrent(cwd));
        QCOMPARE(readBytes(patch), crlf({"[Notes]", "n", "[/Notes]"}));
        QCOMPARE(readBytes(m_dir->filePath(TPatchFile::kTempFileName)), std::string("someone else's"));
    }

    void permissionBitsKept()
    {
        writeBytes(m_patch, crlf({"[Notes]", "[/Notes]"}));
        QVERIFY(::chmod(m_patch.toLocal8Bit().constData(), 0640) == 0);
        storeSection(m_patch, {"n"});
        struct stat st;
        QVERIFY(::stat(m_patch.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, 0640u);
    }

    void symbolicLinkStaysALink()
    {
        const QString real = m_dir->filePath("real.pch");
        writeBytes(real, crlf({"[Notes]", "[/Notes]"}));
        QVERIFY(QFile::link(real, m_patch));
        storeSection(m_patch, {"n"});
        QVERIFY(QFileInfo(m_patch).isSymLink());
        QCOMPARE(readBytes(real), crlf({"[Notes]", "n", "[/Notes]"}));
    }

    // Every real patch: writing back the notes just read keeps everything outside the notes, and a
    // CR LF file with one closed notes section and no empty notes line comes back byte for byte.
    void realPatchesRoundTrip()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        const QStringList files = QDir(dir).entryList({"*.pch", "*.Pch"}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        int identical = 0;
        for (const QString &file : files) {
            const std::string original = readBytes(QDir(dir).filePath(file));
            writeBytes(m_patch, original);
            const LineList notes = sectionOf(m_patch);
            storeSection(m_patch, notes);
            const std::string rewritten = readBytes(m_patch);
            const LineList before = splitLines(original);
            const LineList after = splitLines(rewritten);

            QVERIFY2(rewritten == crlf(after), qPrintable(file + ": not CR LF throughout"));
            QVERIFY2(outsideSections(after, "Notes") == outsideSections(before, "Notes"),
                     qPrintable(file + ": lines outside the notes changed"));
            LineList stored = notes;
            for (auto &line : stored)
                line = line.empty() ? "." : line;
            QVERIFY2(sectionOf(m_patch) == stored, qPrintable(file + ": notes changed"));

            // A second write of the same notes is a fixed point.
            storeSection(m_patch, sectionOf(m_patch));
            QVERIFY2(readBytes(m_patch) == rewritten, qPrintable(file + ": second write differs"));

            const long starts = std::count_if(before.begin(), before.end(),
                                              [](const std::string &l) { return sameLetters(l, "[Notes]"); });
            const long ends = std::count_if(before.begin(), before.end(),
                                            [](const std::string &l) { return sameLetters(l, "[/Notes]"); });
            const bool wellFormed = original == crlf(before) && starts == 1 && ends == 1
                && std::find(before.begin(), before.end(), "[Notes]") < std::find(before.begin(), before.end(), "[/Notes]")
                && std::find(before.begin(), before.end(), "[/Notes]") != before.end()
                && std::find(notes.begin(), notes.end(), std::string()) == notes.end();
            if (wellFormed) {
                QVERIFY2(rewritten == original, qPrintable(file + ": well-formed patch not byte-identical"));
                ++identical;
            }
        }
        qInfo("%lld real patches rewritten, %d of them well-formed and byte-identical",
              static_cast<long long>(files.size()), identical);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_patch;
};

QTEST_GUILESS_MAIN(TestPatchFile)
#include "TestPatchFile.moc"
