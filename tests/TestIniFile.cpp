// The configuration file: reading by the rules of the Windows profile functions, writing so that
// every untouched line survives and every value reads back as written, and passes that change the
// file completely or not at all.

#include "TestSupport.h"

#include "core/config/IniFile.h"
#include "core/io/InOutError.h"
#include "core/io/UserNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using korvel::KorvelError;
using korvel::TIniFile;
using Encoding = korvel::TIniFile::Encoding;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;
using namespace std::string_literals;

namespace {

// The fallback most reads here pass. It tells a value that was not found from one that is stored
// empty, which reads as "". No row may store this text as a value, since readString() takes an
// expected kDefault to mean that the key is absent.
const std::string kDefault = "<default>";

// One write or erasure of a pass.
struct Change {
    // Selects the TIniFile call that applyChanges() makes. The helpers below fill the struct by
    // position, in the order kind, section, key, value, number, so moving a member means changing
    // all of them.
    enum Kind { String, Integer, Erase, Path } kind;
    std::string section;
    std::string key;
    std::string value;
    // Read for Integer changes alone. The other helpers leave it out of their braces and so get
    // the 0.
    int number = 0;
};
using Changes = std::vector<Change>;

// Builds a change without touching a file, so that a data row can hold a whole pass as a value and
// the test function can replay it. The name is shared with the POSIX write() from <unistd.h>; the
// string arguments select this overload.
Change write(std::string section, std::string key, std::string value)
{
    return {Change::String, std::move(section), std::move(key), std::move(value)};
}

// The empty braces in the value's place are needed for the number to land in the fifth member. The
// decimal text is left to WriteInteger(), so the rows also test that conversion.
Change writeInteger(std::string section, std::string key, int number)
{
    return {Change::Integer, std::move(section), std::move(key), {}, number};
}

// Kept apart from write() because a path goes through WriteFileName().
// windows1252TextThatLooksLikeUtf8() also looks at this kind to choose ReadFileName() over
// ReadString() when it checks the result.
Change writeFileName(std::string section, std::string key, std::string value)
{
    return {Change::Path, std::move(section), std::move(key), std::move(value)};
}

// Takes no key, since an erasure covers the whole section. One such change removes every section
// of that name, whatever its case, as the rows of writing_data() show.
Change erase(std::string section)
{
    return {Change::Erase, std::move(section), {}, {}};
}

// Replays the changes strictly in order, which matters: an erasure followed by a write brings the
// section back at the end of the file, while the reverse order would lose the write. It does not
// commit; the caller has to call UpdateFile(). An error from a change passes to the caller and
// leaves the later changes undone.
void applyChanges(TIniFile &ini, const Changes &changes)
{
    for (const auto &change : changes) {
        switch (change.kind) {
        case Change::String: ini.WriteString(change.section, change.key, change.value); break;
        case Change::Integer: ini.WriteInteger(change.section, change.key, change.number); break;
        case Change::Erase: ini.EraseSection(change.section); break;
        case Change::Path: ini.WriteFileName(change.section, change.key, change.value); break;
        }
    }
}

// Bytes as Qt Test prints them on a mismatch: escaped, so that CR LF and 0x80 to 0xFF show.
QByteArray shown(const std::string &bytes)
{
    // The explicit size keeps NUL bytes. Built from a plain C string, the value "a\0b" of the
    // UTF-16 row in encodingDecided_data() would be cut to "a", and a mismatch after the NUL would
    // go unseen.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The message of the KorvelError that `action` raises, or a note that it raised none.
QString errorOf(const std::function<void()> &action)
{
    // Catches KorvelError alone. An exception of another type passes through, so it cannot be
    // mistaken for the refusal that a test expects.
    try {
        action();
    } catch (const KorvelError &error) {
        return QString::fromStdString(error.what());
    }
    // Compared like any message: a call that should have raised an error fails the comparison with
    // this text in the output, and pathsKeepTheFileSystemsBytes() expects exactly this text for a
    // write that must succeed.
    return QStringLiteral("<no error>");
}

// What a pass may change about a file: its bytes, mode bits and modification time.
struct FileState {
    // Stays false when the path is missing or is no regular file. Two such states are equal, which
    // unwritable() relies on for its rows with a folder in the file's place and with a missing
    // folder.
    bool exists = false;
    std::string bytes;
    mode_t mode = 0;
    // The braces set both parts to zero. Without them, two states of a missing file would compare
    // indeterminate values and could differ by chance.
    struct timespec mtime { };

    bool operator==(const FileState &other) const
    {
        // The nanoseconds count as well as the seconds, so a rewrite within the same second still
        // shows. The mode is compared because a file replaced by a new one could have the same
        // bytes and other rights.
        return exists == other.exists && bytes == other.bytes && mode == other.mode
            && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

FileState stateOf(const QString &path)
{
    FileState state;
    // stat() follows symbolic links, so the state is that of the file a link leads to. A folder
    // fails the S_ISREG check and gives the default state, and readBytes() is not called for it.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return state;
    state.exists = true;
    state.bytes = readBytes(path);
    // The mask drops the file type and keeps the permission, set-ID and sticky bits. A regular
    // file's 0100640 becomes 0640, the form that keepsPermissionBits() compares with.
    state.mode = st.st_mode & 07777;
    state.mtime = st.st_mtim;
    return state;
}

// Puts the modification time well into the past, so that any rewrite would show.
void ageFile(const QString &path)
{
    // The first entry is the access time, the second the modification time. FileState looks at the
    // second alone.
    const struct timespec times[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
    // A failing QVERIFY returns from this helper and not from the test that called it. The test is
    // then marked as failed but runs on.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

bool runningAsRoot()
{
    // The effective user is the one whose rights the system checks. Tests that need a refusal by
    // permission bits skip for root, who is not held back by them; tests that give files or links
    // to another user skip for everyone else.
    return ::geteuid() == 0;
}

} // namespace

// Qt Test stores column values as Qt meta types, and these declarations make the two types known
// to it. They specialize a Qt template, so they have to stand at global scope, outside the unnamed
// namespace, and before the first addColumn() or QFETCH that names the types.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Changes)

class TestIniFile final : public QObject {
    Q_OBJECT

public:
    // Runs as the test object is built, before any data function adds a column of this type.
    TestIniFile() { qRegisterMetaType<Changes>(); }

private:
    // One folder per data row: init() makes it and cleanup() removes it with all it holds. It is
    // null outside a test, so path() and leftovers() may be called only between the two.
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_lockedFolders; // given their rights back in cleanup(), so that they can be removed

    // Gives the name alone and creates nothing. A test that wants an existing file has to write
    // one first; the others start without it.
    QString path() const { return m_dir->filePath(QStringLiteral("korvel.INI")); }
    std::string iniPath() const { return path().toStdString(); }

    // Everything in the folder but the configuration file: a pass must leave no temporary file.
    QStringList leftovers(const QString &folder) const
    {
        // The default filter would miss what a failed commit might leave. Hidden brings in names
        // that begin with a dot, and System brings in special files and links whose target is
        // gone.
        QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Nothing happens when the name is not there, so the list also serves tests where no file
        // was made. Subfolders stay in it, which is why writesThroughLink() expects its folder
        // "real".
        names.removeAll(QStringLiteral("korvel.INI"));
        return names;
    }
    QStringList leftovers() const { return leftovers(m_dir->path()); }

    std::string readOne(const std::string &file, const std::string &section, const std::string &key)
    {
        writeBytes(path(), file);
        return TIniFile(iniPath()).ReadString(section, key, kDefault);
    }

private slots:
    void init()
    {
        // Qt Test calls init() before every data row, so no row sees the files of the row before.
        // If the check of the folder fails, Qt Test does not run the test function for that row.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // Runs after failed and skipped tests too. Removing a file needs write permission on its
        // folder, so a folder left at 0555 would keep its content and the temporary folder could
        // not be removed. The rights therefore have to come back before m_dir is reset.
        for (const auto &folder : std::as_const(m_lockedFolders))
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        // Without this, the next row would try to change the rights of folders that are gone.
        m_lockedFolders.clear();
        m_dir.reset();
    }

    // ---- Reading

    void readString_data()
    {
        // Each row gives a whole file, the names to ask for and the value to get. An expected
        // kDefault means that the key must not be found.
        QTest::addColumn<std::string>("file");
        QTest::addColumn<std::string>("section");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("expected");

        const std::string s = "S", key = "Key";
        // Puts one line under a "[S]" header. The result ends with CR LF, which the row with
        // duplicate keys relies on when it appends "KEY=2\r\n" as a further line.
        auto one = [](const std::string &line) { return crlf({"[S]", line}); };

        // The s suffix on the literals is needed. Qt Test turns a plain string literal into a
        // QString, which would not match a column of std::string.
        QTest::newRow("plain value") << one("Key=My patches") << s << key << "My patches"s;
        QTest::newRow("blanks around name, = and value dropped, inside kept")
            << one(" \t Key \t= \t a  \t b \t ") << s << key << "a  \t b"s;
        QTest::newRow("names asked for are trimmed") << one("Key=v") << " \tS "s
                                                     << "\t Key "s
                                                     << "v"s;
        QTest::newRow("section name in other case") << crlf({"[SeTTINGS]", "Key=v"}) << "settings"s << key << "v"s;
        QTest::newRow("key name in other case") << one("KEY=v") << s << "kEy"s
                                                << "v"s;
        // In Windows-1252 the bytes 0xC4 and 0xE4 are the capital and small form of one letter, as
        // are 0xC9 and 0xE9. The rows that follow require them to count as different: names ignore
        // case for ASCII letters, and higher bytes must match exactly.
        const std::string accented = crlf({"[\xC4nderung]", "\xC9t\xE9=v"});
        QTest::newRow("names with bytes 0x80-0xFF as they are") << accented << "\xC4nderung"s
                                                                << "\xC9t\xE9"s
                                                                << "v"s;
        QTest::newRow("section name differing in byte 0xC4/0xE4") << accented << "\xE4nderung"s
                                                                  << "\xC9t\xE9"s << kDefault;
        QTest::newRow("key name differing in byte 0xC9/0xE9") << accented << "\xC4nderung"s
                                                              << "\xE9t\xE9"s << kDefault;
        // 0xA0 is the no-break space of Windows-1252. Trimming by a locale's isspace() could take
        // it for a blank and change the value, so the row holds the reader to leaving it alone.
        QTest::newRow("bytes 0xA0 and 0xFF never trimmed") << one("Key=\xA0 x \xFF") << s << key << "\xA0 x \xFF"s;
        QTest::newRow("blanks inside the brackets") << crlf({"[ \tS \t]", "Key=v"}) << s << key << "v"s;
        QTest::newRow("header after blanks, text after ] ignored")
            << crlf({"  [S] ; was [Old]", "Key=v"}) << s << key << "v"s;
        // The header test has to come before the search for "=". Read as a key line, "[S]x=1"
        // would put a key named "[S]x" into T, and "Key=v" would be found in T and not in S.
        QTest::newRow("a header even when it holds =") << crlf({"[T]", "[S]x=1", "Key=v"}) << s << key << "v"s;
        // The broken line is skipped and A stays the current section, so "Other=c" is found there.
        // "Key=b" falls into A as well, where it is a later duplicate of "Key=a".
        QTest::newRow("\"[\" without \"]\" is no header: its keys stay in the section before")
            << crlf({"[A]", "Key=a", "[S", "Key=b", "Other=c"}) << "A"s
            << "Other"s
            << "c"s;
        QTest::newRow("\"[\" without \"]\" opens no section")
            << crlf({"[A]", "Key=a", "[S", "Key=b"}) << s << key << kDefault;
        QTest::newRow("line without = is no key") << crlf({"[S]", "Key", "Key value"}) << s << key << kDefault;
        // The row asks for the name ";Key" because that is the key a reader without comments would
        // find here. Asking for "Key" would give the default in either case and prove nothing.
        QTest::newRow("comment line") << one(";Key=v") << s << ";Key"s << kDefault;
        QTest::newRow("comment line after blanks") << one(" \t;Key=v") << s << ";Key"s << kDefault;
        QTest::newRow("# begins a key name, not a comment") << one("#Key=v") << s << "#Key"s
                                                            << "v"s;
        QTest::newRow("; and # inside a value") << one("Key=a ; b # c") << s << key << "a ; b # c"s;
        QTest::newRow("= inside a value") << one("Key==a=b") << s << key << "=a=b"s;

        QTest::newRow("double quotes removed") << one("Key=\"a b\"") << s << key << "a b"s;
        QTest::newRow("single quotes removed") << one("Key='a b'") << s << key << "a b"s;
        QTest::newRow("blanks inside quotes kept") << one("Key=\" a\tb \"") << s << key << " a\tb "s;
        QTest::newRow("blanks outside quotes dropped") << one("Key =  \"a\"  ") << s << key << "a"s;
        // Only the outer pair goes: the value ""a"" reads as "a" with its inner quotes. The writer
        // depends on this, since it protects a quoted value by putting a second pair around it.
        QTest::newRow("one pair of quotes removed") << one("Key=\"\"a\"\"") << s << key << "\"a\""s;
        QTest::newRow("unmatched quote at the start") << one("Key=\"a") << s << key << "\"a"s;
        QTest::newRow("unmatched quote at the end") << one("Key=a'") << s << key << "a'"s;
        QTest::newRow("mixed quotes") << one("Key=\"a'") << s << key << "\"a'"s;
        QTest::newRow("quotes inside") << one("Key=a \"b\" c") << s << key << "a \"b\" c"s;
        QTest::newRow("empty double quotes") << one("Key=\"\"") << s << key << ""s;
        QTest::newRow("empty single quotes") << one("Key=''") << s << key << ""s;
        // The single quote is the first and the last character at once. Comparing the two ends
        // without also asking for a length of at least two would take it for a pair and give an
        // empty value.
        QTest::newRow("a lone quote") << one("Key=\"") << s << key << "\""s;

        QTest::newRow("empty value") << one("Key=") << s << key << ""s;
        QTest::newRow("blank value") << one("Key = \t ") << s << key << ""s;
        QTest::newRow("missing section") << one("Key=v") << "T"s << key << kDefault;
        QTest::newRow("missing key") << one("Key=v") << s << "Other"s << kDefault;
        QTest::newRow("empty file") << ""s << s << key << kDefault;
        QTest::newRow("key before the first header") << crlf({"Key=v", "[S]"}) << s << key << kDefault;

        // "[s]" is the same name as "[S]" and therefore a later duplicate. A reads as 1 from the
        // first section, and C, which exists only in the duplicate, is not found.
        const std::string duplicates = crlf({"[S]", "A=1", "[T]", "B=2", "[s]", "A=3", "C=4"});
        QTest::newRow("first of duplicate sections counts") << duplicates << s << "A"s
                                                            << "1"s;
        QTest::newRow("key only in a later duplicate section") << duplicates << s << "C"s << kDefault;
        QTest::newRow("first of duplicate keys wins") << one("Key=1") + "KEY=2\r\n" << s << key << "1"s;

        QTest::newRow("LF line ends") << "[S]\nA=1\nKey=v\nB=2\n"s << s << key << "v"s;
        // A CR ends a line by itself, and in CR LF the two characters make one line end. The row
        // after this one mixes all three forms in one file.
        QTest::newRow("bare CR line ends") << "[S]\rKey=v\rB=2"s << s << key << "v"s;
        QTest::newRow("mixed line ends") << "[T]\r\n[S]\nA=1\rKey=v\r\n"s << s << key << "v"s;
        QTest::newRow("last line without line end") << "[S]\r\nKey=v"s << s << key << "v"s;

        const std::string x2047(2047, 'x');
        // Two different letters show where the cut falls: the result has to be the 2000 y followed
        // by the first 47 z. A cut from the front would give other text of the same length.
        const std::string x3000 = std::string(2000, 'y') + std::string(1000, 'z');
        QTest::newRow("2047 characters") << one("Key=" + x2047) << s << key << x2047;
        QTest::newRow("2048 characters cut to 2047") << one("Key=" + x2047 + "!") << s << key << x2047;
        QTest::newRow("3000 characters cut to 2047") << one("Key=" + x3000) << s << key << x3000.substr(0, 2047);
        // The quotes have to go before the length is cut. Cut first, the text would begin with a
        // quote and lack its partner, so the quote would stay and count as one of the 2047
        // characters.
        QTest::newRow("3000 quoted characters cut to 2047")
            << one("Key=\"" + x3000 + "\"") << s << key << x3000.substr(0, 2047);
    }

    void readString()
    {
        QFETCH(std::string, file);
        QFETCH(std::string, section);
        QFETCH(std::string, key);
        QFETCH(std::string, expected);
        writeBytes(path(), file);
        const TIniFile ini(iniPath());
        QCOMPARE(shown(ini.ReadString(section, key, kDefault)), shown(expected));
        // Ties the two calls together: ValueExists() must be true exactly where ReadString() does
        // not fall back. An empty value such as "Key=" therefore exists.
        QCOMPARE(ini.ValueExists(section, key), expected != kDefault);
    }

    void sectionExists()
    {
        // The commented header and the one without "]" must not count as sections. " Empty " shows
        // that the blanks inside the brackets are dropped on the file's side, as the blanks in the
        // name asked for are on the caller's side.
        writeBytes(path(), crlf({"; [Commented]", "[Settings]", "Left=1", "[ Empty ] ; no keys", "[Broken"}));
        const TIniFile ini(iniPath());
        QVERIFY(ini.SectionExists("SETTINGS"));
        QVERIFY(ini.SectionExists(" empty\t"));
        QVERIFY(!ini.SectionExists("Commented"));
        QVERIFY(!ini.SectionExists("Broken"));
        QVERIFY(!ini.SectionExists("Missing"));
        // Left belongs to the section before. A header has to end that section even when it brings
        // no keys of its own.
        QVERIFY(!ini.ValueExists("Empty", "Left"));
    }

    // The listings name what reads find: each name once, trimmed, in the file's spelling and order;
    // comments, lines without "=", later duplicates and erased sections are left out.
    void sectionAndKeyNames()
    {
        using Names = std::vector<std::string>;
        // The traps are "Top=1" before the first header, a duplicate key "LEFT", a duplicate
        // section "[settings]" with the key "Later", and "[Broken". "Top" followed by 0xE4 is a
        // valid key. Left and that key remain for Settings, and the duplicate section adds neither
        // a name nor a key.
        writeBytes(path(),
            crlf({"Top=1", "; [Commented]", "[Settings]", " Left = 1", "; C=1", "Plain line", "LEFT=2", "Top\xE4=3",
                "[ Empty ] ; no keys", "[settings]", "Later=1", "[Broken", "[Gone]", "G=1"}));
        TIniFile ini(iniPath());
        QCOMPARE(ini.SectionNames(), (Names{"Settings", "Empty", "Gone"}));
        QCOMPARE(ini.KeyNames(" SETTINGS "), (Names{"Left", "Top\xE4"}));
        QCOMPARE(ini.KeyNames("Empty"), Names{});
        QCOMPARE(ini.KeyNames("Missing"), Names{});
        // Nothing is committed here, so the listings after these three calls show the pass's own
        // state: Gone disappears, New follows the last key of Settings, and Added comes last.
        ini.EraseSection("Gone");
        ini.WriteString("Settings", "New", "v");
        ini.WriteString("Added", "K", "v");
        QCOMPARE(ini.SectionNames(), (Names{"Settings", "Empty", "Added"}));
        QCOMPARE(ini.KeyNames("settings"), (Names{"Left", "Top\xE4", "New"}));
        QCOMPARE(ini.KeyNames("Gone"), Names{});
    }

    void missingFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("file missing") << QStringLiteral("korvel.INI");
        QTest::newRow("folder missing") << QStringLiteral("no folder/korvel.INI");
    }

    // Reads give the defaults; a pass that only reads creates nothing.
    void missingFile()
    {
        QFETCH(QString, name);
        // The second row's name contains a folder that does not exist. Loading must not create
        // that folder either.
        const QString file = m_dir->filePath(name);
        {
            TIniFile ini(file.toStdString());
            QCOMPARE(ini.FileName(), file.toStdString());
            QCOMPARE(ini.ReadString("Settings", "Title", kDefault), kDefault);
            QCOMPARE(ini.ReadInteger("Settings", "Left", -7), -7);
            QVERIFY(!ini.SectionExists("Settings"));
            // Commits a pass without changes. The block ends right after it, so the checks below
            // run once the object is destroyed and would also catch a file made by its destructor.
            ini.UpdateFile();
        }
        QVERIFY(!QFileInfo::exists(file));
        // Would list "no folder" if the pass had created it, as well as any temporary file.
        QCOMPARE(leftovers(), QStringList());
    }

    void readInteger_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<int>("expected");
        // Has to equal the literal that readInteger() passes as its default. Rows that expect it
        // say that the text is no number or does not fit an int.
        const int d = 4711; // the default

        QTest::newRow("decimal") << "Key=640"s << 640;
        QTest::newRow("zero") << "Key=0"s << 0;
        QTest::newRow("plus sign") << "Key=+12"s << 12;
        QTest::newRow("minus sign") << "Key=-12"s << -12;
        // The text has more digits than any int needs, yet the value is small. Overflow has to be
        // judged by the value and not by the number of digits.
        QTest::newRow("leading zeros") << "Key=00000000000000000000042"s << 42;
        QTest::newRow("blanks around, dropped by the reader") << "Key = \t 12 \t"s << 12;
        QTest::newRow("quoted number") << "Key=\"12\""s << 12;
        // 0x280 is 2 * 256 + 8 * 16 = 640. The "$" prefix in a row below means the same.
        QTest::newRow("0x") << "Key=0x280"s << 640;
        QTest::newRow("0X") << "Key=0X280"s << 640;
        QTest::newRow("$") << "Key=$280"s << 640;
        QTest::newRow("hex digits in both cases") << "Key=0xaBcD"s << 0xABCD;
        QTest::newRow("-0x10") << "Key=-0x10"s << -16;
        QTest::newRow("+$10") << "Key=+$10"s << 16;
        QTest::newRow("-$10") << "Key=-$10"s << -16;
        QTest::newRow("largest") << "Key=2147483647"s << INT_MAX;
        QTest::newRow("one above the largest") << "Key=2147483648"s << d;
        // The digits alone give 2147483648, one more than INT_MAX. The number cannot be built as a
        // positive int and negated afterwards; the sign has to be part of the range check.
        QTest::newRow("smallest") << "Key=-2147483648"s << INT_MIN;
        QTest::newRow("one below the smallest") << "Key=-2147483649"s << d;
        QTest::newRow("largest in hex") << "Key=0x7FFFFFFF"s << INT_MAX;
        // 0x80000000 is 2147483648, which does not fit, so the default comes back and not the
        // negative number with the same bits. With a minus sign, as in the next row, the same
        // digits are INT_MIN exactly.
        QTest::newRow("0x80000000") << "Key=0x80000000"s << d;
        QTest::newRow("-0x80000000") << "Key=-0x80000000"s << INT_MIN;
        QTest::newRow("0xFFFFFFFF") << "Key=0xFFFFFFFF"s << d;
        // Too large even for 64 bits, whose unsigned maximum is about 1.8 * 10^19. A check made
        // only after all digits were added up could see a wrapped value.
        QTest::newRow("twenty digits") << "Key=99999999999999999999"s << d;
        QTest::newRow("empty") << "Key="s << d;
        QTest::newRow("letters") << "Key=abc"s << d;
        QTest::newRow("trailing junk") << "Key=12abc"s << d;
        QTest::newRow("blank inside") << "Key=1 2"s << d;
        // The line reader drops blanks outside quotes, so "Key = \t 12 \t" gives 12. Here the
        // quotes keep the blank, the number text is " 12", and the conversion itself does not skip
        // it.
        QTest::newRow("blanks kept by quotes") << "Key=\" 12\""s << d;
        QTest::newRow("decimal point") << "Key=1.5"s << d;
        QTest::newRow("sign only") << "Key=-"s << d;
        QTest::newRow("0x only") << "Key=0x"s << d;
        QTest::newRow("$ only") << "Key=$"s << d;
        QTest::newRow("no hex digit") << "Key=0xG"s << d;
        QTest::newRow("hex without prefix") << "Key=FF"s << d;
        QTest::newRow("two signs") << "Key=--1"s << d;
        QTest::newRow("sign after the prefix") << "Key=0x-1"s << d;
        QTest::newRow("missing key") << "Other=1"s << d;
    }

    void readInteger()
    {
        QFETCH(std::string, line);
        QFETCH(int, expected);
        writeBytes(path(), crlf({"[S]", line}));
        QCOMPARE(TIniFile(iniPath()).ReadInteger("S", "Key", 4711), expected);
    }

    // A file as a Windows program leaves it: CR LF, Windows-1252 bytes, names in any case.
    void windowsWrittenFile()
    {
        // The names are spelled in capitals, small letters or a mixture, and the reads below ask
        // for them in yet another case. The position of the lines matters: the expected file is
        // made from this list by index.
        const std::vector<std::string> lines{
            "[SETTINGS]",
            "PATCHROOT=C:\\Nord Modular\\Patches\\Caf\xE9",
            "title=Patches \xA9 2003 J\xF6rg",
            "ModularExe=C:\\Program Files\\Clavia\\Nord Modular.exe",
            "LEFT=-4",
            "Width=0x280",
            "notescount=1",
            "CURRENTNOTES=0",
            "",
            "[notes0]",
            "NAME=Copyright \x93J\xF6rg\x94",
            "COUNT=3",
            "l0=\xA9 2003 J\xF6rg M\xFCller, \x80 20",
            "L1=",
            "l2=  All rights reserved \x85",
        };
        writeBytes(path(), crlf(lines));
        {
            TIniFile ini(iniPath());
            QCOMPARE(shown(ini.ReadString("Settings", "PatchRoot", "")), shown("C:\\Nord Modular\\Patches\\Caf\xE9"));
            QCOMPARE(shown(ini.ReadString("Settings", "Title", "")), shown("Patches \xA9 2003 J\xF6rg"));
            QCOMPARE(ini.ReadInteger("Settings", "Left", 0), -4);
            QCOMPARE(ini.ReadInteger("Settings", "Width", 0), 640);
            // Height is not in the file, so the caller's default comes back; the other integers
            // have defaults that differ from the stored values.
            QCOMPARE(ini.ReadInteger("Settings", "Height", 480), 480);
            QCOMPARE(ini.ReadInteger("Settings", "NotesCount", -1), 1);
            QCOMPARE(shown(ini.ReadString("Notes0", "Name", "Noname0")), shown("Copyright \x93J\xF6rg\x94"));
            QCOMPARE(ini.ReadInteger("Notes0", "Count", -1), 3);
            QCOMPARE(shown(ini.ReadString("Notes0", "L0", "")), shown("\xA9 2003 J\xF6rg M\xFCller, \x80 20"));
            QCOMPARE(shown(ini.ReadString("Notes0", "L1", kDefault)), shown(""));
            // The two blanks after "=" are dropped on reading. The line itself is not written in
            // this pass, so they must still be in the file when its bytes are compared at the end.
            QCOMPARE(shown(ini.ReadString("Notes0", "L2", "")), shown("All rights reserved \x85"));

            // The window moved: only its line changes, in the file's spelling.
            ini.WriteInteger("Settings", "Left", 20);
            // Writes the value that is already stored. The line must stay as it is, with its key
            // spelled "title" and not "Title".
            ini.WriteString("Settings", "Title", "Patches \xA9 2003 J\xF6rg");
            ini.UpdateFile();
        }
        std::vector<std::string> expected = lines;
        // Index 4 is the "LEFT=-4" line. The key keeps the file's capitals although the write
        // named it "Left"; every other line is compared byte for byte.
        expected[4] = "LEFT=20";
        QCOMPARE(shown(readBytes(path())), shown(crlf(expected)));
    }

    // ---- Encodings

    // The same settings and library, saved by an editor in each encoding with either line end, read
    // the same; a write pass gives back the file's encoding and mark, the untouched lines unchanged.
    void encodings_data()
    {
        QTest::addColumn<std::string>("encoding");
        QTest::addColumn<std::string>("lineEnd");
        QTest::addColumn<int>("expected");
        for (const std::string &lineEnd : {"\r\n"s, "\n"s}) {
            const char *ends = lineEnd == "\n" ? "LF" : "CR LF";
            // The encoding's name serves both as part of the row name, as in "UTF-8, LF", and as
            // the argument that encodings() passes on to encodedText().
            auto row = [&](const char *encoding, Encoding expected) {
                QTest::addRow("%s, %s", encoding, ends) << std::string(encoding) << lineEnd << int(expected);
            };
            // Bytes below 0x80 are the same in Windows-1252 and UTF-8, so an ASCII file gives no
            // sign of either. It counts as Windows-1252, and its text reads the same in both.
            row("ASCII", Encoding::Windows1252);
            row("Windows-1252", Encoding::Windows1252);
            row("UTF-8", Encoding::Utf8);
            row("UTF-8 with mark", Encoding::Utf8WithMark);
            row("UTF-16LE", Encoding::Utf16LE);
            row("UTF-16BE", Encoding::Utf16BE);
        }
    }

    void encodings()
    {
        QFETCH(std::string, encoding);
        QFETCH(std::string, lineEnd);
        QFETCH(int, expected);
        const bool ascii = encoding == "ASCII";
        const bool unicode = encoding.starts_with("UTF");
        // ASCII is no encoding of its own for encodedText(). Such a row uses Windows-1252 with
        // lines that hold nothing but ASCII.
        const std::string fileEncoding = ascii ? "Windows-1252" : encoding;
        // A character that Windows-1252 cannot hold only where the file's encoding can.
        const std::string e = ascii ? "e" : "\xC3\xA9", c = ascii ? "(c)" : "\xC2\xA9";
        const std::string euro = ascii ? "EUR" : "\xE2\x82\xAC";
        // The lines are composed in UTF-8 and converted by encodedText(). The snowman, which
        // Windows-1252 does not have, appears in two places for the Unicode files: in a comment
        // that the pass leaves alone and in L1, which the pass replaces.
        std::vector<std::string> lines{unicode ? "; KoRvel \xE2\x98\x83 settings" : "; KoRvel settings", "[Settings]",
            "Title=Caf" + e + " " + c + " 2026", "Left=10", "NotesCount=1", "", "[Notes0]", "Name=Caf" + e, "Count=2",
            "L0=  " + euro + " 5  ", unicode ? "L1=\xE2\x98\x83 snow" : "L1=snow"};
        writeBytes(path(), testsupport::encodedText(lines, fileEncoding, lineEnd));

        // What ReadString() is expected to return: values come back as Windows-1252 bytes whatever
        // the file's encoding. The two UTF-8 bytes C3 A9 in the file become the single byte E9,
        // and the euro sign becomes 0x80.
        const std::string e1252 = ascii ? "e" : "\xE9", c1252 = ascii ? "(c)" : "\xA9";
        {
            TIniFile ini(iniPath());
            QCOMPARE(int(ini.FileEncoding()), expected);
            QCOMPARE(
                shown(ini.ReadString("settings", "TITLE", kDefault)), shown("Caf" + e1252 + " " + c1252 + " 2026"));
            QCOMPARE(ini.ReadInteger("Settings", "Left", 0), 10);
            QCOMPARE(ini.ReadInteger("Settings", "NotesCount", 0), 1);
            const std::string name = ini.ReadString("Notes0", "Name", kDefault);
            const std::string line0 = ini.ReadString("Notes0", "L0", kDefault);
            QCOMPARE(shown(name), shown("Caf" + e1252));
            QCOMPARE(shown(line0), shown(ascii ? "EUR 5" : "\x80 5"));
            // Has to come before L1 is read. Every character so far has a Windows-1252 byte and
            // the count is 0; reading L1 then turns the snowman into "?" and, for the Unicode
            // files, raises the count to 1.
            QCOMPARE(ini.ReplacedCharacters(), std::size_t(0));
            QCOMPARE(shown(ini.ReadString("Notes0", "L1", kDefault)), shown(unicode ? "? snow" : "snow"));
            QCOMPARE(ini.ReplacedCharacters(), std::size_t(unicode ? 1 : 0));

            // The window's settings and the library saved as they are, the library with a new line.
            ini.WriteInteger("Settings", "Left", 20);
            // Erased and rebuilt from the values read above, the way a library is saved. Notes0 is
            // the last section, so it comes back in the same place. L1 gets new text because its
            // old value had lost a character in reading.
            ini.EraseSection("Notes0");
            ini.WriteInteger("Settings", "NotesCount", 1);
            ini.WriteString("Notes0", "Name", name);
            ini.WriteInteger("Notes0", "Count", 2);
            ini.WriteString("Notes0", "L0", line0);
            ini.WriteString("Notes0", "L1", "new " + c1252);
            ini.UpdateFile();
        }
        // The first six lines run from the comment to the blank line before "[Notes0]". That blank
        // line does not belong to the erased section, so it stays and no second one is added.
        // Index 3 is "Left".
        std::vector<std::string> after(lines.begin(), lines.begin() + 6);
        after[3] = "Left=20";
        for (const std::string &line : {"[Notes0]"s, "Name=Caf" + e, "Count=2"s, "L0=" + euro + " 5", "L1=new " + c})
            after.push_back(line);
        // The expected text does not depend on lineEnd: files read with LF and with CR LF are
        // written the same way. The snowman in the comment has to be back unharmed, since the line
        // was not touched.
        QCOMPARE(shown(readBytes(path())), shown(testsupport::encodedText(after, fileEncoding)));
        QCOMPARE(int(TIniFile(iniPath()).FileEncoding()), expected);
    }

    void encodingDecided_data()
    {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<std::string>("expected");

        // Puts the mark FF FE in front and then writes each unit with its low byte first, so "S"
        // becomes 53 00. Working on units and not on characters lets the rows contain lone
        // surrogates.
        const auto utf16le = [](const std::u16string &text) {
            std::string bytes = "\xFF\xFE";
            for (const char16_t unit : text) {
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
            }
            return bytes;
        };
        QTest::newRow("empty file") << ""s << int(Encoding::Windows1252) << kDefault;
        QTest::newRow("UTF-8 mark alone") << "\xEF\xBB\xBF"s << int(Encoding::Utf8WithMark) << kDefault;
        QTest::newRow("UTF-16 mark alone") << "\xFE\xFF"s << int(Encoding::Utf16BE) << kDefault;
        // The mark settles the encoding, so bad bytes do not turn the file into Windows-1252. E9
        // is not followed by a continuation byte and neither is C3, which gives one "?" for each
        // of them.
        QTest::newRow("UTF-8 mark, then bytes that are no UTF-8: each reads as ?")
            << "\xEF\xBB\xBF[S]\r\nK=a\xE9z\xC3\r\n"s << int(Encoding::Utf8WithMark) << "a?z?"s;
        // One "?" for each maximal invalid subpart, as Unicode recommends and the profile functions do.
        QTest::newRow("UTF-8 mark, then a cut three-byte sequence: one ?")
            << "\xEF\xBB\xBF[S]\r\nK=a\xE2\x82z\r\n"s << int(Encoding::Utf8WithMark) << "a?z"s;
        QTest::newRow("UTF-8 mark, then a cut four-byte sequence: one ?")
            << "\xEF\xBB\xBF[S]\r\nK=a\xF0\x9D\x84z\r\n"s << int(Encoding::Utf8WithMark) << "a?z"s;
        // ED A0 80 would be the surrogate U+D800. After ED, UTF-8 allows only 80 to 9F, so the
        // sequence already breaks off at its second byte, and the two bytes that follow cannot
        // begin a character. That makes three "?".
        QTest::newRow("UTF-8 mark, then an encoded surrogate: one ? a byte")
            << "\xEF\xBB\xBF[S]\r\nK=a\xED\xA0\x80z\r\n"s << int(Encoding::Utf8WithMark) << "a???z"s;
        QTest::newRow("UTF-8 mark, then an overlong form: one ? a byte")
            << "\xEF\xBB\xBF[S]\r\nK=\xE0\x80\xAF\r\n"s << int(Encoding::Utf8WithMark) << "???"s;
        // E2 needs a continuation byte and C3 is none, so E2 alone becomes "?". Decoding has to
        // resume at C3 and not after it, so that C3 A9 is still read as one character, the byte
        // E9.
        QTest::newRow("UTF-8 mark, then a lead byte before a good sequence")
            << "\xEF\xBB\xBF[S]\r\nK=\xE2\xC3\xA9\r\n"s << int(Encoding::Utf8WithMark) << "?\xE9"s;
        // Without a mark the whole file has to be UTF-8 to count as such. The stray E9 decides for
        // Windows-1252, and then C3 A9 is not decoded either: all three bytes come back as they
        // are.
        QTest::newRow("UTF-8 with one stray byte is Windows-1252")
            << "[S]\r\nK=\xC3\xA9\xE9\r\n"s << int(Encoding::Windows1252) << "\xC3\xA9\xE9"s;
        QTest::newRow("an encoded surrogate is no UTF-8")
            << "[S]\r\nK=\xED\xA0\x80\r\n"s << int(Encoding::Windows1252) << "\xED\xA0\x80"s;
        QTest::newRow("an overlong form is no UTF-8")
            << "[S]\r\nK=\xC0\xAF\r\n"s << int(Encoding::Windows1252) << "\xC0\xAF"s;
        // The literal is split before "b" because b is a hex digit and would otherwise become part
        // of the escape \x9E. The UTF-16 rows below split theirs for the same reason.
        QTest::newRow("four-byte UTF-8 reads as one ?") << "[S]\r\nK=a\xF0\x9D\x84\x9E"
                                                           "b\r\n"s
                                                        << int(Encoding::Utf8) << "a?b"s;
        // Only at the very start do these three bytes mark an encoding. After a blank they are a
        // character in front of "[", so the first line is no header and "K=v" belongs to no
        // section. The file is still valid UTF-8.
        QTest::newRow("a mark after the first byte is text")
            << " \xEF\xBB\xBF[S]\r\nK=v\r\n"s << int(Encoding::Utf8) << kDefault;
        // The name between the brackets is "S" with a NUL on either side. NULs are not trimmed, so
        // the section S is not found.
        QTest::newRow("UTF-16 without a mark: its NUL bytes are ordinary bytes")
            << "[\0S\0]\0\r\0\n\0K\0=\0v\0"s << int(Encoding::Windows1252) << kDefault;
        QTest::newRow("UTF-16 pair outside the first plane reads as one ?") << utf16le(
            u"[S]\r\nK=a\xD834\xDD1E"
            u"b\r\n") << int(Encoding::Utf16LE) << "a?b"s;
        QTest::newRow("UTF-16 lone surrogate reads as ?") << utf16le(
            u"[S]\r\nK=a\xDC00"
            u"b\xD800\r\n") << int(Encoding::Utf16LE) << "a?b?"s;
        // The extra byte is half a unit. It must neither be dropped without a trace nor make the
        // reader run past the end of the data.
        QTest::newRow("UTF-16 odd last byte reads as ?")
            << utf16le(u"[S]\r\nK=ab") + "x" << int(Encoding::Utf16LE) << "ab?"s;
        QTest::newRow("UTF-16 names and values with NUL characters")
            << utf16le(u"[S]\r\nK=a"s + u'\0' + u"b\r\n") << int(Encoding::Utf16LE) << "a\0b"s;
    }

    void encodingDecided()
    {
        QFETCH(std::string, file);
        QFETCH(int, encoding);
        QFETCH(std::string, expected);
        writeBytes(path(), file);
        {
            TIniFile ini(iniPath());
            QCOMPARE(int(ini.FileEncoding()), encoding);
            QCOMPARE(shown(ini.ReadString("S", "K", kDefault)), shown(expected));
            // For most rows this adds a line to a file whose other lines may hold damaged text.
            // The pass must keep the encoding and leave that text as it was, which the second
            // object below checks from disk.
            ini.WriteString("S", "Other", "x");
            ini.UpdateFile();
        }
        const TIniFile ini(iniPath());
        QCOMPARE(int(ini.FileEncoding()), encoding);
        QCOMPARE(shown(ini.ReadString("S", "K", kDefault)), shown(expected));
        QCOMPARE(ini.ReadString("S", "Other", kDefault), "x"s);
        // What the file holds comes back byte for byte: "Other=x" is added after the key line.
        const bool utf16 = encoding == int(Encoding::Utf16LE);
        // Spells the added line in UTF-16 with the low byte first. The high byte first is not
        // needed: the one such row is a mark alone, it expects kDefault, and so it does not reach
        // the comparison.
        const std::string other = utf16 ? "O\0t\0h\0e\0r\0=\0x\0\r\0\n\0"s : "Other=x\r\n"s;
        // Two kinds of rows are left out. Where K was not found, the write adds a section header
        // as well, and where the file does not end with a line end, the write adds that too. In
        // both cases more than the one line is new.
        if (expected != kDefault && file.ends_with(utf16 ? "\r\0\n\0"s : "\r\n"s))
            QCOMPARE(shown(readBytes(path())), shown(file + other));
    }

    // Every Windows-1252 byte, the five unassigned ones included, goes into a UTF-8 or UTF-16 file
    // and comes back as the same byte.
    void everyByteThroughEachEncoding_data()
    {
        QTest::addColumn<std::string>("encoding");
        for (const char *encoding : {"UTF-8", "UTF-8 with mark", "UTF-16LE", "UTF-16BE"})
            QTest::newRow(encoding) << std::string(encoding);
    }

    void everyByteThroughEachEncoding()
    {
        QFETCH(std::string, encoding);
        std::string bytes;
        // Starts at 1, so NUL is left out, and skips CR and LF, which WriteString() refuses. The
        // remaining 253 bytes have no blank and no pair of quotes at the ends and stay below the
        // length limit, so they are stored unquoted and read back uncut.
        for (int b = 1; b <= 0xFF; ++b) {
            if (b != '\r' && b != '\n')
                bytes += static_cast<char>(b);
        }
        // A UTF-8 file without a mark is one because it holds a multi-byte character already.
        writeBytes(path(), testsupport::encodedText({"[S]", "Mark=\xC3\xA9"}, encoding));
        // Taken from the file as it was made, not from the row, so that the test checks one thing:
        // the write does not change the encoding.
        const auto before = TIniFile(iniPath()).FileEncoding();
        {
            TIniFile ini(iniPath());
            ini.WriteString("S", "K", bytes);
            ini.UpdateFile();
        }
        const TIniFile ini(iniPath());
        QCOMPARE(int(ini.FileEncoding()), int(before));
        QCOMPARE(shown(ini.ReadString("S", "K", kDefault)), shown(bytes));
        // A byte without a counterpart in the file's encoding would have come back as "?" and been
        // counted here.
        QCOMPARE(ini.ReplacedCharacters(), std::size_t(0));
    }

    // In a UTF-8 or UTF-16 file a name may hold characters that Windows-1252 cannot: the lists give
    // them as "?", count them as replaced, and every name they give reads and writes back, in place.
    void namesThatLoseCharacters_data()
    {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<std::string>("sections"); // what SectionNames() gives, joined by "|"
        QTest::addColumn<std::string>("keys"); // what KeyNames() gives for the first one
        QTest::addColumn<std::string>("value"); // what the first key of the first section reads
        QTest::addColumn<int>("replaced");
        const auto encoded = [](const std::vector<std::string> &lines, const char *encoding) {
            return testsupport::encodedText(lines, encoding);
        };
        // None of the three characters is in Windows-1252. The first two take two bytes each in
        // UTF-8; the clef takes four bytes there and a surrogate pair in UTF-16, and still has to
        // read as a single "?".
        const std::string omega = "\xCE\xA9", zhe = "\xD0\x96", clef = "\xF0\x9D\x84\x9E";
        QTest::newRow("UTF-8 section name") << encoded({"[" + omega + "]", "K=v"}, "UTF-8") << "?"s
                                            << "K"s
                                            << "v"s << 1;
        QTest::newRow("UTF-8 key name") << encoded({"[S]", "a" + omega + "b=v"}, "UTF-8") << "S"s
                                        << "a?b"s
                                        << "v"s << 1;
        // The count is 3, one for the section name and two for the key. The C3 A9 in the section
        // name has a Windows-1252 byte, E9, and does not count.
        QTest::newRow("kept and lost characters together")
            << encoded({"[Caf\xC3\xA9 " + omega + "]", omega + zhe + "=v"}, "UTF-8 with mark") << "Caf\xE9 ?"s
            << "??"s
            << "v"s << 3;
        // Both headers read as "[?]", so the second is a later duplicate. It is not listed, its
        // character is not counted, and K reads as 1 from the first.
        QTest::newRow("two names that read the same: the first counts")
            << encoded({"[" + omega + "]", "K=1", "[" + zhe + "]", "K=2"}, "UTF-8") << "?"s
            << "K"s
            << "1"s << 1;
        // Here the first section really is named "?", with nothing lost. The omega section reads
        // the same and is left out as a duplicate, so the count of 1 comes from "x?" alone.
        QTest::newRow("a name \"?\" before one that reads as \"?\"")
            << encoded({"[?]", "K=1", "[" + omega + "]", "K=2", "[x" + omega + "]", "K=3"}, "UTF-8") << "?|x?"s
            << "K"s
            << "1"s << 1;
        QTest::newRow("keys that read the same: the first counts")
            << encoded({"[S]", omega + "=1", "?=2", zhe + "=3"}, "UTF-16LE") << "S"s
            << "?"s
            << "1"s << 1;
        QTest::newRow("UTF-16 pair outside the first plane") << encoded({"[a" + clef + "]", "K=v"}, "UTF-16BE") << "a?"s
                                                             << "K"s
                                                             << "v"s << 1;
        // E2 82 is the start of a three-byte character that breaks off, and gives one "?"; FF
        // cannot occur in UTF-8 and gives another. The mark is what keeps these bytes from making
        // the file Windows-1252.
        QTest::newRow("damaged UTF-8 in a name, after a mark") << "\xEF\xBB\xBF[a\xE2\x82]\r\nb\xFF=v\r\n"s
                                                               << "a?"s
                                                               << "b?"s
                                                               << "v"s << 2;
        // The bytes 00 D8 after the bracket are the unit D800, half of a surrogate pair, and the
        // "]" after it is no second half.
        QTest::newRow("UTF-16 lone surrogate in a name") << "\xFF\xFE[\0\x00\xD8]\0\r\0\n\0K\0=\0v\0"s
                                                         << "?"s
                                                         << "K"s
                                                         << "v"s << 1;
    }

    void namesThatLoseCharacters()
    {
        QFETCH(std::string, file);
        QFETCH(std::string, sections);
        QFETCH(std::string, keys);
        QFETCH(std::string, value);
        QFETCH(int, replaced);
        const auto joined = [](const std::vector<std::string> &names) {
            std::string text;
            for (const std::string &name : names)
                text += (text.empty() ? "" : "|") + name;
            return text;
        };
        writeBytes(path(), file);
        std::string section, key;
        {
            TIniFile ini(iniPath());
            const auto sectionNames = ini.SectionNames();
            QCOMPARE(shown(joined(sectionNames)), shown(sections));
            // Every row expects at least one name, and the comparison above ends the test on a
            // mismatch, so front() is not called on an empty list. The same holds for the keys.
            section = sectionNames.front();
            const auto keyNames = ini.KeyNames(section);
            QCOMPARE(shown(joined(keyNames)), shown(keys));
            key = keyNames.front();
            // Covers both listings, the section names and the keys of the first section. The
            // checks after it look up the same names again, and the count must not grow with them.
            QCOMPARE(ini.ReplacedCharacters(), std::size_t(replaced));
            for (const std::string &name : sectionNames)
                QVERIFY2(ini.SectionExists(name), shown(name).constData());
            for (const std::string &name : keyNames)
                QVERIFY2(ini.ValueExists(section, name), shown(name).constData());
            QCOMPARE(shown(ini.ReadString(section, key, kDefault)), shown(value));
            QCOMPARE(ini.ReplacedCharacters(), std::size_t(replaced));
            // The names passed here may contain "?" where the file has another character. The
            // write has to find that line by the name as it reads, and not add a section or key
            // that is really called "?".
            ini.WriteString(section, key, "new");
            ini.UpdateFile();
        }
        // The write went to the line that the names stand for: no section or key was added.
        const TIniFile ini(iniPath());
        QCOMPARE(shown(joined(ini.SectionNames())), shown(sections));
        QCOMPARE(shown(joined(ini.KeyNames(section))), shown(keys));
        QCOMPARE(ini.ReadString(section, key, kDefault), "new"s);
    }

    void pathsKeepTheFileSystemsBytes_data()
    {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<bool>("unicode");
        const std::string path = "PatchRoot=/home/ren\xC3\xA9";
        // The A9 in the title is no valid UTF-8 by itself and makes the whole file Windows-1252,
        // even though the path's bytes are UTF-8. In the next row nothing contradicts the path,
        // and the file counts as UTF-8.
        QTest::newRow("Windows-1252 text, a UTF-8 path") << crlf({"[Settings]", "Title=\xA9", path}) << false;
        QTest::newRow("ASCII text, a UTF-8 path: a UTF-8 file") << crlf({"[Settings]", "Title=(c)", path}) << true;
        for (const char *encoding : {"UTF-8 with mark", "UTF-16LE", "UTF-16BE"})
            QTest::newRow(encoding) << testsupport::encodedText({"[Settings]", "Title=\xC2\xA9", path}, encoding)
                                    << true;
    }

    // Paths are the file system's bytes, not Windows-1252 text: UTF-8 in a UTF-8 or UTF-16 file, the
    // bytes as they are in a Windows-1252 one. A path that is no UTF-8 fits only the latter.
    void pathsKeepTheFileSystemsBytes()
    {
        QFETCH(std::string, file);
        QFETCH(bool, unicode);
        writeBytes(path(), file);
        {
            TIniFile ini(iniPath());
            // ReadFileName() returns the two bytes C3 A9 for every file. ReadString() would give
            // the single byte E9 for the files that are Unicode.
            QCOMPARE(shown(ini.ReadFileName("Settings", "PatchRoot", kDefault)), shown("/home/ren\xC3\xA9"));
            QCOMPARE(ini.ReadFileName("Settings", "Missing", kDefault), kDefault);
            ini.WriteFileName("Settings", "PatchRoot", "/home/ren\xC3\xA9/new");
            ini.UpdateFile();
        }
        // The reference for the last comparison. The pass that follows is not committed, so the
        // file must stay like this even in the Windows-1252 case, where the second path is
        // accepted in memory.
        const std::string written = readBytes(path());
        {
            TIniFile ini(iniPath());
            QCOMPARE(ini.FileEncoding() != Encoding::Windows1252, unicode);
            QCOMPARE(shown(ini.ReadFileName("Settings", "PatchRoot", kDefault)), shown("/home/ren\xC3\xA9/new"));
            // The lone byte E9 is a legal file name on a POSIX system but no UTF-8. A UTF-8 or
            // UTF-16 file has no way to hold it without changing it, so the write has to be
            // refused there.
            const QString error = errorOf([&] { ini.WriteFileName("Settings", "PatchRoot", "/home/ren\xE9"); });
            if (unicode) {
                QVERIFY2(
                    error.startsWith("Unable to write to " + path() + ": a path that is not UTF-8"), qPrintable(error));
            } else {
                QCOMPARE(error, QStringLiteral("<no error>"));
                QCOMPARE(shown(ini.ReadFileName("Settings", "PatchRoot", kDefault)), shown("/home/ren\xE9"));
            }
        }
        QCOMPARE(shown(readBytes(path())), shown(written));
        QCOMPARE(leftovers(), QStringList());
    }

    void windows1252TextThatLooksLikeUtf8_data()
    {
        QTest::addColumn<std::string>("before"); // empty: no file
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<std::string>("section");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("value");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("marked");
        const int windows1252 = int(Encoding::Windows1252);
        // As Windows-1252 the value begins with two characters, C3 and A9. The same bytes are
        // valid UTF-8, so without the comment line the next read would take them for one character
        // and return E9.
        QTest::newRow("a new file, text whose bytes are UTF-8 too")
            << ""s << Changes{write("Notes0", "L0", "\xC3\xA9 2026")} << "Notes0"s
            << "L0"s
            << "\xC3\xA9 2026"s << windows1252 << true;
        QTest::newRow("found by the fuzzer: a value holding the UTF-8 mark's bytes")
            << ",\r\n"s
            << Changes{write("\x1En Setting3", "*/\x1FNotes0", "Ll0\x1F s\xEF\xBB\xBF[Settingsotes=etcond ")}
            << "\x1En Setting3"s
            << "*/\x1FNotes0"s
            << "Ll0\x1F s\xEF\xBB\xBF[Settingsotes=etcond "s << windows1252 << true;
        // The FF in B is the byte that made this file Windows-1252. With B gone, what is left is
        // valid UTF-8, so the comment line has to be added although the pass writes no text at
        // all.
        QTest::newRow("erasing the only byte that is no UTF-8")
            << crlf({"[A]", "K=\xC3\xA9", "[B]", "X=\xFF"}) << Changes{erase("B")} << "A"s
            << "K"s
            << "\xC3\xA9"s << windows1252 << true;
        // A9 followed by a blank cannot be UTF-8. The text itself settles the encoding, and no
        // comment line may be added.
        QTest::newRow("text that is no UTF-8 needs nothing more")
            << ""s << Changes{write("Notes0", "L0", "\xA9 2026 Ren\xE9")} << "Notes0"s
            << "L0"s
            << "\xA9 2026 Ren\xE9"s << windows1252 << false;
        // The file may become UTF-8 here, because ReadFileName() returns the same bytes from
        // either kind of file.
        QTest::newRow("a UTF-8 path alone makes a UTF-8 file: its bytes read back the same")
            << ""s << Changes{writeFileName("Settings", "PatchRoot", "/home/ren\xC3\xA9")} << "Settings"s
            << "PatchRoot"s
            << "/home/ren\xC3\xA9"s << int(Encoding::Utf8) << false;
    }

    // A Windows-1252 file is never read back as UTF-8 when that would change its text: a comment
    // line with a byte that is no UTF-8 keeps it Windows-1252, once, and paths keep their bytes.
    void windows1252TextThatLooksLikeUtf8()
    {
        QFETCH(std::string, before);
        QFETCH(Changes, changes);
        QFETCH(std::string, section);
        QFETCH(std::string, key);
        QFETCH(std::string, value);
        QFETCH(int, encoding);
        QFETCH(bool, marked);
        // An empty string stands for no file, so these rows start with TIniFile creating one.
        if (!before.empty())
            writeBytes(path(), before);
        const std::string marker = "; Windows-1252 text \xA7\r\n";
        // The second pass writes an ordinary value into the result of the first. It shows that the
        // comment line is found again and kept, and that a later save does not add another.
        for (const Changes &pass : {changes, Changes{write("Other", "K", "x")}}) {
            {
                TIniFile ini(iniPath());
                applyChanges(ini, pass);
                ini.UpdateFile();
            }
            const TIniFile ini(iniPath());
            QCOMPARE(int(ini.FileEncoding()), encoding);
            // The value has to be read the way it was written. ReadString() on a path in a UTF-8
            // file would convert it to Windows-1252 and the comparison would fail.
            const bool isPath = changes.front().kind == Change::Path;
            QCOMPARE(shown(isPath ? ini.ReadFileName(section, key, kDefault) : ini.ReadString(section, key, kDefault)),
                shown(value));
            const std::string bytes = readBytes(path());
            std::size_t markers = 0;
            for (auto at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
                ++markers;
            QCOMPARE(markers, std::size_t(marked ? 1 : 0));
        }
        QCOMPARE(leftovers(), QStringList());
    }

    // ---- Writing

    void writing_data()
    {
        // Tells a file that does not exist from one that exists and is empty; the text column
        // alone could not.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<std::string>("before");
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<std::string>("after");

        QTest::newRow("new file") << false << ""s
                                  << Changes{write("Settings", "PatchRoot", "/home/me/Patches"),
                                         writeInteger("Settings", "Left", 12)}
                                  << crlf({"[Settings]", "PatchRoot=/home/me/Patches", "Left=12"});
        QTest::newRow("replaced value in place, in the file's spelling")
            << true << crlf({"[SETTINGS]", "left=1", "Top=2"}) << Changes{writeInteger("Settings", "LEFT", 5)}
            << crlf({"[SETTINGS]", "left=5", "Top=2"});
        // Only the value is exchanged. The indentation, the spelling of the key and the blanks on
        // both sides of "=" stay, and the blanks after the old value go with it.
        QTest::newRow("replaced value keeps the blanks before it")
            << true << crlf({"[S]", "  Key \t= \t old value  ", "Next=1"}) << Changes{write("S", "Key", "new")}
            << crlf({"[S]", "  Key \t= \t new", "Next=1"});
        // With no old value there is nothing to mark where the blanks before it end. They count as
        // part of the empty value, so the new text follows "=" directly. Emptying a value, as in
        // the next row, drops those blanks too.
        QTest::newRow("empty value filled") << true << crlf({"[S]", "Key = ", "Next=1"})
                                            << Changes{write("S", "Key", "new")} << crlf({"[S]", "Key =new", "Next=1"});
        QTest::newRow("value emptied") << true << crlf({"[S]", "Key = old"}) << Changes{write("S", "Key", "")}
                                       << crlf({"[S]", "Key ="});
        // The old value was written in hex, and the new one is decimal all the same. INT_MIN is
        // among the values because its digits do not fit a positive int.
        QTest::newRow("integers as decimal text")
            << true << crlf({"[S]", "A=0x10"})
            << Changes{writeInteger("S", "A", -16), writeInteger("S", "B", INT_MIN), writeInteger("S", "C", 0)}
            << crlf({"[S]", "A=-16", "B=-2147483648", "C=0"});
        QTest::newRow("first of duplicate keys replaced")
            << true << crlf({"[S]", "K=1", "k=2"}) << Changes{write("S", "K", "3")} << crlf({"[S]", "K=3", "k=2"});
        // The place is after "y=2", the last line of A that is a key, and not at the end of the
        // section, where the comment and blank line that lead over to B would be cut off from it.
        // The second new key goes after the first.
        QTest::newRow("new key after the last key of its section")
            << true << crlf({"[A]", "x=1", "no key here", "y=2", "; about B", "", "[B]", "z=3"})
            << Changes{write("a", "New", "4"), write("A", "Newer", "5")}
            << crlf({"[A]", "x=1", "no key here", "y=2", "New=4", "Newer=5", "; about B", "", "[B]", "z=3"});
        QTest::newRow("new key of a section without keys follows its header")
            << true << crlf({"[A]", "; nothing yet", "", "[B]", "y=2"}) << Changes{write("A", "x", "1")}
            << crlf({"[A]", "x=1", "; nothing yet", "", "[B]", "y=2"});
        // z exists already, but in the duplicate section, which reads do not look at. Changing it
        // there would have no effect, so a new z goes into the first section and the old line
        // stays.
        QTest::newRow("keys go to the first of duplicate sections")
            << true << crlf({"[A]", "x=1", "[B]", "[a]", "z=3"}) << Changes{write("A", "w", "4"), write("A", "z", "5")}
            << crlf({"[A]", "x=1", "w=4", "z=5", "[B]", "[a]", "z=3"});
        QTest::newRow("a header with blanks and a comment takes new keys")
            << true << crlf({"  [ A ]  ; main", "x=1"}) << Changes{write("a", "y", "2")}
            << crlf({"  [ A ]  ; main", "x=1", "y=2"});
        QTest::newRow("key before the first header belongs to no section")
            << true << crlf({"x=1", "[A]", "y=2"}) << Changes{write("A", "x", "3")}
            << crlf({"x=1", "[A]", "y=2", "x=3"});
        // The blank line comes before each new section, so the second one is set apart from the
        // first in the same way. The next row shows the exception: a last line that is empty or
        // holds only blanks already separates them, and none is added.
        QTest::newRow("new section at the end, after a blank line")
            << true << crlf({"[A]", "x=1"}) << Changes{write("B", "y", "2"), write("C", "z", "3")}
            << crlf({"[A]", "x=1", "", "[B]", "y=2", "", "[C]", "z=3"});
        QTest::newRow("new section after a blank last line")
            << true << crlf({"[A]", "x=1", " "}) << Changes{write("B", "y", "2")}
            << crlf({"[A]", "x=1", " ", "[B]", "y=2"});
        QTest::newRow("new section after a header without keys")
            << true << crlf({"[A]"}) << Changes{write("B", "y", "2")} << crlf({"[A]", "", "[B]", "y=2"});
        QTest::newRow("new section after lines without a header")
            << true << crlf({"; KoRvel"}) << Changes{write("B", "y", "2")} << crlf({"; KoRvel", "", "[B]", "y=2"});
        QTest::newRow("new names trimmed, in the caller's spelling")
            << false << ""s << Changes{write(" My Section\t", "\tKey Name ", "v")}
            << crlf({"[My Section]", "Key Name=v"});
        QTest::newRow("\"[\" without \"]\" is no section to write to")
            << true << crlf({"[B", "y=1"}) << Changes{write("B", "y", "2")} << crlf({"[B", "y=1", "", "[B]", "y=2"});
        QTest::newRow("section of other bytes 0x80-0xFF is another section")
            << true << crlf({"[\xC4nderung]", "K=1"}) << Changes{write("\xE4nderung", "K", "2")}
            << crlf({"[\xC4nderung]", "K=1", "", "[\xE4nderung]", "K=2"});
        // Quotes are added when a plain line would read back differently: for a blank at either
        // end or for a matching pair around the value. So "q" in quotes is stored with two pairs,
        // of which reading removes one. A lone quote, a mixed pair and quotes inside the value are
        // stored as they are.
        QTest::newRow("values a reader would change are quoted")
            << false << ""s
            << Changes{write("S", "a", " x"), write("S", "b", "x\t"), write("S", "c", "   "), write("S", "d", "\"q\""),
                   write("S", "e", "'q'"), write("S", "f", "\""), write("S", "g", ""), write("S", "h", "\"q'"),
                   write("S", "i", "a \"b\" c")}
            << crlf({"[S]", "a=\" x\"", "b=\"x\t\"", "c=\"   \"", "d=\"\"q\"\"", "e=\"'q'\"", "f=\"", "g=", "h=\"q'",
                   "i=a \"b\" c"});

        // Collects the lines that a rewrite is most likely to tidy up: a header with a comment,
        // indentation, a line without "=", a broken header, a lone tab and a duplicate section.
        // The duplicate also holds a key Top, which must not be taken for the one being written.
        const std::vector<std::string> untouched{"; KoRvel settings", "", "[Settings]  ; main window", "  Left = 12 ",
            "#not a comment=1", "; note", "no equals sign", "Title=\xA9 2003 \"x\"", "", "[Notes0]", "Name=a",
            "[ broken", "L0=x", "\t", "[SETTINGS]", "Top=99"};
        std::vector<std::string> touched = untouched;
        // Index 8 is the position right after "Title", the last key of the first Settings section,
        // and before the blank line. "Top=99" in the later section stays.
        touched.insert(touched.begin() + 8, "Top=5");
        QTest::newRow("untouched lines byte for byte")
            << true << crlf(untouched) << Changes{writeInteger("Settings", "Top", 5)} << crlf(touched);

        // Once anything changes, the whole file is written with CR LF, the untouched lines
        // included. Their text is kept, their line ends are not. unchangingPass() covers the other
        // side, where an LF file without changes stays LF.
        QTest::newRow("LF file written with CR LF")
            << true << "[A]\nx=1\n; c\n"s << Changes{write("A", "x", "2")} << crlf({"[A]", "x=2", "; c"});
        QTest::newRow("bare CR and no last line end")
            << true << "[A]\rx=1\r\ny=2"s << Changes{write("A", "x", "3")} << crlf({"[A]", "x=3", "y=2"});

        // A section reaches up to the next header, so the comment and the blank line after its
        // last key go as well, wherever a reader might think they belong.
        QTest::newRow("erased section, header and all its lines")
            << true << crlf({"[A]", "x=1", "[B]", "y=2", "; about B", "", "[C]", "z=3"}) << Changes{erase(" b ")}
            << crlf({"[A]", "x=1", "[C]", "z=3"});
        // Reads and writes use the first section of a name, but an erasure has to take all of
        // them. If the duplicate stayed, it would become the first and its old keys would suddenly
        // be found.
        QTest::newRow("every section of the name erased")
            << true << crlf({"[A]", "x=1", "[B]", "y=2", "[a]", "z=3"}) << Changes{erase("A")} << crlf({"[B]", "y=2"});
        QTest::newRow("erased, then written: back at the end")
            << true << crlf({"[A]", "x=1", "", "[B]", "y=2"}) << Changes{erase("A"), write("A", "x", "5")}
            << crlf({"[B]", "y=2", "", "[A]", "x=5"});
        // The blank line before "[B]" belongs to A and survives. It then separates the new
        // section, so no second blank line appears.
        QTest::newRow("last section erased, then a new one")
            << true << crlf({"[A]", "x=1", "", "[B]", "y=2"}) << Changes{erase("B"), write("C", "z", "1")}
            << crlf({"[A]", "x=1", "", "[C]", "z=1"});

        // The library saved again as it was read: erased and rewritten, the file comes out the same.
        const std::string library = crlf({"[Settings]", "Left=10", "NotesCount=2", "CurrentNotes=1", "", "[Notes0]",
            "Name=Mine", "Count=2", "L0=\xA9 2024", "L1=", "", "[Notes1]", "Name=Other", "Count=0"});
        // Erasing both sections leaves the Settings part with its blank last line. Notes0 is added
        // there without another blank line, and Notes1 with one, because "L1=" is not blank. The
        // two integers are written with the values they have. The result equals the start byte for
        // byte.
        QTest::newRow("library saved again unchanged")
            << true << library
            << Changes{erase("Notes0"), erase("Notes1"), writeInteger("Settings", "NotesCount", 2),
                   writeInteger("Settings", "CurrentNotes", 1), write("Notes0", "Name", "Mine"),
                   writeInteger("Notes0", "Count", 2), write("Notes0", "L0", "\xA9 2024"), write("Notes0", "L1", ""),
                   write("Notes1", "Name", "Other"), writeInteger("Notes1", "Count", 0)}
            << library;
    }

    void writing()
    {
        QFETCH(bool, exists);
        QFETCH(std::string, before);
        QFETCH(Changes, changes);
        QFETCH(std::string, after);
        if (exists)
            writeBytes(path(), before);
        {
            TIniFile ini(iniPath());
            applyChanges(ini, changes);
            ini.UpdateFile();
        }
        QCOMPARE(shown(readBytes(path())), shown(after));
        QCOMPARE(leftovers(), QStringList());
    }

    // The rows concentrate on values at the edge of the quoting rule, where a wrong choice would
    // drop a blank or strip a pair of quotes.
    void roundTrip_data()
    {
        QTest::addColumn<std::string>("value");
        QTest::newRow("plain") << "Slow pad"s;
        QTest::newRow("blanks inside") << "a \t b"s;
        QTest::newRow("leading blank") << " a"s;
        QTest::newRow("trailing blank") << "a "s;
        QTest::newRow("tabs at both ends") << "\ta\t"s;
        QTest::newRow("only blanks") << " \t "s;
        QTest::newRow("empty") << ""s;
        QTest::newRow("a double quote") << "\""s;
        QTest::newRow("a single quote") << "'"s;
        QTest::newRow("two double quotes") << "\"\""s;
        QTest::newRow("two single quotes") << "''"s;
        QTest::newRow("double-quoted") << "\"a b\""s;
        QTest::newRow("single-quoted") << "'a b'"s;
        QTest::newRow("quoted, blanks inside") << "\" a \""s;
        QTest::newRow("quoted, blanks outside") << " \"a\" "s;
        QTest::newRow("mixed quotes") << "\"a'"s;
        QTest::newRow("quote at the start only") << "\"a"s;
        QTest::newRow("quote at the end only") << "a'"s;
        QTest::newRow("blank, then a quote at the end") << " a\""s;
        QTest::newRow("comment characters") << "; not # a comment"s;
        QTest::newRow("equals signs") << "=a=b="s;
        QTest::newRow("a header") << "[Settings]"s;
        std::string high;
        // The counter is an int because a char could not hold 0xFF as 255 on platforms where it is
        // signed, and the loop would not end as intended.
        for (int c = 0x80; c <= 0xFF; ++c)
            high += static_cast<char>(c);
        QTest::newRow("bytes 0x80 to 0xFF") << high;
        QTest::newRow("2047 characters") << std::string(2047, 'x');
        // 1 + 2045 + 1 = 2047 characters. The blanks make the writer add quotes, so 2049
        // characters follow the "=" in the file, and the limit has to be applied after the quotes
        // are removed.
        QTest::newRow("2047 characters with blanks at both ends") << " " + std::string(2045, 'x') + " ";
        // The y begin where a read stops, so the value read back is all x, while the search in the
        // file's bytes needs the y as well.
        QTest::newRow("3000 characters") << std::string(2047, 'x') + std::string(953, 'y');
    }

    // In a new file and over an existing line, the value reads back as written, in the same pass and
    // in the next one; a value longer than a read returns is stored whole.
    void roundTrip()
    {
        QFETCH(std::string, value);
        const std::string expected = value.substr(0, TIniFile::kMaxValueLength);
        // The first round starts without a file. The second replaces what the first wrote by a
        // file with an indented key and blanks around the old value.
        for (const bool replacing : {false, true}) {
            if (replacing)
                writeBytes(path(), crlf({"[Notes0]", "  L0 =  old value ", "L1=next"}));
            {
                TIniFile ini(iniPath());
                ini.WriteString("Notes0", "L0", value);
                // Read before the commit, from the pass's own lines. The same comparison after the
                // block reads the committed file with a new object.
                QCOMPARE(shown(ini.ReadString("Notes0", "L0", kDefault)), shown(expected));
                ini.UpdateFile();
            }
            const TIniFile ini(iniPath());
            QCOMPARE(shown(ini.ReadString("Notes0", "L0", kDefault)), shown(expected));
            if (replacing)
                QCOMPARE(shown(ini.ReadString("Notes0", "L1", kDefault)), shown("next"));
            // Looks for the complete value, not the shortened one, so it proves that 3000
            // characters are stored in full. Quotes around the value do not disturb the search.
            QVERIFY(readBytes(path()).find(value) != std::string::npos);
        }
    }

    // Reads in a pass see the pass's own writes and erasures before they are committed.
    void passSeesItsOwnChanges()
    {
        const std::string before = crlf({"[A]", "x=1", "[B]", "y=2"});
        writeBytes(path(), before);
        {
            TIniFile ini(iniPath());
            ini.WriteString("A", "x", "2");
            ini.WriteString("C", "z", "3");
            ini.EraseSection("B");
            QCOMPARE(ini.ReadString("A", "x", kDefault), "2"s);
            QCOMPARE(ini.ReadString("C", "z", kDefault), "3"s);
            QCOMPARE(ini.ReadString("B", "y", kDefault), kDefault);
            QVERIFY(!ini.SectionExists("B"));
            ini.WriteString("B", "w", "4");
            // Writing to B after erasing it starts an empty section. The old key y must not come
            // back with the header.
            QCOMPARE(ini.ReadString("B", "y", kDefault), kDefault);
            QCOMPARE(ini.ReadString("B", "w", kDefault), "4"s);
        }
        QCOMPARE(shown(readBytes(path())), shown(before)); // never committed
    }

    // Many writes and erasures over many sections, checked against a plain map of what must be read.
    void manyChangesFollowAModel()
    {
        // The seed is fixed so that a failure can be repeated. The numbers are reduced by
        // remainder and not by a library distribution, because the standard fixes what the
        // generator delivers but not how distributions use it.
        std::mt19937 random(20240611);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // Turns each small letter into a capital with a chance of one in two, so that nearly every
        // call spells the names differently. It draws from the same generator as the steps, so
        // extra checks change the sequence of changes that follows.
        auto anyCase = [&](std::string name) {
            for (char &c : name) {
                if (c >= 'a' && c <= 'z' && below(2))
                    c = static_cast<char>(c - 'a' + 'A');
            }
            return name;
        };
        // Ten pieces, matching the below(10) that picks one. They are the characters that matter
        // for trimming, quoting and parsing; line breaks are left out because WriteString()
        // refuses them.
        const std::string pieces[] = {" ", "\t", "\"", "'", "a", "b c", "\xA9", ";", "=", "#"};
        std::map<std::string, std::map<std::string, std::string>> model; // lower-case names

        // Checks all 60 sections and 40 keys each, those that must be absent included. QCOMPARE
        // returns only from this lambda, so the callers ask currentTestFailed() and leave the test
        // themselves.
        auto check = [&](const TIniFile &ini) {
            for (int s = 0; s < 60; ++s) {
                const std::string section = "notes" + std::to_string(s);
                const auto found = model.find(section);
                QCOMPARE(ini.SectionExists(anyCase(section)), found != model.end());
                for (int k = 0; k < 40; ++k) {
                    const std::string key = "l" + std::to_string(k);
                    std::string expected = kDefault;
                    if (found != model.end() && found->second.count(key))
                        expected = found->second.at(key);
                    QCOMPARE(shown(ini.ReadString(anyCase(section), anyCase(key), kDefault)), shown(expected));
                }
            }
        };

        // The model outlives the passes. The second and third start from the file that the one
        // before committed, so errors that need a load between two changes come out as well.
        for (int pass = 0; pass < 3; ++pass) {
            {
                TIniFile ini(iniPath());
                for (int step = 0; step < 5000; ++step) {
                    const std::string section = "notes" + std::to_string(below(60));
                    // About one step in 40 erases a section, some 125 of the 5000. That leaves
                    // sections time to fill up and still makes many of them vanish and return.
                    if (below(40) == 0) {
                        ini.EraseSection(anyCase(section));
                        model.erase(section);
                        continue;
                    }
                    const std::string key = "l" + std::to_string(below(40));
                    std::string value;
                    // Zero to four pieces, so empty values and values made only of blanks or
                    // quotes are common.
                    for (int n = below(5); n > 0; --n)
                        value += pieces[below(10)];
                    ini.WriteString(anyCase(section), anyCase(key), value);
                    model[section][key] = value;
                }
                // Checks the state before the commit; the check after the block uses a new object
                // and sees what reached the disk.
                check(ini);
                if (QTest::currentTestFailed())
                    return;
                ini.UpdateFile();
            }
            check(TIniFile(iniPath()));
            if (QTest::currentTestFailed())
                return;
        }
    }

    void refusedWrites_data()
    {
        QTest::addColumn<std::string>("section");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("value");
        QTest::addColumn<QString>("reason");
        // Each reason is the middle part of the error message. refusedWrites() puts the path
        // before it and "cannot be stored" after it.
        const QString lineBreak = QStringLiteral("a line break");
        QTest::newRow("CR LF in a value") << "S"s
                                          << "Key"s
                                          << "a\r\nb"s << lineBreak;
        QTest::newRow("LF in a value") << "S"s
                                       << "Key"s
                                       << "a\n"s << lineBreak;
        QTest::newRow("CR in a key name") << "S"s
                                          << "K\rey"s
                                          << "v"s << lineBreak;
        // Written as it is, the text after the LF would be a line of its own and open a section T.
        QTest::newRow("LF in a section name") << "S\n[T]"s
                                              << "Key"s
                                              << "v"s << lineBreak;
        // The header would be "[S]x]". A reader ends the name at the first "]" and ignores the
        // rest, so the section would come back as "S".
        QTest::newRow("] in a section name") << "S]x"s
                                             << "Key"s
                                             << "v"s << QStringLiteral("a section name holding \"]\"");
        // The line "K=ey=v" would read as the key K with the value "ey=v", since the first "="
        // ends the name.
        QTest::newRow("= in a key name") << "S"s
                                         << "K=ey"s
                                         << "v"s << QStringLiteral("a key name holding \"=\"");
        // The check has to look at the trimmed name: the blank in front hides the ";", and the
        // line would be a comment. In the next row, "[T]=v" would read as a header.
        QTest::newRow("key name beginning with ;")
            << "S"s
            << " ;Key"s
            << "v"s << QStringLiteral("a key name beginning with \";\" or \"[\"");
        QTest::newRow("key name beginning with [")
            << "S"s
            << "[T]"s
            << "v"s << QStringLiteral("a key name beginning with \";\" or \"[\"");
    }

    // What could not be read back as written is refused before anything changes.
    void refusedWrites()
    {
        QFETCH(std::string, section);
        QFETCH(std::string, key);
        QFETCH(std::string, value);
        QFETCH(QString, reason);
        // The file has LF line ends so that a rewrite would change its bytes, even with the same
        // values. Together with the old modification time this makes any write visible.
        writeBytes(path(), "[S]\nKey=old\n");
        ageFile(path());
        const FileState before = stateOf(path());
        {
            TIniFile ini(iniPath());
            QCOMPARE(errorOf([&] { ini.WriteString(section, key, value); }),
                QStringLiteral("Unable to write to %1: %2 cannot be stored").arg(path(), reason));
            QCOMPARE(ini.ReadString("S", "Key", kDefault), "old"s);
            // The refused write must leave nothing pending: the commit has no change to store and
            // does not touch the file.
            ini.UpdateFile();
        }
        QVERIFY(stateOf(path()) == before);
        QCOMPARE(leftovers(), QStringList());
    }

    // ---- Passes: all or nothing

    void unchangingPass_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::newRow("reads only") << Changes{};
        // The names are given in other cases, and " x " is compared with the text inside the
        // quotes. Each write finds its value already there, so it must not count as a change.
        QTest::newRow("stored values written again") << Changes{write("settings", "TITLE", "a b"),
            write("Settings", "Quoted", " x "), writeInteger("Settings", "Left", 12), write("Settings", "Empty", "")};
        QTest::newRow("missing section erased") << Changes{erase("Nothing")};
    }

    // A pass that changes nothing leaves the file alone: bytes, line ends, mode and time.
    void unchangingPass()
    {
        QFETCH(Changes, changes);
        // "Title" has blanks that a newly written line would not have, and the line ends are LF.
        // Both would be lost if the pass rewrote the file without need.
        writeBytes(path(), "; LF file\n[Settings]\nTitle = a b \nQuoted=\" x \"\nLeft=12\nEmpty=\n");
        ageFile(path());
        const FileState before = stateOf(path());
        {
            TIniFile ini(iniPath());
            QCOMPARE(ini.ReadString("Settings", "Title", kDefault), "a b"s);
            applyChanges(ini, changes);
            ini.UpdateFile();
        }
        QVERIFY(stateOf(path()) == before);
        QCOMPARE(leftovers(), QStringList());
    }

    // A pass released without committing, as when an error ends it, writes nothing at all.
    void uncommittedPassWritesNothing()
    {
        writeBytes(path(), crlf({"[Settings]", "Left=1", "[Notes0]", "Name=a"}));
        ageFile(path());
        const FileState before = stateOf(path());
        try {
            TIniFile ini(iniPath());
            ini.WriteInteger("Settings", "Left", 2);
            ini.EraseSection("Notes0");
            ini.WriteString("Notes1", "Name", "b");
            // Unwinding destroys the object before the handler runs, with three changes pending.
            // The destructor must not take that for a commit.
            throw std::runtime_error("the pass ends here");
        } catch (const std::runtime_error &) {
        }
        QVERIFY(stateOf(path()) == before);
        QCOMPARE(leftovers(), QStringList());
    }

    void unwritable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("configuration path is a folder") << QStringLiteral("folder");
        QTest::newRow("folder missing") << QStringLiteral("missing folder");
        QTest::newRow("read-only file") << QStringLiteral("read-only file");
        QTest::newRow("read-only folder") << QStringLiteral("read-only folder");
        QTest::newRow("unreadable file") << QStringLiteral("unreadable file");
    }

    // The first write or erasure raises "Unable to write to <path>", and the pass writes nothing.
    void unwritable()
    {
        QFETCH(QString, kind);
        const std::string content = crlf({"[S]", "Key=old"});
        QString file = path();
        QString folder = m_dir->path();
        // The value expected both before and after the refused write. Rows whose file cannot be
        // read set it to kDefault.
        std::string readable = "old"; // what the pass reads before it fails
        if (kind == "folder") {
            // Puts a folder where the file should be. The folder inside it keeps it from being
            // empty and is looked for at the end, to show that nothing was cleared away.
            QVERIFY(QDir().mkpath(file + "/inside"));
            readable = kDefault;
        } else if (kind == "missing folder") {
            folder = m_dir->filePath("missing");
            file = folder + "/korvel.INI";
            readable = kDefault;
        } else if (kind == "read-only file") {
            // Refused to root as well: a file that nobody may write is read-only.
            writeBytes(file, content);
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (kind == "read-only folder") {
            KORVEL_POSIX_FIXTURE("a Windows folder has no write bits");
            if (runningAsRoot())
                QSKIP("root may create files in any folder; the folder and read-only file rows cover root");
            folder = m_dir->filePath("locked");
            file = folder + "/korvel.INI";
            QVERIFY(QDir().mkpath(folder));
            writeBytes(file, content);
            // 0555 takes away the right to create or remove entries in the folder and does not
            // change the mode of the file in it. The write is refused all the same.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            // Noted at once, before anything can fail, so that cleanup() can give the write
            // permission back.
            m_lockedFolders << folder;
        } else if (kind == "unreadable file") {
            KORVEL_POSIX_FIXTURE("a Windows file has no read bits");
            if (runningAsRoot())
                QSKIP("root may read any file");
            writeBytes(file, content);
            // The file may be written but not read. Reads fall back to the default without an
            // error, and the first write has to raise one.
            QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
            readable = kDefault; // and a write would lose what could not be read
        }
        const FileState before = stateOf(file);
        const QString message = QStringLiteral("Unable to write to %1").arg(file);
        {
            TIniFile ini(file.toStdString());
            QCOMPARE(shown(ini.ReadString("S", "Key", kDefault)), shown(readable));
            // The error comes with the change itself and not at the commit, so a caller learns of
            // it before doing further work. The erasure after it must be refused in the same way.
            QCOMPARE(errorOf([&] { ini.WriteString("S", "Key", "new"); }), message);
            QCOMPARE(errorOf([&] { ini.EraseSection("S"); }), message);
            QCOMPARE(shown(ini.ReadString("S", "Key", kDefault)), shown(readable));
            ini.UpdateFile(); // nothing changed, nothing to write
        }
        // For the rows with a folder in the file's place or a missing folder, both states are the
        // default one; the checks after this line cover those cases.
        QVERIFY(stateOf(file) == before);
        if (kind == "folder")
            QVERIFY(QFileInfo(file + "/inside").isDir());
        // In the last case the folder did not exist before, and a refused write must not have
        // created it.
        if (QFileInfo(folder).isDir())
            QCOMPARE(leftovers(folder), QStringList());
        else
            QVERIFY(!QFileInfo::exists(folder));
    }

    // A commit that fails at its last step leaves the file as it was and no temporary file.
    void failedCommitWritesNothing()
    {
        writeBytes(path(), crlf({"[S]", "Key=old"}));
        TIniFile ini(iniPath());
        // Accepted, because at this moment the file can be written. The error can therefore only
        // come from UpdateFile().
        ini.WriteString("S", "Key", "new");
        // Something else puts a folder in the file's place before the pass commits.
        QVERIFY(QFile::remove(path()));
        // A folder that is not empty cannot be replaced by renaming a file onto it, so the commit
        // has to fail, and any temporary file it made has to be removed.
        QVERIFY(QDir().mkpath(path() + "/inside"));
        QCOMPARE(errorOf([&] { ini.UpdateFile(); }), QStringLiteral("Unable to write to %1").arg(path()));
        QVERIFY(QFileInfo(path() + "/inside").isDir());
        QCOMPARE(leftovers(), QStringList());
    }

    void keepsPermissionBits()
    {
        KORVEL_POSIX_FIXTURE("a Windows file has the read-only attribute, no mode bits");
        writeBytes(path(), crlf({"[S]", "Key=old"}));
        // 0640 is neither the usual 0644 of a new file nor the 0600 common for temporary files, so
        // the bits can only match if they were carried over.
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0640) == 0);
        {
            TIniFile ini(iniPath());
            ini.WriteString("S", "Key", "new");
            ini.UpdateFile();
        }
        QCOMPARE(stateOf(path()).mode, mode_t(0640));
        QCOMPARE(TIniFile(iniPath()).ReadString("S", "Key", kDefault), "new"s);

        // A new file gets the bits that the process's umask leaves.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        const QString fresh = m_dir->filePath("fresh.INI");
        {
            TIniFile ini(fresh.toStdString());
            ini.WriteString("S", "Key", "v");
            ini.UpdateFile();
        }
        // With a umask of 022 this is 0644. umask() returns the old mask only while setting a new
        // one, so the mask was read above by setting a value and putting the old one back at once.
        QCOMPARE(stateOf(fresh).mode, mode_t(0666 & ~mask));
    }

    // Root saving a user's file leaves it the user's.
    void keepsOwner()
    {
        if (!runningAsRoot())
            QSKIP("only root may give a file to another user");
        writeBytes(path(), crlf({"[S]", "Key=old"}));
        // Any user and group other than root's 0 would do. The number needs no account, since
        // chown() takes it as it is.
        QVERIFY(::chown(QFile::encodeName(path()).constData(), 65534, 65534) == 0);
        {
            TIniFile ini(iniPath());
            ini.WriteString("S", "Key", "new");
            ini.UpdateFile();
        }
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(path()).constData(), &st) == 0);
        // A file newly created by root belongs to user 0. If the commit puts a new file in place
        // of the old one, the owner and the group have to be copied to it.
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
    }

    // The configuration file as a link stays a link; the file it points at takes the new content.
    void writesThroughLink()
    {
        KORVEL_POSIX_FIXTURE("QFile::link makes a shortcut on Windows, and a symbolic link needs a privilege");
        // The target has a folder of its own so that a temporary file next to the target and one
        // next to the link can be told apart. Both folders are checked at the end.
        const QString realFolder = m_dir->filePath("real");
        QVERIFY(QDir().mkpath(realFolder));
        const QString target = realFolder + "/settings.ini";
        writeBytes(target, crlf({"[S]", "Key=old"}));
        QVERIFY(QFile::link(target, path()));
        {
            TIniFile ini(iniPath());
            ini.WriteString("S", "Key", "new");
            ini.UpdateFile();
        }
        // Renaming a new file onto the path would replace the link by a regular file and leave the
        // target with the old value.
        QVERIFY(QFileInfo(path()).isSymLink());
        QCOMPARE(shown(readBytes(target)), shown(crlf({"[S]", "Key=new"})));
        QCOMPARE(leftovers(realFolder), QStringList{QStringLiteral("settings.ini")});
        QCOMPARE(leftovers(), QStringList{QStringLiteral("real")});
    }

    // A link that another user owns is never followed, by root neither: a user who plants one in a
    // configuration folder that root uses (sudo -E) does not get a file of root's rewritten.
    void anotherUsersLinkIsRefused_data()
    {
        // Each row places the link at a different point on the way to the same file, so checking
        // the last part of the path alone is not enough.
        QTest::addColumn<QString>("planted"); // which link belongs to the other user
        QTest::newRow("the file is the link") << "file";
        QTest::newRow("a folder above it is the link") << "folder";
        QTest::newRow("the file's own link leads to that user's link") << "second";
    }

    void anotherUsersLinkIsRefused()
    {
        QFETCH(QString, planted);
        if (!runningAsRoot())
            QSKIP("only root may make a link that another user owns");
        constexpr uid_t kOther = 65534;
        const QString victimFolder = m_dir->filePath("root-owned");
        QVERIFY(QDir().mkpath(victimFolder));
        const QString victim = victimFolder + "/korvel.INI";
        writeBytes(victim, crlf({"[S]", "Key=root's own"}));
        // Covers bytes, mode and time of the file behind the link. All rows must leave it like
        // this.
        const FileState before = stateOf(victim);
        QString file = path();
        // In the first row the path asked for and the foreign link are the same. The other rows
        // set the link apart, because the error message names both.
        QString link = file;
        if (planted == "file") {
            QVERIFY(QFile::link(victim, file));
        } else if (planted == "folder") {
            link = m_dir->filePath("config");
            file = link + "/korvel.INI";
            QVERIFY(QFile::link(victimFolder, link));
        } else {
            link = m_dir->filePath("theirs.INI");
            QVERIFY(QFile::link(victim, link));
            // The first link belongs to root and may be followed; the second one does not. Every
            // step of a chain has to be checked, not just the first.
            QVERIFY(QFile::link(link, file));
        }
        // lchown() changes the owner of the link itself. chown() would follow the link and give
        // away the file behind it, and the case under test would not arise.
        QVERIFY(::lchown(QFile::encodeName(link).constData(), kOther, kOther) == 0);
        // The three values are passed to one arg() call, which fills the places in a single pass.
        // With separate calls, a path containing text like "%2" would be filled in by the next
        // one.
        const QString message = QStringLiteral(
            "Unable to write to %1: it leads through the symbolic link %2, which belongs to another user (%3) "
            "and which KoRvel does not follow; nothing was written")
                                    .arg(file, link, QString::fromStdString(korvel::ownerName(kOther)));
        {
            TIniFile ini(file.toStdString());
            QCOMPARE(errorOf([&] { ini.WriteString("S", "Key", "planted"); }), message);
            QCOMPARE(errorOf([&] { ini.EraseSection("S"); }), message);
            // Both changes were refused, so the commit has nothing to write and must not raise an
            // error either.
            ini.UpdateFile();
        }
        QVERIFY(stateOf(victim) == before);
        QCOMPARE(leftovers(victimFolder), QStringList());
        QVERIFY(QFileInfo(link).isSymLink());
    }
};

// Provides a main() that runs the slots with a QCoreApplication, so no display is needed. The
// include after it brings in the code that moc generates for Q_OBJECT; it is needed because the
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)

#include "TestIniFile.moc"
