// The executables' version block: the bytes the build writes, and how KoRvel reads its ten strings
// back from an executable's file, on blocks cut, damaged or holding other tables, and on executables
// prepared with objcopy.

#include "TestSupport.h"

#include "core/io/Windows1252.h"
#include "core/version/ElfSection.h"
#include "core/version/FileVersionInfo.h"
#include "core/version/VersionStrings.h"
#include "tools/versionblock/VersionBlock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

namespace vb = korvel::versionblock;
using korvel::VersionStrings;
using testsupport::readBytes;
using testsupport::run;
using testsupport::stampBinary;
using testsupport::writeBytes;

// Builds version blocks from the project's own description, changes or damages them, and checks
// which of the ten strings the reader still finds. The helpers turn a description into bytes, ask
// for each string and edit single words of a block. Some tests put the block into a copy of
// korvel-stamp with objcopy and read it both in this process and through the copy's own output;
// others query it in memory. Results are compared as rows in the order of kVersionStringKeys,
// where a string that can't be found is kUnknown and one that is present but empty stays empty.
// The last test runs the generator on faulty descriptions.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(korvel::VersionStrings)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// Stands for an entry that wasn't found. It must stay distinct from the empty string, which is the
// value of an entry that is there and holds no text.
const char *const kUnknown = korvel::kUnknownVersionString;

// The file is read and parsed at each call, so a caller may change its description without
// touching that of another test.
vb::Description deliveredDescription()
{
    return vb::parseDescription(readBytes(QStringLiteral(KORVEL_VERSION_DESCRIPTION)));
}

std::string deliveredCompanyName()
{
    // The description needs a name of its own: a loop over the tables of a temporary would go on
    // after the temporary is gone.
    const vb::Description delivered = deliveredDescription();
    for (const auto &[key, value] : delivered.tables.at(0).entries) {
        if (key == "CompanyName")
            return value;
    }
    // Returned instead of an empty string, so that a description without the entry shows up by
    // itself in a failed comparison.
    return "<no CompanyName in the description>";
}

// What every executable of ours shows, named `fileName`.
VersionStrings deliveredStrings(const std::string &fileName)
{
    // The positions are those of kVersionStringKeys, and tests use them as numbers: 0 CompanyName,
    // 1 FileDescription, 2 FileVersion, 3 InternalName, 4 LegalCopyright, 5 LegalTrademarks, 6
    // OriginalFilename, 7 ProductName, 8 ProductVersion, 9 Comments. The empty ones are entries
    // without text, not missing ones.
    return {deliveredCompanyName(), "DE vavez everero for V3", "4.0.0.0", "", "", "", fileName, "", "2",
        "Free software under the GNU GPL, GPL-3.0-or-later"};
}

VersionStrings allUnknown()
{
    VersionStrings strings;
    strings.fill(kUnknown);
    return strings;
}

// The delivered description with the given file name, which tests then change.
vb::Description description(const std::string &fileName = "KoRvel.exe")
{
    vb::Description d = deliveredDescription();
    vb::setEntry(d, "OriginalFilename", fileName);
    return d;
}

std::string blockOf(const vb::Description &d)
{
    // Encoding takes two steps: the description becomes a tree of structures, and the tree becomes
    // bytes with lengths and padding.
    return vb::encode(vb::versionInfo(d));
}

// The ten strings as the reader finds them in a block held in memory.
VersionStrings queryAll(std::string_view block)
{
    VersionStrings strings;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // The full path of a string is the table's prefix followed directly by the key.
        const std::string subBlock = std::string(korvel::kVersionStringTable) + korvel::kVersionStringKeys[i];
        // Only a missing value is replaced; an empty one passes through as empty.
        strings[i] = korvel::verQueryValue(block, subBlock).value_or(kUnknown);
    }
    return strings;
}

// "Key=value" rows, so that a failed comparison shows which row differs.
QStringList rows(const VersionStrings &strings)
{
    QStringList out;
    // The strings hold Windows-1252 bytes and are converted for display, so a failed comparison
    // prints readable text.
    for (std::size_t i = 0; i < strings.size(); ++i)
        out << QString::fromLatin1(korvel::kVersionStringKeys[i]) + "="
                + QString::fromStdString(korvel::windows1252ToUtf8(strings[i]));
    return out;
}

// Right for ASCII alone, where the high byte of each unit is zero: "A" becomes 41 00.
std::string utf16le(const std::string &ascii)
{
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::uint16_t wordAt(std::string_view bytes, std::size_t at)
{
    // The casts to unsigned char matter where char is signed: without them the E4 in the bytes E4
    // 04 would extend its sign over the high byte, and the result would not be 0x04E4.
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t dwordAt(std::string_view bytes, std::size_t at)
{
    // The low word comes first, so the bytes BD 04 EF FE give 0xFEEF04BD.
    return wordAt(bytes, at) | std::uint32_t{wordAt(bytes, at + 2)} << 16;
}

// Whether a text read as Windows Latin 1 stands in the block as UTF-16 ended by a zero, a "?" standing
// for any character the code page lacks.
bool standsInBlock(std::string_view block, const std::string &text)
{
    // The bound leaves room for the text and its zero, so the last word looked at is still inside
    // the block. Steps of two keep to whole UTF-16 units.
    for (std::size_t at = 0; at + 2 * (text.size() + 1) <= block.size(); at += 2) {
        // The terminating word is tested first, so a text that merely begins a longer one is no
        // match.
        bool same = wordAt(block, at + 2 * text.size()) == 0;
        for (std::size_t i = 0; same && i < text.size(); ++i)
            same = text[i] == '?'
                || wordAt(block, at + 2 * i) == korvel::windows1252ToUnicode(static_cast<unsigned char>(text[i]));
        if (same)
            return true;
    }
    return false;
}

void setWord(std::string &bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Where the structure with this key starts: its key follows its three header words.
std::size_t structureOf(const std::string &block, const std::string &key)
{
    // Searching with the terminating zero keeps "Company" from matching inside "CompanyName".
    const std::size_t keyAt = block.find(utf16le(key) + std::string(2, '\0'));
    // A match in the first six bytes has no room for a header in front, and the subtraction would
    // wrap around; it counts as not found.
    return keyAt == std::string::npos || keyAt < 6 ? std::string::npos : keyAt - 6;
}

void setLittleEndian(std::string &bytes, std::size_t at, std::uint64_t value, int width)
{
    // The lowest byte is written first, so 32 with a width of 2 becomes 20 00. Bits above the
    // width are dropped.
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::uint64_t littleEndianAt(const std::string &bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    // Runs from the last byte to the first, shifting by eight each time, so the first byte ends up
    // lowest.
    for (int i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The strings `korvel-stamp --version` prints, one KEY=VALUE a line in UTF-8, back as bytes.
std::optional<VersionStrings> versionOutput(const QString &program)
{
    const auto result = run(program, {"--version"});
    // Anything on standard error counts as a failure, even when the exit code is 0.
    if (result.exitCode != 0 || !result.err.empty())
        return std::nullopt;
    const QStringList lines = QString::fromStdString(result.out).split('\n');
    // Ten lines, each ended by a line feed, split into eleven parts with the last one empty. A
    // missing line or an extra one is refused here.
    if (lines.size() != 11 || !lines.last().isEmpty())
        return std::nullopt;
    VersionStrings strings;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const QString prefix = QString::fromLatin1(korvel::kVersionStringKeys[i]) + "=";
        // The key is checked at its fixed position, so lines in another order fail as well.
        if (!lines[static_cast<int>(i)].startsWith(prefix))
            return std::nullopt;
        // Turns the text back into Windows-1252 bytes, the form in which the expected strings are
        // written.
        strings[i] = korvel::utf8ToWindows1252(lines[static_cast<int>(i)].mid(prefix.size()).toStdString());
    }
    return strings;
}

bool objcopy(const QStringList &args)
{
    const auto result = run(QStringLiteral(KORVEL_OBJCOPY), args);
    // The tool's own message goes into the test log, since the caller sees only true or false.
    if (result.exitCode != 0)
        qWarning("objcopy %s: %s", qPrintable(args.join(' ')), result.err.c_str());
    return result.exitCode == 0;
}

} // namespace

// Each test function and each row gets a folder of its own from init, so fixed file names can be
// used again without meeting the files of the row before.
class TestVersionInfo final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Resetting the pointer deletes the previous folder. QFile::copy refuses to replace an
        // existing file, so in a shared folder the second row would fail to make its copy.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    // ---- What the build delivers

    void deliveredExecutablesCarryTheirStrings()
    {
        QCOMPARE(rows(korvel::readVersionStrings(KORVEL_BIN)), rows(deliveredStrings("korvel")));
        QCOMPARE(rows(korvel::readVersionStrings(stampBinary().toStdString())), rows(deliveredStrings("korvel-stamp")));

        // The program reads its own file here, by another route than the call above, and has to
        // come to the same strings.
        const std::optional<VersionStrings> printed = versionOutput(stampBinary());
        QVERIFY(printed);
        QCOMPARE(rows(*printed), rows(deliveredStrings("korvel-stamp")));
    }

    // The section holds exactly what the generator writes from the description, and the bytes follow
    // the layout: header words, the fixed part, the entries in their order, the translation.
    void deliveredBlockFollowsTheLayout()
    {
        const std::optional<std::string> section =
            korvel::readElfSection(stampBinary().toStdString(), korvel::kVersionSectionName, 1 << 20);
        QVERIFY(section);
        const std::string &block = *section;
        // Compares the whole section with a block generated here; the checks after it pin the
        // layout itself, which this comparison alone would not, as both sides come from the same
        // generator.
        QCOMPARE(block, blockOf(description("korvel-stamp")));

        // VS_VERSIONINFO: its length, a 52-byte binary value, the key, padding to offset 40.
        QCOMPARE(std::size_t{wordAt(block, 0)}, block.size());
        QCOMPARE(wordAt(block, 2), std::uint16_t{52});
        QCOMPARE(wordAt(block, 4), std::uint16_t{0});
        // The key's 15 characters and its zero take 32 bytes from offset 6, up to 38. Two bytes of
        // padding then bring the value to offset 40.
        QCOMPARE(block.substr(6, 32), utf16le("VS_VERSION_INFO") + std::string(2, '\0'));
        QCOMPARE(block.substr(38, 2), std::string(2, '\0'));
        // VS_FIXEDFILEINFO: signature, layout 1.0, file and product 4.0.0.0, flags mask, flags,
        // 32-bit Windows, an application, no subtype, no date.
        const std::vector<std::uint32_t> fixed = {
            0xFEEF04BD, 0x00010000, 0x00040000, 0, 0x00040000, 0, 0x3F, 0, 0x4, 0x1, 0, 0, 0};
        // Thirteen double words fill the 52 bytes from offset 40 to 91.
        for (std::size_t i = 0; i < fixed.size(); ++i)
            QCOMPARE(dwordAt(block, 40 + 4 * i), fixed[i]);

        // The first child follows the fixed part at once (offset 92 is on a 32-bit boundary).
        QCOMPARE(structureOf(block, "StringFileInfo"), std::size_t{92});
        const std::size_t table = structureOf(block, "040904E4");
        // A table has no value, only children, so its value length is 0; the next word marks it as
        // text.
        QCOMPARE(wordAt(block, table + 2), std::uint16_t{0});
        QCOMPARE(wordAt(block, table + 4), std::uint16_t{1});

        // The entries in their order, each on a 32-bit boundary; a text value's length counts UTF-16
        // units with the terminating zero, and a structure's length ends right after its value.
        const std::vector<std::pair<std::string, std::string>> entries = {{"CompanyName", deliveredCompanyName()},
            {"FileDescription", "DE vavez everero for V3"}, {"FileVersion", "4.0.0.0"}, {"InternalName", ""},
            {"LegalCopyright", ""}, {"LegalTrademarks", ""}, {"OriginalFilename", "korvel-stamp"}, {"ProductName", ""},
            {"ProductVersion", "2"}, {"Comments", "Free software under the GNU GPL, GPL-3.0-or-later"}};
        // Starting from the table makes the first entry come after the table's header; from then
        // on each entry has to come after the one before.
        std::size_t previous = table;
        for (const auto &[key, value] : entries) {
            const std::size_t at = structureOf(block, key);
            QVERIFY2(at != std::string::npos && at > previous, key.c_str());
            QCOMPARE(at % 4, std::size_t{0});
            // One byte of the value is one UTF-16 unit here because the texts are ASCII.
            QCOMPARE(wordAt(block, at + 2), static_cast<std::uint16_t>(value.size() + 1));
            QCOMPARE(wordAt(block, at + 4), std::uint16_t{1});
            // Header and key are followed by padding up to the next multiple of four.
            // "CompanyName" has 11 characters, so 6 + 24 = 30 bytes become 32 before the value
            // starts.
            const std::size_t valueAt = (at + 6 + 2 * (key.size() + 1) + 3) / 4 * 4;
            QCOMPARE(block.substr(valueAt, 2 * (value.size() + 1)), utf16le(value) + std::string(2, '\0'));
            QCOMPARE(std::size_t{wordAt(block, at)}, valueAt + 2 * (value.size() + 1) - at);
            previous = at;
        }

        // VarFileInfo\Translation: 0409 and 04E4 as a 4-byte binary value, the block's last bytes.
        QVERIFY(structureOf(block, "VarFileInfo") > previous);
        const std::size_t translation = structureOf(block, "Translation");
        QCOMPARE(wordAt(block, translation + 2), std::uint16_t{4});
        QCOMPARE(wordAt(block, translation + 4), std::uint16_t{0});
        // Each word is stored with its low byte first, the language 0409 before the code page
        // 04E4.
        QCOMPARE(block.substr(block.size() - 4), std::string("\x09\x04\xE4\x04", 4));
    }

    // ---- Executables prepared from a copy of korvel-stamp, read in-process and by the copy itself

    void preparedExecutables_data()
    {
        QTest::addColumn<bool>("hasSection");
        QTest::addColumn<std::string>("block");
        QTest::addColumn<VersionStrings>("expected");

        const VersionStrings delivered = deliveredStrings("KoRvel.exe");
        // Changes the table's name and nothing else: its entries are the same, so a result of
        // unknown strings can only come from the name.
        const auto withTable = [](const std::string &name) {
            vb::Description d = description();
            d.tables[0].name = name;
            return blockOf(d);
        };
        QTest::newRow("no version block") << false << std::string() << allUnknown();
        QTest::newRow("an empty section") << true << std::string() << allUnknown();
        QTest::newRow("another language") << true << withTable("040704E4") << allUnknown();
        QTest::newRow("another code page") << true << withTable("040904B0") << allUnknown();
        // Table names are compared without regard to the case of ASCII letters.
        QTest::newRow("table name in small letters") << true << withTable("040904e4") << delivered;

        {
            // The translation entry is never consulted: the table's name alone counts.
            vb::Description d = description();
            d.translations = {{0x0407, 0x04B0}};
            QTest::newRow("translation naming another table") << true << blockOf(d) << delivered;
        }
        {
            vb::Description d = description();
            // The copy goes to the end and the first table is then renamed and given other texts.
            // A reader that took the first table, or gave up at it, would show "deutsch" or
            // nothing.
            d.tables.push_back(d.tables[0]);
            d.tables[0].name = "040704E4";
            for (auto &entry : d.tables[0].entries)
                entry.second = "deutsch";
            QTest::newRow("our table after another one") << true << blockOf(d) << delivered;
        }
        {
            vb::Description d = description();
            // Entry 7 in the stored order is ProductName. LegalCopyright gets a text as well, so a
            // value read from a neighbouring entry would be noticed.
            d.tables[0].entries.erase(d.tables[0].entries.begin() + 7);
            vb::setEntry(d, "LegalCopyright", "(c) us");
            VersionStrings expected = delivered;
            expected[7] = kUnknown;
            expected[4] = "(c) us";
            QTest::newRow("no ProductName") << true << blockOf(d) << expected;
        }
        {
            // Every other entry holds text, so an empty row can only come from the empty entry.
            vb::Description d = description();
            VersionStrings expected;
            for (std::size_t i = 0; i < d.tables[0].entries.size(); ++i) {
                auto &[key, value] = d.tables[0].entries[i];
                value = key == "InternalName" ? "" : "value of " + key;
                // The description keeps its entries in the order of the keys, so the same index
                // serves both.
                expected[i] = value;
            }
            QTest::newRow("empty InternalName") << true << blockOf(d) << expected;
        }
        {
            vb::Description d = description();
            for (auto &entry : d.tables[0].entries) {
                // Swaps small and capital ASCII letters in each key: "CompanyName" becomes
                // "cOMPANYnAME", and it must still be found.
                std::transform(entry.first.begin(), entry.first.end(), entry.first.begin(), [](char c) {
                    if (c >= 'a' && c <= 'z')
                        return static_cast<char>(c - 'a' + 'A');
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                });
            }
            QTest::newRow("keys in swapped case") << true << blockOf(d) << delivered;
        }
        {
            vb::Description d = description();
            // The description is UTF-8, the block UTF-16 and the expected string Windows-1252,
            // where the euro sign is the single byte 0x80. The literals are split because the "e"
            // after them is a hexadecimal digit and would join the escape.
            vb::setEntry(d, "CompanyName",
                "\xC2\xA9 Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x82\xAC");
            vb::setEntry(d, "Comments", "\xCE\xA9 \xF0\x9F\x8E\xB9");
            VersionStrings expected = delivered;
            expected[0] =
                "\xA9 Gr\xFC\xDF"
                "e \x80";
            expected[9] = "? ?"; // characters Windows Latin 1 lacks, one a surrogate pair
            QTest::newRow("text beyond ASCII") << true << blockOf(d) << expected;
        }
        {
            // Cut inside "ProductName": the entries before it are whole, the rest are gone.
            const std::string block = blockOf(description());
            VersionStrings expected = delivered;
            expected[7] = expected[8] = expected[9] = kUnknown;
            // Twelve bytes into the structure are its six header bytes and the first three
            // characters of its key. The block's own length word still gives the full size, so the
            // reader has to go by the bytes that are there.
            QTest::newRow("truncated block")
                << true << block.substr(0, structureOf(block, "ProductName") + 12) << expected;
        }
        // Each word here reads 0xFFFF, so the lengths are huge and no key matches; the reader must
        // come back without a string.
        QTest::newRow("bytes that are no block") << true << std::string(64, '\xFF') << allUnknown();
    }

    void preparedExecutables()
    {
        QFETCH(bool, hasSection);
        QFETCH(std::string, block);
        QFETCH(VersionStrings, expected);

        const QString copy = m_dir->filePath("prepared");
        // The copy keeps the permissions of the original, which lets the test run it further down.
        QVERIFY(QFile::copy(stampBinary(), copy));
        if (hasSection) {
            const QString blockFile = m_dir->filePath("block");
            writeBytes(blockFile, block);
            // With a single file name objcopy changes that file in place, and the section stays
            // where it was with new content.
            QVERIFY(objcopy({"--update-section", QStringLiteral(".korvel_version=") + blockFile, copy}));
        } else {
            QVERIFY(objcopy({"--remove-section", ".korvel_version", copy}));
        }

        QCOMPARE(rows(korvel::readVersionStrings(copy.toStdString())), rows(expected));
        // The prepared copy is run and reads its own changed section, so both the function and the
        // program are held to the same expectation.
        const std::optional<VersionStrings> printed = versionOutput(copy);
        QVERIFY(printed);
        QCOMPARE(rows(*printed), rows(expected));
    }

    // A block added afresh, as the build adds it, to an executable that had none.
    void blockAddedToAnExecutableWithoutOne()
    {
        const QString copy = m_dir->filePath("prepared");
        const QString blockFile = m_dir->filePath("block");
        QVERIFY(QFile::copy(stampBinary(), copy));
        QVERIFY(objcopy({"--remove-section", ".korvel_version", copy}));
        // Makes sure the section is really gone, so that the strings found at the end come from
        // the one added afterwards.
        QCOMPARE(rows(korvel::readVersionStrings(copy.toStdString())), rows(allUnknown()));
        writeBytes(blockFile, blockOf(description("added")));
        QVERIFY(objcopy({"--add-section", QStringLiteral(".korvel_version=") + blockFile, copy}));
        QCOMPARE(rows(korvel::readVersionStrings(copy.toStdString())), rows(deliveredStrings("added")));
    }

    // ---- Files that are no executable of ours, or whose ELF headers are damaged

    void unreadableExecutables_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a text file") << "text";
        QTest::newRow("cut inside the file header") << "cut header";
        QTest::newRow("cut inside the section headers") << "cut section headers";
        QTest::newRow("section headers beyond the end") << "section headers beyond";
        QTest::newRow("section header size too small") << "entry size";
        QTest::newRow("names' section out of range") << "names index";
        QTest::newRow("32-bit ELF") << "class";
        QTest::newRow("big-endian ELF") << "byte order";
        QTest::newRow("name beyond the names' section") << "name offset";
        QTest::newRow("section's bytes beyond the end") << "section offset";
        QTest::newRow("section longer than the file") << "section size";
    }

    // Each row damages one thing in an otherwise whole copy of korvel-stamp. The reader has to
    // answer with unknown strings and a size of 0, without raising an error.
    void unreadableExecutables()
    {
        QFETCH(QString, damage);
        const QString path = m_dir->filePath("damaged");
        std::string bytes = readBytes(stampBinary());
        // In a 64-bit ELF file the header keeps the offset of the section headers in the eight
        // bytes at 40.
        const std::uint64_t tableOffset = littleEndianAt(bytes, 40, 8);
        // Section headers are 64 bytes each, so this is where the header of the version section
        // starts.
        const std::size_t header =
            static_cast<std::size_t>(tableOffset) + 64 * static_cast<std::size_t>(versionSectionIndex());
        QVERIFY(header + 64 <= bytes.size());

        // In the file header, byte 4 is the class and byte 5 the byte order, 58 holds the size of
        // a section header, 60 their number and 62 the index of the section with the names. In a
        // section header, the name is at 0, the offset at 24 and the size at 32. Cutting 100 bytes
        // into the table leaves the first header whole and the second broken. The huge section
        // size is chosen so that adding it to an offset can wrap around to a small number.
        if (damage == "missing")
            bytes.clear();
        else if (damage == "text")
            bytes = "[Notes]\r\nnot an executable\r\n[/Notes]\r\n";
        else if (damage == "cut header")
            bytes.resize(40);
        else if (damage == "cut section headers")
            bytes.resize(static_cast<std::size_t>(tableOffset) + 100);
        else if (damage == "section headers beyond")
            setLittleEndian(bytes, 40, bytes.size() + 4096, 8);
        else if (damage == "entry size")
            setLittleEndian(bytes, 58, 32, 2);
        else if (damage == "names index")
            setLittleEndian(bytes, 62, littleEndianAt(bytes, 60, 2) + 3, 2);
        else if (damage == "class")
            bytes[4] = 1;
        else if (damage == "byte order")
            bytes[5] = 2;
        else if (damage == "name offset")
            setLittleEndian(bytes, header, 0xFFFFFFF0, 4);
        else if (damage == "section offset")
            setLittleEndian(bytes, header + 24, bytes.size() - 10, 8);
        else if (damage == "section size")
            setLittleEndian(bytes, header + 32, 0xFFFFFFFFFFFF0000, 8);

        // A missing file is left unwritten, and a folder takes the path's place; the other rows
        // write their changed bytes.
        if (damage == "folder")
            QVERIFY(QDir(m_dir->path()).mkdir("damaged"));
        else if (damage != "missing")
            writeBytes(path, bytes);
        QCOMPARE(rows(korvel::readVersionStrings(path.toStdString())), rows(allUnknown()));
        QCOMPARE(korvel::fileVersionInfoSize(path.toStdString()), std::size_t{0});
    }

    // ---- The reader on blocks in memory

    // Every length the block may be cut to: an entry is found exactly when its structure is whole,
    // and nothing else is ever read as a value.
    void everyCutOfTheBlock()
    {
        const std::string block = blockOf(description());
        const VersionStrings full = deliveredStrings("KoRvel.exe");
        // The order must be that of the rows, as the index i is used for both below.
        const std::vector<std::string> stored = {"CompanyName", "FileDescription", "FileVersion", "InternalName",
            "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};
        std::vector<std::size_t> wholeAt;
        for (const std::string &key : stored) {
            const std::size_t at = structureOf(block, key);
            QVERIFY(at != std::string::npos);
            // The end of the structure by its own length word, without the padding after it: the
            // smallest cut at which the entry is whole.
            wholeAt.push_back(at + wordAt(block, at));
        }
        for (std::size_t length = 0; length <= block.size(); ++length) {
            // The length words inside stay as they were and now promise more than the view holds.
            const VersionStrings found = queryAll(std::string_view(block).substr(0, length));
            for (std::size_t i = 0; i < found.size(); ++i) {
                // With one byte less, half of the value's terminating zero is missing and the
                // entry counts as not found.
                const std::string expected = length >= wholeAt[i] ? full[i] : kUnknown;
                QVERIFY2(found[i] == expected,
                    qPrintable(
                        QStringLiteral("cut at %1, %2: \"%3\"").arg(length).arg(stored[i].c_str(), found[i].c_str())));
            }
        }
    }

    void damagedStructures_data()
    {
        QTest::addColumn<std::string>("block");
        QTest::addColumn<VersionStrings>("expected");

        const std::string intact = blockOf(description());
        const VersionStrings delivered = deliveredStrings("KoRvel.exe");
        // Overwrites one header word of one structure in a fresh copy of the block: field 0 is its
        // length, field 2 the length of its value.
        const auto damaged = [&](const std::string &key, std::size_t field, std::uint16_t value) {
            std::string block = intact;
            setWord(block, structureOf(block, key) + field, value);
            return block;
        };
        // Entries before the given row are still found, that row and all after it are not.
        const auto unknownFrom = [&](std::size_t row) {
            VersionStrings expected = delivered;
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(row), expected.end(), kUnknown);
            return expected;
        };

        QTest::newRow("block of length 0") << damaged("VS_VERSION_INFO", 0, 0) << allUnknown();
        // The three header words take six bytes, so a length of 5 can't hold even those.
        QTest::newRow("block shorter than its header") << damaged("VS_VERSION_INFO", 0, 5) << allUnknown();
        // The length is cut to the bytes at hand, and since these are complete nothing is lost.
        QTest::newRow("block claiming more than there is") << damaged("VS_VERSION_INFO", 0, 0xFFFF) << delivered;
        // Header and key take 6 + 18 = 24 bytes, eight digits and a zero, so the entries lie
        // outside the table.
        QTest::newRow("table holding only its key") << damaged("040904E4", 0, 24) << allUnknown();
        // A structure whose length is too small to hold its header ends the walk: what follows
        // cannot be found.
        QTest::newRow("entry of length 0") << damaged("FileVersion", 0, 0) << unknownFrom(2);
        // A length that runs over the table is cut at the table's end and swallows the entries after it.
        QTest::newRow("entry running over its table") << damaged("ProductName", 0, 0x7FF0) << unknownFrom(8);
        {
            // A declared length of 0 gives an empty string and not an unknown one: the entry is
            // there, and the text still stored behind it is left alone.
            VersionStrings expected = delivered;
            expected[1] = "";
            QTest::newRow("entry declaring no value") << damaged("FileDescription", 2, 0) << expected;
        }
        // The value is limited by the end of its own structure, so the text comes out unchanged
        // and nothing of the next entry joins it.
        QTest::newRow("value length beyond the entry") << damaged("FileDescription", 2, 0xFFFF) << delivered;
        {
            // The key's terminating zero overwritten: the key reads on into its value and no longer
            // matches; the walk steps over it by its length.
            std::string block = intact;
            const std::size_t at = structureOf(block, "ProductVersion");
            // The key has 14 characters of two bytes each after the six header bytes, so its zero
            // is at offset 34 of the structure.
            setWord(block, at + 6 + 2 * 14, u'X');
            VersionStrings expected = delivered;
            expected[8] = kUnknown;
            QTest::newRow("key without its zero") << block << expected;
        }
        {
            // The last entry's value loses its terminating zero: its text runs to the end unended.
            std::string block = intact;
            const std::size_t at = structureOf(block, "Comments");
            // The last two bytes of the structure are the value's zero. Without it the text isn't
            // accepted at all, not even cut short.
            setWord(block, at + wordAt(block, at) - 2, u'X');
            QTest::newRow("value without its zero") << block << unknownFrom(9);
        }
    }

    void damagedStructures()
    {
        QFETCH(std::string, block);
        QFETCH(VersionStrings, expected);
        QCOMPARE(rows(queryAll(block)), rows(expected));
    }

    // Any single byte of the block overwritten: the reader stays within the bytes it was given (the
    // sanitizers watch every read of a buffer of exactly the block's size), and what it finds is
    // text that stands in the block.
    void everyByteOverwritten()
    {
        const std::string intact = blockOf(description());
        for (std::size_t at = 0; at < intact.size(); ++at) {
            // The values stand for a cleared byte, a tiny one, the largest with its top bit clear
            // and one with all bits set, so lengths, types and characters are pushed both up and
            // down.
            for (const char byte : {'\x00', '\x01', '\x7F', '\xFF'}) {
                // A vector has exactly as many bytes as the block. A string keeps a zero behind
                // its end, which would hide a read one byte too far.
                std::vector<char> block(intact.begin(), intact.end());
                block[at] = byte;
                const std::string_view bytes(block.data(), block.size());
                for (const std::string &found : queryAll(bytes)) {
                    // Damage may change a text or hide it, but what is returned must still be
                    // present in the changed block with its zero.
                    QVERIFY2(found == kUnknown || standsInBlock(bytes, found),
                        qPrintable(
                            QStringLiteral("byte %1 set to %2: \"%3\"").arg(at).arg(int(byte)).arg(found.c_str())));
                }
            }
        }
    }

    void queryPaths_data()
    {
        QTest::addColumn<std::string>("subBlock");
        QTest::addColumn<std::optional<std::string>>("value");
        using Value = std::optional<std::string>;
        // A path names the structures from the outside in, separated by backslashes.
        const std::string table = "\\StringFileInfo\\040904E4\\";
        const Value company = deliveredCompanyName();
        QTest::newRow("as written") << table + "CompanyName" << company;
        QTest::newRow("ASCII letters folded") << std::string("\\STRINGFILEINFO\\040904e4\\companyNAME") << company;
        QTest::newRow("without the leading backslash")
            << std::string("StringFileInfo\\040904E4\\FileVersion") << Value("4.0.0.0");
        QTest::newRow("empty entry") << table + "InternalName" << Value("");
        // Keys are compared over their whole length, so neither a shorter nor a longer name finds
        // CompanyName.
        QTest::newRow("a key's beginning") << table + "Company" << Value();
        QTest::newRow("a longer key") << table + "CompanyNames" << Value();
        // The walk goes one level for each part of the path and doesn't search deeper, so leaving
        // out the table finds nothing.
        QTest::newRow("a key outside its table") << std::string("\\StringFileInfo\\CompanyName") << Value();
        QTest::newRow("the root") << std::string("\\") << Value();
        // The entry exists, but its value is binary and is not handed out as a string.
        QTest::newRow("the binary translation") << std::string("\\VarFileInfo\\Translation") << Value();
        // Folding stops at ASCII: the byte E4 doesn't match the stored C4, though they are the
        // small and the capital form of one letter.
        QTest::newRow("a non-ASCII letter in another case") << table + "\xE4rger" << Value();
        QTest::newRow("a non-ASCII letter as written") << table + "\xC4rger" << Value("grumble");
    }

    void queryPaths()
    {
        QFETCH(std::string, subBlock);
        QFETCH(std::optional<std::string>, value);
        vb::Description d = description();
        // The description takes the key in UTF-8, while the queries write the same letter as the
        // single Windows-1252 byte C4.
        d.tables[0].entries.emplace_back("\xC3\x84rger", "grumble"); // "Ärger"
        QCOMPARE(korvel::verQueryValue(blockOf(d), subBlock), value);
    }

    // ---- The generator's refusals, which stop a build with a clear message

    void generatorRefusesBadDescriptions_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("message");
        const std::string fixed = "[FixedFileInfo]\nFileVersion=4.0.0.0\n";
        const std::string table = "[StringFileInfo\\040904E4]\nCompanyName=us\n";
        const QStringList none;
        QTest::newRow("unknown section") << fixed + "[Strings]\n" << none << "line 3: unknown section [Strings]";
        QTest::newRow("key outside a section") << std::string("a=b\n") << none << "line 1: key=value lines belong";
        QTest::newRow("version of three numbers")
            << std::string("[FixedFileInfo]\nProductVersion=4.0.0\n") << none << "line 2: a version has four numbers";
        QTest::newRow("bad table name") << std::string("[StringFileInfo\\0409E4]\n") << none
                                        << "line 1: a string table is named by eight hexadecimal digits";
        QTest::newRow("bad translation") << table + "[VarFileInfo]\nTranslation=0409\n"
                                         << none << "line 4: a translation is a language and a code page";
        QTest::newRow("entry given twice") << table + "CompanyName=them\n"
                                           << none << "line 3: 'CompanyName' is given twice";
        QTest::newRow("text that is not UTF-8") << table + "Comments=\xFF\n" << none << "line 3: the text is not UTF-8";
        // An assignment on the command line changes an entry that a table already has and never
        // adds one, so a mistyped key stops the build.
        QTest::newRow("assignment to a missing entry")
            << table << QStringList{"OriginalFilename=x"} << "no string table has the entry 'OriginalFilename'";
        // The 40000 characters take 80000 bytes in UTF-16, more than a 16-bit length word can
        // express.
        QTest::newRow("block longer than 65535 bytes") << table + "Comments=" + std::string(40000, 'x') + "\n"
                                                       << none << "longer than 65535 bytes";
    }

    void generatorRefusesBadDescriptions()
    {
        QFETCH(std::string, text);
        QFETCH(QStringList, assignments);
        QFETCH(QString, message);
        const QString input = m_dir->filePath("version.txt");
        const QString output = m_dir->filePath("block");
        writeBytes(input, text);
        // The arguments are the description, the file to write and then any KEY=value assignments.
        const auto result = run(QStringLiteral(KORVEL_VERSIONBLOCK_BIN), QStringList{input, output} + assignments);
        QCOMPARE(result.exitCode, 1);
        // The expected texts are only parts of the messages, so the full text is shown when one
        // doesn't match.
        QVERIFY2(QString::fromStdString(result.err).contains(message), result.err.c_str());
        // After a refusal the folder holds the input alone: no block was written, whole or in
        // part.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"version.txt"});
    }

private:
    // The index of the version section in korvel-stamp, as readelf lists it.
    int versionSectionIndex()
    {
        // The wide format keeps each section on one line, which the pattern below needs to find
        // number and name together.
        const auto result = run(QStringLiteral("readelf"), {"-S", "-W", stampBinary()});
        // Numbers below ten are padded inside the brackets, as in "[ 5]", hence the optional space
        // before the digits.
        const QRegularExpressionMatch match =
            QRegularExpression(R"(\[\s*(\d+)\]\s+\.korvel_version\s)").match(QString::fromStdString(result.out));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // Held by pointer so that init can replace the folder before each row; the last one is removed
    // with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "TestVersionInfo.moc"
