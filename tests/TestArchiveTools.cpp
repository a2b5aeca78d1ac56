// The tools over a whole archive of patches, run as the real korvel-stamp: the catalogue read back by
// Python's own JSON, CSV and HTML parsers, other authors' notices, and the finder behind them.

#include "InProcessStamp.h"
#include "TestSupport.h"

#include "core/io/AsciiCase.h"
#include "core/io/Windows1252.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/Catalogue.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/NotesSearch.h"
#include "core/stamp/NoticeFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

using testsupport::crlf;
using testsupport::readBytes;
using testsupport::run;
using testsupport::stampBinary;
using testsupport::writeBytes;

using namespace std::string_literals;

// Registers the type with Qt's meta-type system, through which addColumn and QFETCH carry a
// table's values, so that rows can hold raw bytes rather than QString text.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Each word serves as the --format argument, as the suffix of the file written and as the name of
// the parser that read_catalogue.py is asked for, so a new entry must suit all three.
const QStringList kFormats{"json", "csv", "html"};

// The user's own message, "© {year} Jane", current.
const std::string kLibrary = crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Copyright",
    "Count=2", "L0=\xA9 {year} Jane", "L1=All rights reserved"});

QString python()
{
    return QStringLiteral("python3");
}

// The records of a catalogue document as Python's parser of that format reads them.
QJsonArray readBack(const QString &format, const QString &file)
{
    // The script's path is absolute through KORVEL_SOURCE_DIR, so the reading does not depend on
    // the directory the test is started from.
    const auto result = run(python(), {KORVEL_SOURCE_DIR "/tests/read_catalogue.py", format, file});
    // QVERIFY cannot stand here, since it returns without a value on failure. The warning tells
    // the reason, and the callers' checks on the number of records are what fail the test.
    if (result.exitCode != 0)
        qWarning("%s not read back: %s", qPrintable(format), result.err.c_str());
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
    // Output that is not JSON, or whose top level is not an array, gives an empty array here and
    // not an error.
    return document.array();
}

// Turns Windows-1252 lines into the JSON strings that a catalogue record holds: the byte A9
// becomes the character ©. It is meant for `show` output and for expected values written as bytes,
// not for text that is UTF-8 already.
QJsonArray utf8Lines(const std::vector<std::string> &lines)
{
    QJsonArray array;
    for (const auto &line : lines)
        array.append(QString::fromStdString(korvel::windows1252ToUtf8(line)));
    return array;
}

// A notes list as a document that joins lines into one field gives it back: one empty line and no
// line read alike there.
QJsonArray joinable(const QJsonArray &lines)
{
    // Joined into one field, [""] and [] both come out as empty text, so the first is folded into
    // the second. A list such as ["", ""] still has a separator between its lines and is left as
    // it is. Both sides of a comparison must pass through here.
    return lines == QJsonArray{""} ? QJsonArray() : lines;
}

// What `korvel-stamp show` prints of a patch's notes, as its lines.
std::vector<std::string> shownNotes(const QString &patch)
{
    // The lines keep the bytes that `show` prints, which are Windows-1252; callers that compare
    // them with JSON convert them by utf8Lines first.
    const auto result = run(stampBinary(), {"show", patch});
    std::vector<std::string> lines;
    std::string out = result.out;
    // Takes one line off the front at each step, the line feed not included. "a\n\nb\n" gives "a",
    // "" and "b", so empty notes lines are kept; text after the last line feed is not counted as a
    // line.
    for (std::size_t at; (at = out.find('\n')) != std::string::npos; out.erase(0, at + 1))
        lines.push_back(out.substr(0, at));
    return lines;
}

// Indexes the records by their "path" so that documents can be compared whatever their order. Two
// records of one path fall together, the later one winning, which then shows as a smaller map.
std::map<QString, QJsonObject> byPath(const QJsonArray &records)
{
    std::map<QString, QJsonObject> map;
    for (const auto &record : records)
        map[record.toObject()["path"].toString()] = record.toObject();
    return map;
}

} // namespace

// Most tests write patches into m_dir, run a command with that directory as its working directory,
// and check exit status, output and the bytes left on disk. Names such as "lib.INI" and "bank" in
// the arguments are therefore relative to m_dir. The two finder tests call the core classes
// directly and run no command.
class TestArchiveTools final : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again before each row of a data-driven one,
    // so no patch, library or journal of one row is seen by the next.
    void init()
    {
        // Replacing the pointer destroys the former QTemporaryDir, which removes its directory
        // with what the former test left there.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        writeBytes(m_dir->filePath("lib.INI"), kLibrary);
    }

    // ---- the finder

    void noticeFinder_data()
    {
        // The lines are Windows-1252 bytes. The `s` suffix in the rows matters: the column is a
        // std::string, and a plain literal would not be stored as that type.
        QTest::addColumn<std::string>("line");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("foreign"); // with the own message "© {year} Jane"
        QTest::newRow("sign") << "\xA9 Copyright 2002 Roland"s << true << true;
        QTest::newRow("(C) upper") << "(C) 1998 Wizoo"s << true << true;
        // The sign needs no space or word boundary around it.
        QTest::newRow("(c) inside a word") << "addition(c)JJClark"s << true << true;
        QTest::newRow("copyright, any case") << "COPYRIGHT 1998, Keith R. Crosley"s << true << true;
        QTest::newRow("copyright in a sentence") << "protected under copyright laws"s << true << true;
        // Text before the sign does not hide a notice, so a line still carrying its "L0=" is found
        // too.
        QTest::newRow("key form prefix") << "L0=(C) copyright 1999 - Jan Punter"s << true << true;
        QTest::newRow("own, a year") << "\xA9 2026 Jane"s << true << false;
        // {year} in the own message also stands for a range of years, so a stamp extended over the
        // years remains the user's own.
        QTest::newRow("own, a range") << "\xA9 2003-2020 Jane"s << true << false;
        // The own message must match to the end of the line: "© 2003 Jane" is a beginning of "©
        // 2003 Janet", and yet the line belongs to someone else.
        QTest::newRow("own, but another name") << "\xA9 2003 Janet"s << true << true;
        QTest::newRow("own message's other line") << "All rights reserved"s << false << false;
        QTest::newRow("copy right apart") << "copy right"s << false << false;
        QTest::newRow("c without brackets") << "c) 1999"s << false << false;
        QTest::newRow("empty") << ""s << false << false;
    }

    // Checks each line three ways: as a notice by itself, as foreign beside the user's own
    // message, and as foreign when there is no own message.
    void noticeFinder()
    {
        QFETCH(std::string, line);
        QFETCH(bool, notice);
        QFETCH(bool, foreign);
        QCOMPARE(korvel::NoticeFinder::isNotice(line), notice);
        const korvel::MessageTemplate own({"\xA9 {year} Jane", "All rights reserved"});
        // The fields give the year 2026, while the range row ends in 2020 and still counts as own:
        // the year in a line need not be the one being stamped.
        const korvel::StampFields fields{2026, "2026-01-04", "p"};
        // The line stands second, after a plain "x", so the finder has to look beyond the first
        // line.
        QCOMPARE(korvel::NoticeFinder(&own).holdsForeign({"x", line}, fields), foreign);
        // A finder without an own message leaves nothing out: "© 2026 Jane" is not foreign above
        // but is returned here, just as another author's line is.
        QCOMPARE(korvel::NoticeFinder().foreign({line}, fields), notice ? korvel::LineList{line} : korvel::LineList{});
    }

    // ---- the search of "Find in notes"

    void notesSearch_data()
    {
        QTest::addColumn<std::string>("text"); // UTF-8, as typed
        QTest::addColumn<std::vector<std::string>>("notes"); // Windows-1252
        QTest::addColumn<bool>("found");
        // The literal is broken after \x8A because a hex escape takes in as many hex digits as
        // follow, and the "a" of "arka" is one. The row for S caron is split before "ARKA" for the
        // same reason.
        const std::vector<std::string> notes{"Jazz Organ",
            "\xC9lan \x8A"
            "arka",
            "(C) 1998 Wizoo"};
        // An empty text is found everywhere, even in a patch without notes, so an empty search
        // field filters nothing out.
        QTest::newRow("empty text") << ""s << notes << true;
        QTest::newRow("empty text, no notes") << ""s << std::vector<std::string>{} << true;
        QTest::newRow("same case") << "Organ"s << notes << true;
        QTest::newRow("other case") << "jAZZ oRGAN"s << notes << true;
        // Case is ignored beyond ASCII. The text typed has é as the UTF-8 bytes C3 A9, while the
        // note has É as the single byte C9.
        QTest::newRow("accented capital") << "\xC3\xA9LAN"s << notes << true; // "éLAN" finds "Élan"
        // In Windows-1252 Š is 8A and š is 9A, 16 apart, where É and é are 32 apart; folding case
        // by one fixed distance would miss this pair.
        QTest::newRow("S caron") << "\xC5\xA1"
                                    "ARKA"s
                                 << notes << true; // "šARKA" finds "Šarka"
        // × is D7 and ÷ is F7, 32 apart like a capital and its small letter, but they are two
        // signs and must not match each other.
        QTest::newRow("times sign is no letter") << "\xC3\x97"s << std::vector<std::string>{"\xF7"} << false;
        // "Organ" ends the first line and "Élan" begins the second; lines are searched one by one
        // and not as one joined text.
        QTest::newRow("not across lines") << "Organ\xC3\x89lan"s << notes << false;
        QTest::newRow("line end in the text") << "Organ\n"s << notes << false;
        QTest::newRow("euro sign") << "\xE2\x82\xAC"s << std::vector<std::string>{"\x80 5"} << true;
        // The character has no Windows-1252 byte, so no note can hold it. The answer must be "not
        // found", and not a match on some substitute character.
        QTest::newRow("never in the notes") << "\xE2\x98\x83"s << notes << false; // a snowman
        QTest::newRow("absent") << "piano"s << notes << false;
        QTest::newRow("no notes") << "a"s << std::vector<std::string>{} << false;
    }

    void notesSearch()
    {
        QFETCH(std::string, text);
        QFETCH(std::vector<std::string>, notes);
        QFETCH(bool, found);
        const korvel::NotesSearch search(text);
        QCOMPARE(search.isIn(korvel::LineList(notes.begin(), notes.end())), found);
        QCOMPARE(search.isEmpty(), text.empty());
    }

    // ---- the catalogue

    // Every real patch, as it comes and with LF line ends: the three documents read back by their
    // standard parsers give the same records, with the notes that `show` prints.
    void catalogueOfRealPatchesReadsBack()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        // The returned paths are relative to m_dir and begin with "bank/", the LF copies with
        // "bank/lf/". They serve below as keys into the catalogue, which is why the commands are
        // given "bank" and run in m_dir.
        const QStringList patches = testsupport::copyRealPatches(m_dir->path());
        // The LF copies hold the own message from an earlier year.
        QCOMPARE(run(stampBinary(), {"stamp", "--no-journal", "--config", "lib.INI", "--date", "2020-05-05", "bank/lf"},
                     {}, m_dir->path())
                     .exitCode,
            0);

        // Records by format, then by path.
        std::map<QString, std::map<QString, QJsonObject>> documents;
        for (const QString &format : kFormats) {
            const QString file = m_dir->filePath("catalogue." + format);
            const auto result = run(stampBinary(),
                {"catalogue", "--format", format, "--output", file, "--config", "lib.INI", "--date", "2026-01-04",
                    "bank"},
                {}, m_dir->path());
            QCOMPARE(result.exitCode, 0);
            // With --output the document goes to the file, and nothing may be left on standard
            // output.
            QCOMPARE(result.out, std::string());
            documents[format] = byPath(readBack(format, file));
            // The same number of distinct paths as patches, together with the check below that
            // each patch has its record, shows that none is lost and none is added.
            QCOMPARE(documents[format].size(), std::size_t(patches.size()));
        }
        for (const QString &patch : patches) {
            // A path that is absent gives an empty object here and no error, hence the check that
            // follows.
            const QJsonObject json = documents["json"][patch];
            QVERIFY2(!json.isEmpty(), qPrintable(patch));
            QCOMPARE(json["notes"].toArray(), utf8Lines(shownNotes(m_dir->filePath(patch))));
            // The LF copies were stamped with the date 2020-05-05 and the catalogue is made for
            // 2026-01-04, so their stamp is from an earlier year. The other copies were never
            // stamped.
            QCOMPARE(json["stamp"].toString(), patch.startsWith("bank/lf/") ? "earlier-year" : "lacking");
            QVERIFY(json["form"] == "block" || json["form"] == "keys");
            QVERIFY(!json["name"].toString().isEmpty());
            for (const QString format : {"csv", "html"}) {
                QJsonObject other = documents[format][patch];
                QCOMPARE(joinable(other["notes"].toArray()), joinable(json["notes"].toArray()));
                // The notes were compared just above with allowance for a single empty line.
                // Taking over the JSON form here lets the next line compare the whole record
                // strictly, fields added later included.
                other["notes"] = json["notes"];
                QCOMPARE(other, json);
            }
        }
    }

    // What each record says, in every format: names, forms, stamp states, notices, and text that the
    // formats must escape.
    void catalogueRecords_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("form");
        QTest::addColumn<std::vector<std::string>>("notes");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<std::vector<std::string>>("notices");
        // The own message as stamped in 2024; against the catalogue's date in 2026 it counts as
        // "earlier-year".
        const std::vector<std::string> own{"\xA9 2024 Jane", "All rights reserved"};
        // The own © line is a notice as well, but the expected notices hold Marko's line alone.
        QTest::newRow("held, another's notice")
            << testsupport::patchWithNotes({"Pad", "(c) Marko 1999", own[0], own[1]}) << "p"
            << "block" << std::vector<std::string>{"Pad", "(c) Marko 1999", own[0], own[1]} << "earlier-year"
            << std::vector<std::string>{"(c) Marko 1999"};
        QTest::newRow("lacking, no notice")
            << testsupport::patchWithNotes({"just a pad"}) << "p"
            << "block" << std::vector<std::string>{"just a pad"} << "lacking" << std::vector<std::string>{};
        // The empty notes and notices of this row are placeholders: the test fills them in for the
        // form "keys". The name comes from the patch's Name key, where the other rows fall back on
        // "p", from the file name p.pch.
        QTest::newRow("version 2 keys with a name")
            << crlf({"[Header]", "Version=Nord Modular patch 2.10", "Name=Ewok Choir", "", "[Notes]", "Count=1",
                   "L0=Copyright 1998, Keith", "", "[Module 1]", "Type=1"})
            << "Ewok Choir"
            << "keys" << std::vector<std::string>{} << "lacking" << std::vector<std::string>{};
        // Holds what could break one format or another: tags and an ampersand for HTML, quotes, a
        // comma, a semicolon and a tab for CSV, and an empty line in the middle that must survive
        // the joining.
        QTest::newRow("text to escape") << testsupport::patchWithNotes({"<b>bold</b> & \"quoted\", 'single'", "",
            "a,b;c\tTab", "</td></tr>"}) << "p"
                                        << "block"
                                        << std::vector<std::string>{"<b>bold</b> & \"quoted\", 'single'", "",
                                               "a,b;c\tTab", "</td></tr>"}
                                        << "lacking" << std::vector<std::string>{};
        // The first line is empty and must not be dropped, or the notes would come back one line
        // short.
        QTest::newRow("a first empty line") << testsupport::patchWithNotes({"", "\xA9 Wout \x93quoted\x94"}) << "p"
                                            << "block" << std::vector<std::string>{"", "\xA9 Wout \x93quoted\x94"}
                                            << "lacking" << std::vector<std::string>{"\xA9 Wout \x93quoted\x94"};
        // A patch without a notes section still has a record, with the form "block" and empty
        // lists.
        QTest::newRow("no notes") << crlf({"[Header]", "Version=3.0", "[/Header]"}) << "p"
                                  << "block" << std::vector<std::string>{} << "lacking" << std::vector<std::string>{};
    }

    void catalogueRecords()
    {
        QFETCH(std::string, bytes);
        QFETCH(QString, name);
        QFETCH(QString, form);
        QFETCH(std::vector<std::string>, notes);
        QFETCH(QString, stamp);
        QFETCH(std::vector<std::string>, notices);
        writeBytes(m_dir->filePath("p.pch"), bytes);
        if (form == "keys") { // what is read of the key form is show's business; the notices follow it
            notes = shownNotes(m_dir->filePath("p.pch"));
            notices.clear();
            // Taking each notice as foreign is right as long as no "keys" row holds the own stamp;
            // such a row would need that line left out here.
            std::copy_if(notes.begin(), notes.end(), std::back_inserter(notices), korvel::NoticeFinder::isNotice);
        }
        for (const QString &format : kFormats) {
            const auto result = run(stampBinary(),
                {"catalogue", "--format", format, "--config", "lib.INI", "--date", "2026-01-04", "p.pch"}, {},
                m_dir->path());
            QCOMPARE(result.exitCode, 0);
            // The reader takes a file, so what came on standard output is written to one first.
            writeBytes(m_dir->filePath("out." + format), result.out);
            const QJsonArray records = readBack(format, m_dir->filePath("out." + format));
            QCOMPARE(records.size(), 1);
            const QJsonObject record = records[0].toObject();
            QCOMPARE(record["path"].toString(), QStringLiteral("p.pch"));
            QCOMPARE(record["name"].toString(), name);
            QCOMPARE(record["form"].toString(), form);
            QCOMPARE(joinable(record["notes"].toArray()), joinable(utf8Lines(notes)));
            QCOMPARE(record["stamp"].toString(), stamp);
            // Notices are compared without joinable, since an empty line is never a notice and the
            // ambiguity cannot arise.
            QCOMPARE(record["notices"].toArray(), utf8Lines(notices));
        }
    }

    // A patch that cannot be read has its record with its error and fails the run; a path that is
    // not UTF-8 comes whole in "pathBytes"; without a library no stamp is looked for.
    void catalogueOfFaultsAndOddPaths()
    {
        KORVEL_POSIX_FIXTURE("QFile::link makes a shortcut on Windows, and a symbolic link needs a privilege");
        // The link points to itself, so opening it fails whatever rights the user running the test
        // has.
        QVERIFY(QFile::link("loop.pch", m_dir->filePath("loop.pch")));
        // The byte FF occurs nowhere in valid UTF-8, so this name has no exact form as text.
        const std::string odd = "odd\xFF.pch";
        // The C function takes the name as bytes; going through QString would decode it and could
        // alter the FF.
        std::FILE *file = std::fopen((m_dir->path().toStdString() + "/" + odd).c_str(), "wb");
        QVERIFY(file);
        std::fputs(testsupport::patchWithNotes({"n"}).c_str(), file);
        std::fclose(file);
        for (const QString &format : kFormats) {
            const auto result = run(
                stampBinary(), {"catalogue", "--format", format, "--config", "lib.INI", "loop.pch"}, {}, m_dir->path());
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.find("loop.pch: Too many levels of symbolic links") != std::string::npos,
                result.err.c_str());
            writeBytes(m_dir->filePath("out." + format), result.out);
            const QJsonArray records = readBack(format, m_dir->filePath("out." + format));
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0].toObject()["error"].toString(), QStringLiteral("Too many levels of symbolic links"));
        }
        // The next run takes the whole directory and expects status 0 and the odd file as first
        // entry, so the broken link has to be gone before it.
        QVERIFY(QFile::remove(m_dir->filePath("loop.pch")));
        writeBytes(m_dir->filePath("none.INI"), crlf({"[Settings]", "NotesCount=0"}));
        // No --format is given, and the output is read as JSON: that is the default.
        const auto result = run(stampBinary(), {"catalogue", "--config", "none.INI", "."}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
        QVERIFY(document["message"].isNull());
        const QJsonObject entry = document["patches"].toArray()[0].toObject();
        QCOMPARE(entry["name"].toString(), QStringLiteral("odd\uFFFD"));
        QVERIFY(entry["stamp"].isNull());
        // The name shows FF as U+FFFD, from which the byte cannot be recovered. The hex form keeps
        // it: "./odd\xFF.pch" is 2e2f6f6464ff2e706368.
        QCOMPARE(
            entry["pathBytes"].toString().toStdString(), QByteArray::fromStdString("./" + odd).toHex().toStdString());
        // Status 2 stands for a usage error, apart from the 1 of a patch that failed.
        QCOMPARE(run(stampBinary(), {"catalogue", "--format", "xml", "p.pch"}, {}, m_dir->path()).exitCode, 2);
    }

    // ---- other authors' notices

    // The real patches' notices, one "PATH: LINE" a line, counted in the summary and in the JSON
    // document alike; the closing note of the work quotes the count and the styles.
    void noticesOfRealPatches()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        auto result = run(stampBinary(), {"notices", "--config", m_dir->filePath("lib.INI"), dir});
        // Status 1 says that notices were found; it is no failure of the run.
        QCOMPARE(result.exitCode, 1);
        std::set<std::string> holding;
        std::size_t lines = 0;
        for (const auto &line : QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts)) {
            // The path and the line are parted at the suffix and not at the first ": ", which a
            // notice may hold itself. Case is ignored so that names ending in .PCH are parted too.
            const auto parts = line.split(QStringLiteral(".pch: "), Qt::KeepEmptyParts, Qt::CaseInsensitive);
            // The command prints UTF-8, while isNotice works on Windows-1252 bytes, hence the
            // conversion back.
            QVERIFY2(
                parts.size() == 2 && korvel::NoticeFinder::isNotice(korvel::utf8ToWindows1252(parts[1].toStdString())),
                qPrintable(line));
            // A patch with several notices counts once in the set and once per notice in `lines`;
            // the summary gives the first number, the JSON document both.
            holding.insert(parts[0].toStdString());
            ++lines;
        }
        // The pattern expects the plural wording, so it fits a collection of patches and not a
        // single one.
        const QRegularExpression summary("^(\\d+) of (\\d+) patches hold another author's notice\n$");
        const auto match = summary.match(QString::fromStdString(result.err));
        QVERIFY2(match.hasMatch(), result.err.c_str());
        QCOMPARE(match.captured(1).toULongLong(), holding.size());
        for (const char *style : {"Copyright 1998, Keith R. Crosley", "(C) copyright 1999 - Jan Punter",
                 "\xC2\xA9 Copyright 2002 ", "(C) 1998 Wizoo", "(c) Marko Ettlich - 10/2002"})
            QVERIFY2(result.out.find(style) != std::string::npos, style);
        qInfo("%zu of %s real patches hold another author's notice, %zu notices", holding.size(),
            qPrintable(match.captured(2)), lines);

        result = run(stampBinary(), {"notices", "--json", "--config", m_dir->filePath("lib.INI"), dir});
        QCOMPARE(result.exitCode, 1);
        const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
        QCOMPARE(document["counts"]["withNotices"].toInteger(), qint64(holding.size()));
        QCOMPARE(document["counts"]["notices"].toInteger(), qint64(lines));
        // The JSON document lists the patches that hold a notice, not each patch looked at.
        QCOMPARE(document["patches"].toArray().size(), qsizetype(holding.size()));
    }

    // The user's own stamp, with any year, is no other author's notice; exit status 0 without any.
    void noticesLeaveOutTheOwnStamp()
    {
        writeBytes(m_dir->filePath("mine.pch"), testsupport::patchWithNotes({"a pad"}));
        writeBytes(m_dir->filePath("theirs.pch"), testsupport::patchWithNotes({"(C) 1998 Wizoo"}));
        const QStringList library{"--config", "lib.INI"};
        // Both patches receive the own stamp, so theirs.pch holds two notices and only the foreign
        // one may be reported below.
        QCOMPARE(run(stampBinary(),
                     QStringList{"stamp", "--no-journal", "--date", "2019-01-01"} + library
                         + QStringList{"mine.pch", "theirs.pch"},
                     {}, m_dir->path())
                     .exitCode,
            0);
        auto result = run(stampBinary(), QStringList{"notices"} + library + QStringList{"mine.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, std::string());
        // The noun follows the total and the verb the number that hold a notice: "0 of 1 patch
        // hold", but "1 of 2 patches holds".
        QCOMPARE(result.err, "0 of 1 patch hold another author's notice\n"s);
        result = run(
            stampBinary(), QStringList{"notices"} + library + QStringList{"mine.pch", "theirs.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, "theirs.pch: (C) 1998 Wizoo\n"s);
        QCOMPARE(result.err, "1 of 2 patches holds another author's notice\n"s);
        // Without a message, the own stamp is a notice like any other.
        writeBytes(m_dir->filePath("none.INI"), crlf({"[Settings]", "NotesCount=0"}));
        result = run(stampBinary(), {"notices", "--config", "none.INI", "mine.pch"}, {}, m_dir->path());
        // The stamp's second line, "All rights reserved", does not appear, since it is no notice
        // by itself. The sign comes out as UTF-8, C2 A9.
        QCOMPARE(result.out, "mine.pch: \xC2\xA9 2019 Jane\n"s);
    }

    // ---- replace

    // In every real patch, both forms, as it comes and with LF line ends: only the notes lines change,
    // each occurrence replaced; undo then gives every patch back byte for byte.
    void replaceThenUndoOnRealPatches()
    {
        const QStringList patches = testsupport::copyRealPatches(m_dir->path());
        if (patches.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        // The state before any command: the bytes to compare after the dry run and after undo, and
        // the notes from which the expected result is worked out.
        std::map<QString, std::string> before;
        std::map<QString, std::vector<std::string>> notesBefore;
        for (const QString &patch : patches) {
            before[patch] = readBytes(m_dir->filePath(patch));
            notesBefore[patch] = shownNotes(m_dir->filePath(patch));
        }
        const QStringList args{"replace", "--from", "Ettlich", "--to", "E. \u00A9", "bank"};
        auto result = stampCommand(args + QStringList{"--dry-run"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        for (const QString &patch : patches)
            QCOMPARE(readBytes(m_dir->filePath(patch)), before[patch]);

        result = stampCommand(args, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, std::string());
        std::size_t changed = 0;
        std::size_t occurrences = 0;
        std::size_t keysChanged = 0;
        for (const QString &patch : patches) {
            std::vector<std::string> expected = notesBefore[patch];
            std::size_t found = 0;
            for (auto &line : expected) {
                // The 7 bytes of "Ettlich" become the 4 bytes of "E. ©" in Windows-1252, and the
                // search goes on after them. "Ettlich Ettlich" is found at 0 and, after the first
                // replacement, at 5: two occurrences. Another pair of texts needs both lengths
                // changed.
                for (std::size_t at = 0; (at = line.find("Ettlich", at)) != std::string::npos; ++found, at += 4)
                    line.replace(at, 7, "E. \xA9");
            }
            const std::string after = readBytes(m_dir->filePath(patch));
            // Checked in both directions: a patch with the text must change, and one without it
            // must keep its exact bytes.
            QCOMPARE(after != before[patch], found > 0);
            changed += found > 0;
            occurrences += found;
            // A save stores an empty line of a notes block as ".".
            const bool block =
                korvel::TPatchFile(m_dir->filePath(patch).toStdString()).ReadForm() == korvel::NotesForm::Block;
            // A patch without the text is not saved and keeps its empty lines, and so does the key
            // form; hence the three conditions.
            for (auto &line : expected)
                line = line.empty() && found > 0 && block ? "." : line;
            keysChanged += found > 0 && !block;
            QCOMPARE(shownNotes(m_dir->filePath(patch)), expected);
            const auto form = korvel::TPatchFile(m_dir->filePath(patch).toStdString()).ReadForm();
            QVERIFY2(outsideNotes(after, form) == outsideNotes(before[patch], form), qPrintable(patch));
        }
        QVERIFY(changed > 0);
        // Makes sure that the fixtures exercise the key form at all; with matches in block notes
        // alone, the checks above would pass without testing it.
        QVERIFY(keysChanged > 0);
        QCOMPARE(result.out,
            "Replaced " + std::to_string(occurrences) + " occurrences in " + std::to_string(changed) + " patches, "
                + std::to_string(patches.size() - changed) + " without the text\n");
        qInfo("replaced %zu occurrences in %zu of %lld patches", occurrences, changed, qlonglong(patches.size()));

        // Undo is given no patches and goes by what the replace run recorded, so that run must not
        // have --no-journal.
        result = stampCommand({"undo"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        for (const QString &patch : patches)
            QCOMPARE(readBytes(m_dir->filePath(patch)), before[patch]);
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath("bank")), QStringList());
    }

    // What replace refuses: texts with a line end or a Ctrl-Z, an empty --from, a missing --to
    // (usage errors, nothing read); a line that would read as the closing marker (that patch fails,
    // unchanged, and the others go on).
    void replaceRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("line feed in --to")
            << QStringList{"--from", "a", "--to", "b\nc"} << 2 << "the text must be one line without a Ctrl-Z";
        QTest::newRow("CR in --from") << QStringList{"--from", "a\r", "--to", "b"} << 2
                                      << "the text must be one line without a Ctrl-Z";
        QTest::newRow("Ctrl-Z in --to") << QStringList{"--from", "a", "--to", "\x1a"} << 2
                                        << "the text must be one line without a Ctrl-Z";
        QTest::newRow("empty --from") << QStringList{"--from", "", "--to", "b"} << 2
                                      << "--from needs a text to look for";
        QTest::newRow("no --to") << QStringList{"--from", "a"} << 2 << "replace needs --from TEXT and --to TEXT";
        // The euro sign has a Windows-1252 byte, 80, but U+4E2D has none, so the text as a whole
        // is refused. The status is 1 here, not the 2 of the usage errors above.
        QTest::newRow("not Windows-1252") << QStringList{"--from", "mail", "--to", "\u20AC\u4E2D"} << 1 << "--to:";
        // In p.pch "[end]" would become "[/Notes]" and close the block early, so that patch is
        // refused. In q.pch the line "end" becomes "/Notes", which without brackets is an ordinary
        // line and may be saved.
        QTest::newRow("closing marker") << QStringList{"--from", "end", "--to", "/Notes"} << 1
                                        << "would make a notes line read as the closing marker";
    }

    void replaceRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, error);
        writeBytes(m_dir->filePath("p.pch"), testsupport::patchWithNotes({"mail a", "[end]"}));
        writeBytes(m_dir->filePath("q.pch"), testsupport::patchWithNotes({"mail a", "end"}));
        const std::string p = readBytes(m_dir->filePath("p.pch"));
        const std::string q = readBytes(m_dir->filePath("q.pch"));
        const auto result =
            stampCommand(QStringList{"replace"} + args + QStringList{"p.pch", "q.pch"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, status);
        QVERIFY2(QString::fromStdString(result.err).contains(error), result.err.c_str());
        // p.pch must keep its bytes in each row, whether the whole command is refused or this
        // patch alone.
        QCOMPARE(readBytes(m_dir->filePath("p.pch")), p);
        QCOMPARE(QString::fromStdString(readBytes(m_dir->filePath("q.pch"))).contains("[/Notes]"), true);
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList());
    }

    // The dry run lists, the JSON document counts, and a patch without the text stays untouched (its
    // bytes and its time).
    void replaceReports()
    {
        // Two occurrences in one line, so that counting occurrences and counting lines give
        // different numbers.
        writeBytes(m_dir->filePath("a.pch"), testsupport::patchWithNotes({"me@old.org, me@old.org"}));
        writeBytes(m_dir->filePath("b.pch"), testsupport::patchWithNotes({"nothing here", "me@old.org"}));
        // Here the text stands after the notes block, where replace must not find it.
        writeBytes(m_dir->filePath("c.pch"), testsupport::patchWithNotes({"nothing"}) + "me@old.org\r\n");
        const std::string c = readBytes(m_dir->filePath("c.pch"));
        const QStringList args{"replace", "--from", "me@old.org", "--to", "me@new.org", "a.pch", "b.pch", "c.pch"};
        auto result = stampCommand(args + QStringList{"--dry-run"}, {}, m_dir->path());
        QCOMPARE(result.out,
            "Patches:\n  a.pch (2 occurrences)\n  b.pch (1 occurrence)\n"
            "Would replace 3 occurrences in 2 patches, 1 without the text\n"s);
        // The dry run changed nothing, so the real run finds the same 3 occurrences in 2 patches.
        result = stampCommand(args + QStringList{"--json", "--no-journal"}, {}, m_dir->path());
        QCOMPARE(result.exitCode, 0);
        const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
        QCOMPARE(document["command"].toString(), QStringLiteral("replace"));
        // The object is compared whole, so a count added to the document must be added here too.
        // The outer parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(document["counts"].toObject(),
            (QJsonObject{{"patches", 3}, {"replaced", 2}, {"occurrences", 3}, {"without", 1}, {"failed", 0},
                {"notPatch", 0}, {"notReached", 0}}));
        QCOMPARE(document["patches"].toArray()[0].toObject()["occurrences"].toInt(), 2);
        QCOMPARE(shownNotes(m_dir->filePath("a.pch")), (std::vector<std::string>{"me@new.org, me@new.org"}));
        QCOMPARE(readBytes(m_dir->filePath("c.pch")), c);
        QVERIFY(!QFileInfo::exists(m_dir->filePath("korvel-journal")));
    }

private:
    // A patch's bytes without its notes: a block from "[Notes]" to "[/Notes]", markers included (in
    // any case; a save writes them as "[Notes]" and "[/Notes]"), or keys from "[Notes]" to the next
    // section header. A text's end without Ctrl-Z is taken for granted.
    static std::string outsideNotes(std::string bytes, korvel::NotesForm form)
    {
        // Folding case keeps the length, so a position found in `lower` is valid in `bytes`, whose
        // own case is what is returned.
        std::string lower = bytes;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return korvel::foldAsciiCase(c); });
        const std::size_t start = lower.find("[notes]");
        if (start == std::string::npos)
            return bytes;
        if (form == korvel::NotesForm::Keys) {
            // The search starts on the header's own "[", so it finds the next header and not this
            // one. In "[Notes]\nL0=a\n[X]" it stops at 12, and erasing 13 bytes leaves "[X]".
            const std::size_t next = lower.find("\n[", start);
            return bytes.erase(start, next == std::string::npos ? std::string::npos : next + 1 - start);
        }
        const std::size_t end = lower.find("[/notes]");
        if (end == std::string::npos) // the block runs to the text's end, where a save closes it
            return bytes.erase(start);
        // The line end after the closing marker goes with the block, whether it is CR LF or LF. A
        // marker on the last line without a line feed takes the rest of the text with it.
        const std::size_t lineEnd = lower.find('\n', end);
        return bytes.erase(start, lineEnd == std::string::npos ? std::string::npos : lineEnd + 1 - start);
    }

    // Held by pointer because a QTemporaryDir cannot be copied or reset, and init needs a new one
    // for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestArchiveTools)
#include "TestArchiveTools.moc"
