// Reading and replacing one section of a patch file.

#include "TestSupport.h"

#include "core/files/PatchNames.h"
#include "core/io/InOutError.h"
#include "core/io/TextFile.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/MessageTemplate.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using korvel::InOutError;
using korvel::KorvelError;
using korvel::LineList;
using korvel::TPatchBatch;
using korvel::TPatchFile;
using testsupport::crlf;
using testsupport::firstDifference;
using testsupport::readBytes;
using testsupport::writeBytes;

// Builds the bytes of a test patch when its row runs, so that a table of large patches stays small.
using BuildPatch = std::function<std::string()>;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LineList)
Q_DECLARE_METATYPE(BuildPatch)

namespace {

LineList sectionOf(const QString &path, const std::string &section = "Notes")
{
    LineList lines;
    TPatchFile(path.toStdString()).ReadSection(section, &lines);
    return lines;
}

// The section as StreamSection hands it out, its pieces joined into lines: of any size.
LineList streamedSectionOf(const QString &path, const std::string &section = "Notes")
{
    LineList lines;
    std::string line;
    TPatchFile(path.toStdString()).StreamSection(section, [&](std::string_view part, bool ended) {
        line += part;
        if (ended) {
            lines.push_back(line);
            line.clear();
        }
    });
    return lines;
}

void storeSection(const QString &path, const LineList &lines, const std::string &section = "Notes")
{
    TPatchFile(path.toStdString()).WriteSection(section, &lines);
}

// A line of a text: its content and its line end ("\r\n", "\n", "\r", or none for a last line).
struct ModelLine {
    std::string_view content;
    std::string_view end;
};

// The lines of a text up to its first Ctrl-Z, split with the patch files' own line-end rules.
std::vector<ModelLine> modelLines(const std::string &bytes)
{
    std::vector<ModelLine> lines;
    const std::string_view text = std::string_view(bytes).substr(0, bytes.find('\x1a'));
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", i), text.size());
        std::size_t next = stop;
        if (stop < text.size())
            next += (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? 2 : 1;
        lines.push_back({text.substr(i, stop - i), text.substr(stop, next - stop)});
        i = next;
    }
    return lines;
}

// Letters a-z and A-Z compared without regard to case, every other byte exactly.
bool sameLetters(std::string_view line, std::string_view marker)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return line.size() == marker.size()
        && std::equal(line.begin(), line.end(), marker.begin(), [&](char a, char b) { return upper(a) == upper(b); });
}

// ---- A line-by-line model of the section rules, and large patches to hold the writer to it

// The first section's content, rule by rule.
LineList modelRead(const std::string &bytes, const std::string &section)
{
    const std::string start = "[" + section + "]", end = "[/" + section + "]";
    LineList content;
    bool inside = false;
    for (const ModelLine &line : modelLines(bytes)) {
        if (sameLetters(line.content, start)) {
            if (inside)
                content.emplace_back(line.content);
            inside = true;
        } else if (sameLetters(line.content, end)) {
            if (inside)
                break;
        } else if (inside) {
            content.emplace_back(line.content);
        }
    }
    return content;
}

// The patch after a write of `lines` as `section`, rule by rule: every line outside the sections of
// the name kept with its own line end; the first section replaced by the new one, written with the
// file's line end (that of its first ended line, else CR LF) and its last line ended as the old
// section's was; the other sections of the name dropped; the section appended when there is none;
// whatever follows a Ctrl-Z kept at the end.
std::string modelWrite(const std::string &bytes, const std::string &section, const LineList &lines)
{
    const std::string start = "[" + section + "]", end = "[/" + section + "]";
    const std::vector<ModelLine> text = modelLines(bytes);
    std::string_view lineEnd = "\r\n";
    for (const ModelLine &line : text) {
        if (!line.end.empty()) {
            lineEnd = line.end;
            break;
        }
    }
    auto newSection = [&](bool endLastLine) {
        std::string block = start + std::string(lineEnd);
        for (const auto &line : lines)
            block.append(line.empty() ? "." : line).append(lineEnd);
        return block + end + (endLastLine ? std::string(lineEnd) : std::string());
    };

    std::string out;
    bool inside = false;
    bool found = false;
    bool pending = false;
    for (const ModelLine &line : text) {
        if (inside) {
            if (sameLetters(line.content, end)) {
                inside = false;
                if (pending)
                    out += newSection(!line.end.empty());
                pending = false;
            }
        } else if (sameLetters(line.content, start)) {
            inside = true;
            pending = !found;
            found = true;
        } else {
            out.append(line.content).append(line.end);
        }
    }
    if (pending)
        out += newSection(!text.back().end.empty());
    if (!found) {
        if (!text.empty() && text.back().end.empty())
            out += lineEnd;
        out += newSection(true);
    }
    const auto ctrlZ = bytes.find('\x1a');
    return ctrlZ == std::string::npos ? out : out + bytes.substr(ctrlZ);
}

// The reader reads and the writer writes in pieces of 1 MiB.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Lines that are neither marker of the notes: numbers, other sections' markers, near misses of the
// notes markers, a bare LF, bytes 0x80 to 0xFF.
const std::vector<std::string> kOrdinaryLines{"1 2 3", "117 0 64 12 9 33", "", "[ModuleDump]", "[/ModuleDump]",
    "[Notes] ", " [Notes]", "[Notes", "[/Notes]x", "[Note]", "a\nb", "\n[Notes", "x\n", "\xA9 \xE9\xFF", "Version=3.0",
    "[", "[/Notes\n"};

// Appends ordinary CR LF lines until `text` holds exactly `size` bytes; a line of "p"s fills the
// last few bytes.
void padTo(std::string &text, std::size_t size, std::mt19937 &random)
{
    if (size < text.size() || size - text.size() == 1)
        throw std::logic_error("a test patch's pieces overlap");
    while (size - text.size() > 42)
        text.append(kOrdinaryLines[random() % kOrdinaryLines.size()]).append("\r\n");
    if (const std::size_t rest = size - text.size(); rest >= 2)
        text.append(rest - 2, 'p').append("\r\n");
}

// A piece of text whose byte `key` is placed at a chosen offset.
struct Piece {
    const char *name;
    std::string text;
    std::size_t key;
};

const std::vector<Piece> &boundaryPieces()
{
    static const std::vector<Piece> pieces{
        {"CR of a CR LF", "line\r\n", 4},
        {"empty line", "\r\n", 0},
        {"lone CR", "ab\rcd\r\n", 2},
        {"CR CR LF", "ab\r\r\n", 2},
        {"CR before a Ctrl-Z",
            "ab\r\x1a"
            "c\r\n[Notes]\r\nlost\r\n",
            2},
        {"Ctrl-Z", "ab\x1a[Notes]\r\nlost\r\n[/Notes]\r\n", 2},
        {"LF", "ab\ncd\r\n", 2},
        {"[ behind a LF", "ab\n[Notes]\r\n", 3},
        {"LF of an end marker", "[/notes]\n", 8},
        {"CR LF split at an end marker", "[/Notes]\r\n", 9},
        {"start marker", "[nOTes]\r\n", 0},
        {"CR of a start marker", "[nOTes]\r\n", 7},
        {"end marker", "[/NOTES]\r\n", 0},
        {"CR of an end marker", "[/NOTES]\r\n", 8},
        {"marker with a blank behind", "[Notes] \r\n", 0},
        {"another section's marker", "[Header]\r\n", 0},
    };
    return pieces;
}

// Ordinary lines, then `piece` with its key byte at `at`, then ordinary lines; with `inSection` the
// piece stands inside a notes section that opens 3000 bytes before `at` and closes 3000 after it.
BuildPatch pieceAt(const Piece &piece, std::size_t at, bool inSection)
{
    return [=] {
        std::mt19937 random(static_cast<std::uint32_t>(at));
        std::string text;
        text.reserve(at + 6100);
        padTo(text, at - 3000, random);
        if (inSection)
            text += "[Notes]\r\nold\r\n";
        padTo(text, at - piece.key, random);
        text += piece.text;
        padTo(text, at + 3000, random);
        if (inSection)
            text += "[/Notes]\r\n";
        padTo(text, at + 6000, random);
        return text + "last";
    };
}

// Lines of every kind, markers among them, until at least `size` bytes.
BuildPatch randomMix(std::uint32_t seed, std::size_t size)
{
    return [=] {
        static const std::vector<std::string> special{"[Notes]", "[notes]", "[NOTES]", "[/Notes]", "[/nOtEs]", "a\rb",
            "\r", "c\r\r", "old notes", std::string(3000, 'l'), std::string(70, 'm') + "\r" + std::string(70, 'n')};
        std::mt19937 random(seed);
        std::string text;
        while (text.size() < size) {
            const auto &pool = random() % 6 == 0 ? special : kOrdinaryLines;
            text.append(pool[random() % pool.size()]).append("\r\n");
        }
        if (seed % 2)
            text += "last line without line end";
        return text;
    };
}

// While it lives, the kernel's range copy behind every save moves at most `allowed` bytes in all and
// then declines every further call with `err`, as a file system without it does; what it was asked
// and what it moved are counted.
class KernelCopy final {
public:
    KernelCopy(std::uint64_t allowed, int err)
    {
        korvel::TextWriter::setCopyFunctionForTesting(
            [this, allowed, err](int in, off_t *offset, int out, std::size_t size) -> ssize_t {
                ++calls;
                if (copied >= allowed) {
                    ++declined;
                    errno = err;
                    return -1;
                }
                const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(size, allowed - copied));
                const ssize_t n = ::copy_file_range(in, offset, out, nullptr, most, 0);
                if (n > 0)
                    copied += static_cast<std::uint64_t>(n);
                return n;
            });
    }
    ~KernelCopy() { korvel::TextWriter::setCopyFunctionForTesting({}); }
    KernelCopy(const KernelCopy &) = delete;
    KernelCopy &operator=(const KernelCopy &) = delete;

    static constexpr std::uint64_t kEverything = ~std::uint64_t{0};

    int calls = 0;
    int declined = 0;
    std::uint64_t copied = 0;
};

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
        QTest::newRow("no section") << crlf({"[Header]", "Version=3.0", "[/Header]"}) << std::string("Notes")
                                    << LineList{};
        QTest::newRow("start marker inside the section is content")
            << crlf({"[Notes]", "a", "[Notes]", "b", "[/Notes]"}) << std::string("Notes")
            << LineList{"a", "[Notes]", "b"};
        QTest::newRow("first of two sections") << crlf({"[Notes]", "one", "[/Notes]", "[Notes]", "two", "[/Notes]"})
                                               << std::string("Notes") << LineList{"one"};
        QTest::newRow("unclosed section runs to the end")
            << crlf({"x", "[Notes]", "a", "[Header]", "b"}) << std::string("Notes") << LineList{"a", "[Header]", "b"};
        QTest::newRow("end marker before the section is ignored")
            << crlf({"[/Notes]", "x", "[Notes]", "a", "[/Notes]"}) << std::string("Notes") << LineList{"a"};
        QTest::newRow("LF only file") << std::string("[Notes]\na\n\nb\n[/Notes]\n") << std::string("Notes")
                                      << LineList{"a", "", "b"};
        QTest::newRow("lone CR file") << std::string("[Notes]\ra\r[/Notes]\r") << std::string("Notes") << LineList{"a"};
        QTest::newRow("mixed line ends") << std::string("x\r\n[Notes]\na\rb\r\n\r\r\nc\n[/Notes]")
                                         << std::string("Notes") << LineList{"a", "b", "", "", "c"};
        QTest::newRow("last line without line end")
            << std::string("[Notes]\r\na\r\nb") << std::string("Notes") << LineList{"a", "b"};
        QTest::newRow("line of blanks kept")
            << crlf({"[Notes]", "   ", "[/Notes]"}) << std::string("Notes") << LineList{"   "};
        QTest::newRow("bytes 0x80 to 0xFF") << crlf({"[Notes]", "\xA9 2026 \xE9\x81\xFF", "[/Notes]"})
                                            << std::string("Notes") << LineList{"\xA9 2026 \xE9\x81\xFF"};
        QTest::newRow("text after Ctrl-Z is not read") << std::string(
            "[Notes]\r\na\r\n\x1a"
            "b\r\n[/Notes]\r\n") << std::string("Notes")
                                                       << LineList{"a"};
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
        QTest::newRow("empty existing file")
            << std::string() << std::string("Notes") << LineList{"n"} << crlf({"[Notes]", "n", "[/Notes]"});
        QTest::newRow("empty lines give the markers alone")
            << crlf({"x", "[Notes]", "old", "[/Notes]"}) << std::string("Notes") << LineList{}
            << crlf({"x", "[Notes]", "[/Notes]"});
        QTest::newRow("markers in the caller's spelling")
            << crlf({"[NOTES]", "old", "[/notes]"}) << std::string("Notes") << LineList{"n"}
            << crlf({"[Notes]", "n", "[/Notes]"});
        QTest::newRow("start marker inside the section dropped")
            << crlf({"[Notes]", "a", "[Notes]", "b", "[/Notes]", "z"}) << std::string("Notes") << LineList{"n"}
            << crlf({"[Notes]", "n", "[/Notes]", "z"});
        QTest::newRow("every section of the name replaced by one")
            << crlf({"[Notes]", "one", "[/Notes]", "mid", "[Notes]", "two", "[/Notes]", "end"}) << std::string("Notes")
            << LineList{"n"} << crlf({"[Notes]", "n", "[/Notes]", "mid", "end"});
        QTest::newRow("unclosed section replaced to the end")
            << crlf({"x", "[Notes]", "a", "[Header]", "b"}) << std::string("Notes") << LineList{"n"}
            << crlf({"x", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("stray end markers are ordinary lines")
            << crlf({"[/Notes]", "x", "[Notes]", "a", "[/Notes]", "y", "[/NOTES]"}) << std::string("Notes")
            << LineList{"n"} << crlf({"[/Notes]", "x", "[Notes]", "n", "[/Notes]", "y", "[/NOTES]"});
        QTest::newRow("marker with blanks is an ordinary line")
            << crlf({" [Notes]", "a", "[/Notes] "}) << std::string("Notes") << LineList{"n"}
            << crlf({" [Notes]", "a", "[/Notes] ", "[Notes]", "n", "[/Notes]"});
        // Line ends: every byte outside the section kept, the section in the file's own line end.
        QTest::newRow("LF file stays LF") << std::string("[H]\n[Notes]\na\n[/Notes]\nx\n") << std::string("Notes")
                                          << LineList{"n", ""} << std::string("[H]\n[Notes]\nn\n.\n[/Notes]\nx\n");
        QTest::newRow("LF file gets a LF section appended")
            << std::string("[H]\nx\n") << std::string("Notes") << LineList{"n"}
            << std::string("[H]\nx\n[Notes]\nn\n[/Notes]\n");
        QTest::newRow("LF file's unended last line gets a LF before the section") << std::string(
            "a\nb") << std::string("Notes") << LineList{"n"} << std::string("a\nb\n[Notes]\nn\n[/Notes]\n");
        QTest::newRow("CR LF file's unended last line gets a CR LF") << std::string(
            "a\r\nb") << std::string("Notes") << LineList{"n"} << crlf({"a", "b", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("lone CR file stays lone CR")
            << std::string("a\rb\r") << std::string("Notes") << LineList{} << std::string("a\rb\r[Notes]\r[/Notes]\r");
        QTest::newRow("mixed: the first line end is the file's")
            << std::string("a\nb\r\n[Notes]\r\nold\r\n[/Notes]\r\nc\rd") << std::string("Notes") << LineList{"n"}
            << std::string("a\nb\r\n[Notes]\nn\n[/Notes]\nc\rd");
        QTest::newRow("mixed: CR LF first, LF lines kept")
            << std::string("a\r\nb\nc\n") << std::string("Notes") << LineList{"n"}
            << std::string("a\r\nb\nc\n[Notes]\r\nn\r\n[/Notes]\r\n");
        QTest::newRow("no line end at all")
            << std::string("abc") << std::string("Notes") << LineList{"n"} << crlf({"abc", "[Notes]", "n", "[/Notes]"});
        QTest::newRow("unended closing marker stays unended")
            << std::string("[H]\n[Notes]\nold\n[/Notes]") << std::string("Notes") << LineList{"n"}
            << std::string("[H]\n[Notes]\nn\n[/Notes]");
        QTest::newRow("unclosed unended section closed without a line end")
            << std::string("[H]\r\n[Notes]\r\nold") << std::string("Notes") << LineList{"n"}
            << crlf({"[H]", "[Notes]", "n"}) + "[/Notes]";
        QTest::newRow("Ctrl-Z tail kept after the section")
            << std::string("[Notes]\r\nold\r\n[/Notes]\r\n\x1atail\r\n[Notes]\r\nmore\xFF") << std::string("Notes")
            << LineList{"n"} << std::string("[Notes]\r\nn\r\n[/Notes]\r\n\x1atail\r\n[Notes]\r\nmore\xFF");
        QTest::newRow("appended section goes before the Ctrl-Z")
            << std::string("a\r\n\x1atail") << std::string("Notes") << LineList{"n"}
            << crlf({"a", "[Notes]", "n", "[/Notes]"}) + "\x1atail";
        QTest::newRow("unended line before a Ctrl-Z")
            << std::string("a\nb\x1a\x1atail\n") << std::string("Notes") << LineList{"n"}
            << std::string("a\nb\n[Notes]\nn\n[/Notes]\n\x1a\x1atail\n");
        QTest::newRow("Ctrl-Z first") << std::string("\x1a[Notes]\r\n") << std::string("Notes") << LineList{"n"}
                                      << crlf({"[Notes]", "n", "[/Notes]"}) + "\x1a[Notes]\r\n";
        QTest::newRow("markers behind a lone CR") << std::string("x\r[notes]\rold\r[/NOTES]\ry") << std::string("Notes")
                                                  << LineList{"n"} << std::string("x\r[Notes]\rn\r[/Notes]\ry");
        QTest::newRow("other sections pass through line for line")
            << crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "old", "[/Notes]"}) << std::string("Header")
            << LineList{"Version=3.0"} << crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "old", "[/Notes]"});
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
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // Reading and saving pass over or copy runs of ordinary lines whole and take the others one by
    // one; either way the result must be what the rules give line by line. The patches put every
    // kind of line end, marker and Ctrl-Z at the edges of the 1 MiB buffers, inside and outside the
    // section.
    void bufferEdgesKeepTheLineRules_data()
    {
        QTest::addColumn<BuildPatch>("build");

        for (const Piece &piece : boundaryPieces()) {
            for (const int shift : {-2, -1, 0}) {
                for (const bool inSection : {false, true}) {
                    const QString name = QStringLiteral("%1 at 1 MiB%2, %3")
                                             .arg(QString::fromLatin1(piece.name))
                                             .arg(shift ? QString::number(shift) : QString())
                                             .arg(inSection ? "inside the section" : "outside");
                    QTest::newRow(qPrintable(name)) << pieceAt(piece, kMiB + shift, inSection);
                }
            }
        }
        QTest::newRow("Ctrl-Z as the first byte of the third buffer")
            << pieceAt({"Ctrl-Z", "\x1a[Notes]\r\nlost\r\n", 0}, 2 * kMiB, false);
        QTest::newRow("section from the first buffer into the third") << BuildPatch([] {
            std::mt19937 random(1);
            std::string text;
            padTo(text, kMiB - 500, random);
            text += "[Notes]\r\n";
            padTo(text, 2 * kMiB + 500, random);
            text += "[/Notes]\r\n";
            padTo(text, 2 * kMiB + 2000, random);
            return text;
        });
        QTest::newRow("two sections, one each side of 1 MiB") << BuildPatch([] {
            std::mt19937 random(2);
            std::string text;
            padTo(text, kMiB - 500, random);
            text += "[Notes]\r\nfirst\r\n[/Notes]\r\n";
            padTo(text, kMiB + 500, random);
            text += "[NOTES]\r\nsecond\r\n[/notes]\r\n";
            padTo(text, kMiB + 2000, random);
            return text;
        });
        QTest::newRow("unclosed section across 1 MiB to the end") << BuildPatch([] {
            std::mt19937 random(3);
            std::string text;
            padTo(text, kMiB - 500, random);
            text += "[Notes]\r\n";
            padTo(text, kMiB + 200000, random);
            return text + "last";
        });
        const auto endingAt = [](std::size_t size, std::string last) {
            return BuildPatch([=] {
                std::mt19937 random(static_cast<std::uint32_t>(size));
                std::string text;
                padTo(text, size - last.size(), random);
                return text + last;
            });
        };
        QTest::newRow("exactly 1 MiB, last line without line end") << endingAt(kMiB, "last");
        QTest::newRow("last line without line end, one byte past 1 MiB") << endingAt(kMiB + 1, "x");
        QTest::newRow("last line without line end across 1 MiB") << endingAt(kMiB + 3, "abcdef");
        QTest::newRow("exactly 1 MiB, ending in a lone CR") << endingAt(kMiB, "a\r");
        QTest::newRow("exactly 2 MiB of CR LF lines") << endingAt(2 * kMiB, "end\r\n");
        QTest::newRow("unclosed section whose last line has no line end, at 1 MiB")
            << endingAt(kMiB + 2, "[Notes]\r\nold\r\nlast");
        for (const bool inSection : {false, true}) {
            // A line longer than a buffer, from before 1 MiB to past 2 MiB.
            QTest::newRow(inSection ? "line of 1.5 MiB inside the section" : "line of 1.5 MiB outside")
                << BuildPatch([inSection] {
                       std::mt19937 random(4);
                       std::string text;
                       padTo(text, kMiB - 1000, random);
                       if (inSection)
                           text += "[Notes]\r\n";
                       text += std::string(3 * kMiB / 2, 'L') + "\r\n";
                       text += inSection ? "[/Notes]\r\nafter\r\n" : "after\r\n";
                       return text;
                   });
        }
        // A run is scanned 64 bytes at a time from its first byte, here the one behind a stray end
        // marker: a CR LF across the first step, an end marker at the start of the third; then, in
        // the next run, a lone CR at the end of the first step.
        QTest::newRow("line ends where 64-byte steps meet") << BuildPatch([] {
            std::mt19937 random(5);
            std::string text;
            padTo(text, 300000, random);
            text += "[/Notes]\r\n";
            text += std::string(63, 'a') + "\r\n";
            text += std::string(61, 'b') + "\r\n";
            text += "[/notes]\r\n";
            text += std::string(63, 'c') + "\rd\r\n";
            padTo(text, 310000, random);
            return text;
        });
        for (const std::uint32_t seed : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(QStringLiteral("random mix, seed %1").arg(seed)))
                << randomMix(seed, 2 * kMiB + seed * 1000);
    }

    void bufferEdgesKeepTheLineRules()
    {
        QFETCH(BuildPatch, build);
        const std::string before = build();
        writeBytes(m_patch, before);
        QCOMPARE(streamedSectionOf(m_patch), modelRead(before, "Notes"));

        const LineList notes{"stamped", ""};
        storeSection(m_patch, notes);
        const std::string after = readBytes(m_patch);
        const std::string expected = modelWrite(before, "Notes", notes);
        QVERIFY2(after == expected, qPrintable(firstDifference(after, expected)));

        // Where the kernel stops copying after an odd number of bytes, the process copies the rest
        // through its own buffer, whose edges fall elsewhere: the same bytes.
        writeBytes(m_patch, before);
        {
            KernelCopy kernel(4093, EXDEV);
            storeSection(m_patch, notes);
            QVERIFY(kernel.declined > 0 || kernel.copied < 4093);
        }
        const std::string copiedByProcess = readBytes(m_patch);
        QVERIFY2(copiedByProcess == expected, qPrintable(firstDifference(copiedByProcess, expected)));
    }

    // A save copies the bytes before the section, and those after a Ctrl-Z, as whole ranges in the
    // kernel; the text after the section goes to the new file straight from the buffer that read it
    // (looking for further sections), so it is read once. Where the kernel declines (another file
    // system, an old kernel, a file system without the call), at once or part of the way, the process
    // copies them itself, to the same bytes; a real failure leaves the patch as it was and no
    // temporary file behind.
    void bytesAroundTheSectionAreCopiedAsRanges_data()
    {
        QTest::addColumn<quint64>("allowed");
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("message");
        const quint64 all = KernelCopy::kEverything;
        QTest::newRow("kernel copies") << all << 0 << QString();
        QTest::newRow("another file system") << quint64(0) << EXDEV << QString();
        QTest::newRow("no such call") << quint64(0) << ENOSYS << QString();
        QTest::newRow("not supported") << quint64(0) << EOPNOTSUPP << QString();
        QTest::newRow("arguments refused") << quint64(0) << EINVAL << QString();
        QTest::newRow("declined after 1.5 MiB") << quint64(3 * kMiB / 2) << EOPNOTSUPP << QString();
        QTest::newRow("disk full part of the way") << quint64(kMiB) << ENOSPC << QStringLiteral("Disk full");
        QTest::newRow("device error") << quint64(0) << EIO << QStringLiteral("Input/output error");
    }

    void bytesAroundTheSectionAreCopiedAsRanges()
    {
        QFETCH(quint64, allowed);
        QFETCH(int, err);
        QFETCH(QString, message);
        if (allowed > 0)
            KORVEL_POSIX_FIXTURE("Windows has no kernel copy: its first call declines and the process copies all");
        std::mt19937 random(7);
        std::string before;
        padTo(before, 2 * kMiB + 333, random);
        const std::string section = crlf({"[Notes]", "old notes", "[/Notes]"});
        before += section;
        padTo(before, 5 * kMiB, random);
        const std::size_t textEnd = before.size();
        before += "\x1a tail after Ctrl-Z\r\n";
        padTo(before, 8 * kMiB, random);
        writeBytes(m_patch, before);

        QString raised;
        KernelCopy kernel(allowed, err);
        try {
            storeSection(m_patch, {"new notes"});
        } catch (const InOutError &error) {
            raised = QString::fromUtf8(error.what());
        }
        QCOMPARE(raised, message);
        QVERIFY(kernel.calls > 0);
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
        const std::string after = readBytes(m_patch);
        if (!message.isEmpty()) {
            QVERIFY(after == before);
            return;
        }
        const std::string expected = modelWrite(before, "Notes", {"new notes"});
        QVERIFY2(after == expected, qPrintable(firstDifference(after, expected)));
        if (allowed == KernelCopy::kEverything) {
            QCOMPARE(kernel.copied, std::uint64_t{before.find(section) + (before.size() - textEnd)});
            QCOMPARE(kernel.declined, 0);
        } else {
            QVERIFY(kernel.declined > 0);
        }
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
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void folderAsPatchIsRefused()
    {
        QVERIFY(QDir(m_dir->path()).mkdir("folder.pch"));
        const LineList lines{"n"};
        QVERIFY_THROWS_EXCEPTION(
            InOutError, TPatchFile(m_dir->filePath("folder.pch").toStdString()).WriteSection("Notes", &lines));
        QVERIFY(QFileInfo(m_dir->filePath("folder.pch")).isDir());
    }

    void linesThatWouldCutThePatchAreRefused_data()
    {
        QTest::addColumn<std::string>("badLine");
        QTest::newRow("carriage return") << std::string("a\r[/Notes]\rlost");
        QTest::newRow("line feed") << std::string("a\n[/Notes]\nlost");
        QTest::newRow("Ctrl-Z") << std::string(
            "a\x1a"
            "b");
        QTest::newRow("closing marker") << std::string("[/Notes]");
        QTest::newRow("closing marker in other letters") << std::string("[/nOTES]");
    }

    void linesThatWouldCutThePatchAreRefused()
    {
        QFETCH(std::string, badLine);
        const std::string before = crlf({"[Notes]", "old", "[/Notes]", "[Module]", "1 2 3"});
        writeBytes(m_patch, before);
        const LineList lines{"fine", badLine};
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError, TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines));
        QCOMPARE(readBytes(m_patch), before);
    }

    // Names that temporary files have, or once had, are patches like any other.
    void patchNamedLikeATemporaryFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("_.___") << "_.___";
        QTest::newRow("_.___ with a number") << "_.___.1.0";
        QTest::newRow("ours, of a running process") << ".korvel-1-0.tmp";
    }

    void patchNamedLikeATemporaryFile()
    {
        QFETCH(QString, name);
        const QString patch = m_dir->filePath(name);
        writeBytes(patch, crlf({"[Header]", "[Notes]", "old", "[/Notes]"}));
        writeBytes(m_patch, crlf({"[Notes]", "[/Notes]"}));
        storeSection(m_patch, {"other"});
        storeSection(patch, {"n"});
        QCOMPARE(readBytes(patch), crlf({"[Header]", "[Notes]", "n", "[/Notes]"}));
        QCOMPARE(readBytes(m_patch), crlf({"[Notes]", "other", "[/Notes]"}));
    }

    // The temporary file lands beside the patch, not in the current directory.
    void temporaryFileBesideThePatch()
    {
        QVERIFY(QDir(m_dir->path()).mkdir("sub"));
        const QString patch = m_dir->filePath("sub/p.pch");
        writeBytes(patch, crlf({"[Notes]", "[/Notes]"}));
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        writeBytes(m_dir->filePath("_.___"), "someone else's");
        storeSection("sub/p.pch", {"n"});
        QVERIFY(QDir::setCurrent(cwd));
        QCOMPARE(readBytes(patch), crlf({"[Notes]", "n", "[/Notes]"}));
        QCOMPARE(readBytes(m_dir->filePath("_.___")), std::string("someone else's"));
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    void permissionBitsKept()
    {
        KORVEL_POSIX_FIXTURE("a Windows file has the read-only attribute, no mode bits");
        writeBytes(m_patch, crlf({"[Notes]", "[/Notes]"}));
        QVERIFY(::chmod(m_patch.toLocal8Bit().constData(), 0640) == 0);
        storeSection(m_patch, {"n"});
        struct stat st;
        QVERIFY(::stat(m_patch.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, 0640u);
    }

    void symbolicLinkStaysALink()
    {
        KORVEL_POSIX_FIXTURE("QFile::link makes a shortcut on Windows, and a symbolic link needs a privilege");
        const QString real = m_dir->filePath("real.pch");
        writeBytes(real, crlf({"[Notes]", "[/Notes]"}));
        QVERIFY(QFile::link(real, m_patch));
        storeSection(m_patch, {"n"});
        QVERIFY(QFileInfo(m_patch).isSymLink());
        QCOMPARE(readBytes(real), crlf({"[Notes]", "n", "[/Notes]"}));
    }

    // Every real patch, CR LF and LF ones alike: its notes read as the rules read them, and writing
    // back the notes just read changes nothing but what the rules change in the section ("" stored
    // as ".", the file's own line end); a patch whose notes are already in that form comes back byte
    // for byte.
    void realPatchesRoundTrip()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        const QStringList files = QDir(dir).entryList({"*.pch", "*.Pch"}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        int identical = 0;
        int lfOnly = 0;
        int keys = 0;
        for (const QString &file : files) {
            const std::string original = readBytes(QDir(dir).filePath(file));
            writeBytes(m_patch, original);
            // The model here is that of notes in a block; notes kept as keys have TestKeyNotes.
            if (TPatchFile(m_patch.toStdString()).ReadForm() == korvel::NotesForm::Keys) {
                ++keys;
                continue;
            }
            const LineList notes = sectionOf(m_patch);
            QVERIFY2(notes == modelRead(original, "Notes"), qPrintable(file + ": notes read wrong"));
            const bool lf = original.find('\r') == std::string::npos && original.find('\n') != std::string::npos;
            if (lf && !notes.empty())
                ++lfOnly;

            storeSection(m_patch, notes);
            const std::string rewritten = readBytes(m_patch);
            QVERIFY2(rewritten == modelWrite(original, "Notes", notes),
                qPrintable(file + ": " + firstDifference(rewritten, modelWrite(original, "Notes", notes))));
            if (lf)
                QVERIFY2(rewritten.find('\r') == std::string::npos, qPrintable(file + ": no longer LF only"));

            // A second write of the same notes is a fixed point, also where the kernel copies nothing.
            {
                KernelCopy kernel(0, EXDEV);
                storeSection(m_patch, sectionOf(m_patch));
            }
            QVERIFY2(readBytes(m_patch) == rewritten, qPrintable(file + ": second write differs"));
            if (rewritten == original)
                ++identical;
        }
        qInfo(
            "%lld real patches rewritten (%d with LF line ends and notes), %d of them byte-identical, %d with "
            "notes as keys left to TestKeyNotes",
            static_cast<long long>(files.size()) - keys, lfOnly, identical, keys);
    }

    // ---- Saves side by side, and patches that change under a save

    // Two threads save two large patches of one folder again and again: each patch only ever holds
    // its own content, whole.
    void twoSavesAtOnceInOneFolder()
    {
        const QString a = m_dir->filePath("a.pch"), b = m_dir->filePath("b.pch");
        const std::string bulkA(3 << 20, 'a'), bulkB(3 << 20, 'b');
        writeBytes(a, crlf({"[Notes]", "[/Notes]", bulkA}));
        writeBytes(b, crlf({"[Notes]", "[/Notes]", bulkB}));
        constexpr int kRounds = 12;
        std::atomic<int> wrong{0};
        auto saveRounds = [&](const QString &patch, const std::string &tag, const std::string &bulk) {
            for (int round = 0; round < kRounds; ++round) {
                const LineList notes{tag + " round " + std::to_string(round)};
                storeSection(patch, notes);
                if (readBytes(patch) != crlf({"[Notes]", notes[0], "[/Notes]", bulk}))
                    ++wrong;
            }
        };
        std::thread other([&] { saveRounds(b, "b", bulkB); });
        saveRounds(a, "a", bulkA);
        other.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // Another program writes into the patch while a save reads it: the save reads it again and keeps
    // what the other program wrote; a patch that never stops changing is not saved over, and the
    // save says why.
    void saveReadsAgainAPatchChangedUnderIt_data()
    {
        QTest::addColumn<int>("changes");
        QTest::newRow("changed once") << 1;
        QTest::newRow("changed on every read") << 1000;
    }

    void saveReadsAgainAPatchChangedUnderIt()
    {
        QFETCH(int, changes);
        const std::string before = crlf({"[Notes]", "old", "[/Notes]", std::string(200000, 'm')});
        writeBytes(m_patch, before);
        int made = 0;
        // The other program writes while the save writes its new content, which it has read by then.
        korvel::TextWriter::setWriteFunctionForTesting([&](int fd, const void *data, std::size_t size) -> ssize_t {
            if (made < changes) {
                ++made;
                QFile file(m_patch);
                if (file.open(QIODevice::Append))
                    file.write("[Cables]\r\nadded\r\n");
            }
            return ::write(fd, data, size);
        });
        QString raised;
        try {
            storeSection(m_patch, {"new"});
        } catch (const KorvelError &error) {
            raised = QString::fromUtf8(error.what());
        }
        korvel::TextWriter::setWriteFunctionForTesting({});
        const std::string after = readBytes(m_patch);
        if (changes == 1) {
            QCOMPARE(raised, QString());
            QCOMPARE(after, crlf({"[Notes]", "new", "[/Notes]", std::string(200000, 'm'), "[Cables]", "added"}));
        } else {
            QCOMPARE(raised, QString::fromLatin1(TPatchFile::kChangedWhileSaving));
            QCOMPARE(sectionOf(m_patch), LineList{"old"});
        }
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // A batch prepared its stamp; before it commits, another KoRvel (a new file renamed over the
    // patch) or another program (a write in place) changes the patch. The commit works the stamp
    // out again from what the patch holds then: no update is lost.
    void batchKeepsAChangeMadeBeforeItsCommit_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("another KoRvel's save") << false;
        QTest::newRow("another program's write in place") << true;
    }

    void batchKeepsAChangeMadeBeforeItsCommit()
    {
        QFETCH(bool, inPlace);
        writeBytes(m_patch, crlf({"[Notes]", "mine", "[/Notes]", "[Module]"}));
        TPatchBatch batch("Notes");
        const auto stamp = [](const LineList &notes) { return korvel::MessageTemplate({"(c) B"}).stamped(notes, {}); };
        QCOMPARE(batch.Prepare(m_patch.toStdString(), stamp), (LineList{"mine", "(c) B"}));
        if (inPlace) {
            // Same size, same inode: only the times tell.
            QFile file(m_patch);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(9));
            QVERIFY(file.write("MINE") == 4);
        } else {
            storeSection(m_patch, {"mine", "(c) A"});
        }
        QVERIFY(batch.Commit().empty());
        QCOMPARE(batch.Committed(), std::size_t{1});
        QCOMPARE(sectionOf(m_patch), inPlace ? (LineList{"MINE", "(c) B"}) : (LineList{"mine", "(c) A", "(c) B"}));
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // ---- Owners and rights

    // Root saving a user's patch leaves it that user's, with its group and bits.
    void ownerGroupAndModeKeptWhenRootSaves()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        writeBytes(m_patch, crlf({"[Notes]", "old", "[/Notes]"}));
        QVERIFY(::chown(QFile::encodeName(m_patch).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_patch).constData(), 0640) == 0);
        storeSection(m_patch, {"new"});
        TPatchBatch batch("Notes");
        batch.Prepare(m_patch.toStdString(), {"newer"});
        QVERIFY(batch.Commit().empty());
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(m_patch).constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t{65534});
        QCOMPARE(st.st_gid, gid_t{65534});
        QCOMPARE(st.st_mode & 07777, 0640u);
        QCOMPARE(sectionOf(m_patch), LineList{"newer"});
    }

    // A patch without a write bit is never rewritten, by root neither (the suite runs as root in CI).
    void readOnlyPatchRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("batch");
        for (const int mode : {0444, 0400, 0})
            for (const bool batch : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("mode %1, %2")
                                             .arg(mode, 4, 8, QLatin1Char('0'))
                                             .arg(batch ? "batch" : "single save")))
                    << mode << batch;
    }

    void readOnlyPatchRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, batch);
        const std::string before = crlf({"[Notes]", "old", "[/Notes]"});
        writeBytes(m_patch, before);
        QVERIFY(::chmod(QFile::encodeName(m_patch).constData(), static_cast<mode_t>(mode)) == 0);
        QString raised;
        try {
            if (batch) {
                TPatchBatch patches("Notes");
                patches.Prepare(m_patch.toStdString(), {"new"});
                patches.Commit();
            } else {
                storeSection(m_patch, {"new"});
            }
        } catch (const InOutError &error) {
            raised = QString::fromUtf8(error.what());
        }
        QCOMPARE(raised, QStringLiteral("File access denied"));
        QVERIFY(::chmod(QFile::encodeName(m_patch).constData(), 0644) == 0);
        QCOMPARE(readBytes(m_patch), before);
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // ---- Many patches in one batch

    // Every row of writeSection's table, written by a batch into three patches of one folder (with
    // permissions of their own) and by WriteSection into a fourth: the same bytes everywhere.
    void batchGivesEachPatchWhatWriteSectionGives_data() { writeSection_data(); }

    void batchGivesEachPatchWhatWriteSectionGives()
    {
        QFETCH(std::string, before);
        QFETCH(std::string, section);
        QFETCH(LineList, lines);
        QFETCH(std::string, after);
        const QStringList names{"a.pch", "b.PCH", "c.pch"};
        const mode_t modes[] = {0644, 0600, 0640};
        for (int i = 0; i < names.size(); ++i) {
            writeBytes(m_dir->filePath(names[i]), before);
            if (testsupport::kModeBits)
                QCOMPARE(::chmod(qPrintable(m_dir->filePath(names[i])), modes[i]), 0);
        }
        writeBytes(m_patch, before);
        storeSection(m_patch, lines, section);
        {
            TPatchBatch batch(section);
            for (const QString &name : names)
                batch.Prepare(m_dir->filePath(name).toStdString(), lines);
            // Nothing is replaced before the commit.
            for (const QString &name : names)
                QCOMPARE(readBytes(m_dir->filePath(name)), before);
            QCOMPARE(batch.Commit().size(), std::size_t{0});
        }
        for (int i = 0; i < names.size(); ++i) {
            const QString path = m_dir->filePath(names[i]);
            QCOMPARE(readBytes(path), after);
            QCOMPARE(readBytes(path), readBytes(m_patch));
            struct stat st;
            QCOMPARE(::stat(qPrintable(path), &st), 0);
            if (testsupport::kModeBits)
                QCOMPARE(st.st_mode & 07777, modes[i]);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{"a.pch", "b.PCH", "c.pch", "patch.pch"}));
    }

    // A batch changes patches and makes none: only WriteSection, the save of a single patch, creates
    // one that is missing.
    void batchRefusesAMissingPatch()
    {
        const QString missing = m_dir->filePath("new.pch");
        TPatchBatch batch("Notes");
        QVERIFY_THROWS_EXCEPTION(InOutError, batch.Prepare(missing.toStdString(), {"n", ""}));
        QVERIFY(batch.Commit().empty());
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // One patch of three fails, before the commit (its Prepare raises) or during it (its rename
    // fails); it and only it is left as it was, and no temporary file stays behind.
    void batchFailureLeavesOnlyThatPatch_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("atCommit");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder named like a patch") << "folder" << false << "File access denied";
        QTest::newRow("link that leads nowhere") << "dangling link" << false << "File not found";
        QTest::newRow("line that would cut the patch")
            << "bad line" << false
            << "A line holds a carriage return, line feed or Ctrl-Z "
               "character, which would cut the patch short; nothing was written";
        QTest::newRow("patch replaced by a folder before the commit")
            << "folder at commit" << true << "File access denied";
    }

    void batchFailureLeavesOnlyThatPatch()
    {
        QFETCH(QString, fault);
        QFETCH(bool, atCommit);
        QFETCH(QString, message);
        if (fault == "dangling link")
            KORVEL_POSIX_FIXTURE("QFile::link makes a shortcut on Windows, and a symbolic link needs a privilege");
        const std::string before = crlf({"[Notes]", "old", "[/Notes]"});
        const QString a = m_dir->filePath("a.pch"), b = m_dir->filePath("b.pch"), c = m_dir->filePath("c.pch");
        writeBytes(a, before);
        writeBytes(c, before);
        if (fault == "folder")
            QVERIFY(QDir(m_dir->path()).mkdir("b.pch"));
        else if (fault == "dangling link")
            QVERIFY(QFile::link(m_dir->filePath("nowhere"), b));
        else
            writeBytes(b, before);

        std::vector<TPatchBatch::Failure> failures;
        {
            TPatchBatch batch("Notes");
            batch.Prepare(a.toStdString(), {"new"});
            try {
                batch.Prepare(b.toStdString(),
                    fault == "bad line" ? LineList{"a\x1a"
                                                   "b"}
                                        : LineList{"new"});
                QVERIFY(atCommit);
            } catch (const std::exception &error) {
                QVERIFY(!atCommit);
                QCOMPARE(QString::fromStdString(error.what()), message);
            }
            batch.Prepare(c.toStdString(), {"new"});
            if (atCommit) {
                QVERIFY(QFile::remove(b));
                QVERIFY(QDir(m_dir->path()).mkdir("b.pch"));
            }
            failures = batch.Commit();
        }
        const std::string stamped = crlf({"[Notes]", "new", "[/Notes]"});
        QCOMPARE(readBytes(a), stamped);
        QCOMPARE(readBytes(c), stamped);
        if (fault == "bad line")
            QCOMPARE(readBytes(b), before);
        else
            QVERIFY(!QFileInfo(b).isFile());
        if (atCommit) {
            QCOMPARE(failures.size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(failures[0].FileName), b);
            QCOMPARE(QString::fromStdString(failures[0].Message), message);
        } else {
            QVERIFY(failures.empty());
        }
        QCOMPARE(testsupport::temporaryFiles(m_dir->path()), QStringList{});
    }

    // A batch that ends without a commit replaces nothing and removes what it prepared.
    void batchWithoutCommitTouchesNothing()
    {
        const std::string before = crlf({"[Notes]", "old", "[/Notes]"});
        writeBytes(m_patch, before);
        {
            TPatchBatch batch("Notes");
            batch.Prepare(m_patch.toStdString(), {"new"});
            QCOMPARE(testsupport::temporaryFiles(m_dir->path()).size(), 1);
        }
        QCOMPARE(readBytes(m_patch), before);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"patch.pch"});
    }

    // The same file under a second name (a link) is written once; the second Prepare refuses it.
    void batchWritesAFileOnce()
    {
        KORVEL_POSIX_FIXTURE("QFile::link makes a shortcut on Windows, and a symbolic link needs a privilege");
        writeBytes(m_patch, crlf({"[Notes]", "old", "[/Notes]"}));
        const QString link = m_dir->filePath("link.pch");
        QVERIFY(QFile::link(m_patch, link));
        TPatchBatch batch("Notes");
        batch.Prepare(m_patch.toStdString(), {"once"});
        QVERIFY_THROWS_EXCEPTION(KorvelError, batch.Prepare(link.toStdString(), {"twice"}));
        QVERIFY(batch.Commit().empty());
        QCOMPARE(readBytes(m_patch), crlf({"[Notes]", "once", "[/Notes]"}));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // Temporary files of a batch whose process no longer runs are removed; those of running
    // processes, and anything else that only looks alike, stay.
    void batchRemovesTemporaryFilesOfEndedProcesses()
    {
        KORVEL_POSIX_FIXTURE("Windows has no sleep program to hold a process id");
        // A pid whose process has ended: taken while it runs (processId() is 0 afterwards).
        QProcess ended;
        ended.start("sleep", {"0"});
        QVERIFY(ended.waitForStarted());
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QProcess running;
        running.start("sleep", {"30"});
        QVERIFY(running.waitForStarted());
        const QString prefix = TPatchBatch::kTempFilePrefix;

        const QString suffix = TPatchBatch::kTempFileSuffix;
        const QString stale = prefix + QString::number(deadPid) + "-0" + suffix;
        const QString live = prefix + QString::number(running.processId()) + "-0" + suffix;
        const QStringList lookAlikes{prefix + "x-0" + suffix, prefix + QString::number(deadPid) + "-0.tmp.pch",
            prefix + QString::number(deadPid) + suffix, "_.___." + QString::number(deadPid) + ".0"};
        for (const QString &name : QStringList{stale, live} + lookAlikes)
            writeBytes(m_dir->filePath(name), "left over");
        writeBytes(m_patch, crlf({"[Notes]", "[/Notes]"}));
        {
            TPatchBatch batch("Notes");
            batch.Prepare(m_patch.toStdString(), {"n"});
            QVERIFY(batch.Commit().empty());
        }
        running.kill();
        running.waitForFinished();
        QStringList expected = QStringList{live, "patch.pch"} + lookAlikes;
        expected.sort();
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    void patchNameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("patch");
        QTest::addColumn<bool>("list");
        QTest::newRow("pch") << "a.pch" << true << false;
        QTest::newRow("PCH in a folder") << "dir/A.PCH" << true << false;
        QTest::newRow("mixed case") << "x.y.pCh" << true << false;
        QTest::newRow("list") << "a.pchlist" << false << true;
        QTest::newRow("list, mixed case") << "/p/A.PchList" << false << true;
        QTest::newRow("dot in the folder only") << "b.pch/name" << false << false;
        QTest::newRow("longer extension") << "a.pchx" << false << false;
        QTest::newRow("no extension") << "pch" << false << false;
        QTest::newRow("name is the extension") << ".pch" << true << false;
    }

    void patchNameRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, patch);
        QFETCH(bool, list);
        QCOMPARE(korvel::hasPatchExtension(name.toStdString()), patch);
        QCOMPARE(korvel::isPatchList(name.toStdString()), list);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_patch;
};

QTEST_GUILESS_MAIN(TestPatchFile)
#include "TestPatchFile.moc"
