#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvel {

class FileReplacement;
class WriteTarget;

// One pass over the configuration file, an INI file of sections "[Name]" and lines "Key=Value".
//
// The object reads the whole file when it is created and answers every read from that copy. Its
// writes and erasures change the copy only; UpdateFile() puts the copy into the file in one atomic
// step. A pass that is released without UpdateFile(), for instance because an error ended it,
// leaves the file exactly as it was. Nothing is kept from one pass to the next.
//
// The encoding is decided once per pass from the file's first bytes and its content: a byte-order
// mark gives UTF-8 or UTF-16 (little or big endian); without one, a file whose bytes above 0x7F are
// all valid UTF-8 is UTF-8; anything else, a pure ASCII file included, is Windows-1252. Callers always
// give and get Windows-1252 bytes; the rules below apply to the decoded text.
//
// Reading follows the rules of the Windows profile functions, so that a file written on Windows
// reads the same here:
//   - section and key names are compared with the ASCII letters folded; every other byte, 0x80 to
//     0xFF included, must match exactly. The names asked for are trimmed of blanks (space and tab).
//     Names are compared in the form callers give and get them, Windows-1252 bytes: in a UTF-8 or
//     UTF-16 file a character that the code page cannot hold is "?" in a name too, so that every name
//     that SectionNames() or KeyNames() gives reads back (a name "[?]" and one that lost a character
//     to "?" are then the same name, and only the first section or key of it counts);
//   - a header is a line whose first non-blank byte is "[" and that holds a "]". Blanks inside the
//     brackets are dropped and the text after the first "]" is ignored; "[" without "]" is no header;
//   - a key is a line "name=value". A line without "=" is no key, a line whose first non-blank byte
//     is ";" is a comment. Blanks around the name, the "=" and the value are dropped; ";" and "#"
//     inside a value are ordinary bytes. Then one pair of matching quotes (" or ') enclosing the
//     value is removed, blanks inside kept;
//   - only the first section of a name counts, and in it only the first key of a name;
//   - a value comes back cut to kMaxValueLength characters;
//   - lines end at CR LF, LF or CR.
//
// Writing keeps the file's encoding and mark, keeps every line that it does not change byte for byte
// (comments, blank lines, order, the file's spelling of names) and ends every line with CR LF. A
// Windows-1252 file whose text would read as UTF-8 gets a comment line that keeps it Windows-1252. A value that the
// rules above would change on reading (leading or trailing blanks, enclosing quotes) is stored inside double quotes, so
// that every value reads back exactly as it was written.
//
// Reading and writing cost time and memory in proportion to the file and to the values handled:
// the text is held once, lines as places in it, and sections and keys are found through hash tables
// of those places, not by scanning.
class TIniFile final {
public:
    // How the file's text is stored, decided once when the pass reads it.
    enum class Encoding {
        Windows1252, // no mark, not UTF-8; also every new file and every pure ASCII one
        Utf8, // no mark, every byte above 0x7F part of a valid UTF-8 sequence
        Utf8WithMark, // EF BB BF
        Utf16LE, // FF FE
        Utf16BE, // FE FF
    };

    // The longest value that a read returns; longer values are stored whole but come back cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    // Reads the file. A missing file reads as empty. A file that exists but cannot be read (a folder,
    // a file without read permission) also reads as empty, and then refuses every write, so that a
    // pass can never replace content that it did not see.
    explicit TIniFile(std::string FileName);
    // Writes nothing: whatever the pass changed and did not commit with UpdateFile() is dropped.
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const std::string &FileName() const { return FFileName; }
    // Why a file that exists could not be read: 0 when it was read (or is missing), else an errno
    // value (EFBIG for a file of 1 GiB or more, EACCES for a folder or a device in its place).
    int ReadError() const { return FReadError; }
    // The encoding the file was read in and that the commit writes it in.
    Encoding FileEncoding() const { return FEncoding; }

    // The value of the key as Windows-1252 bytes, or Default when the file, the section or the key is
    // missing. A key present with an empty value gives the empty string. In a UTF-8 or UTF-16 file a
    // character that Windows-1252 cannot hold reads as "?" and is counted in ReplacedCharacters().
    std::string ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) const;
    // The value of a key that holds a path: the file system's own bytes, which are UTF-8 in a UTF-8
    // or UTF-16 file and the stored bytes as they are in a Windows-1252 one.
    std::string ReadFileName(const std::string &Section, const std::string &Ident, const std::string &Default) const;
    // The value read as a whole number: decimal, or hexadecimal after "0x", "0X" or "$", with an
    // optional sign before it ("-0x10" is -16). Default when the key is missing, or its value is
    // empty, holds anything else or lies outside the range of int.
    int ReadInteger(const std::string &Section, const std::string &Ident, int Default) const;
    // Whether the file holds a header of that name.
    bool SectionExists(const std::string &Section) const;
    // Whether the first section of that name holds the key, whatever its value.
    bool ValueExists(const std::string &Section, const std::string &Ident) const;
    // The names of the file's sections in file order, as a read finds them: trimmed, in the file's
    // spelling, each name once (a later section of the same name adds nothing). Every name reads back;
    // the characters that a name lost to "?" are counted in ReplacedCharacters().
    std::vector<std::string> SectionNames() const;
    // The names of the keys that reads find in the section (its first section of that name), in file
    // order, trimmed, each name once, its lost characters counted as SectionNames() counts them.
    // Empty when the file has no such section.
    std::vector<std::string> KeyNames(const std::string &Section) const;
    // How many section headers and key lines the file held when the pass read it: a measure of what
    // the file's own content can account for.
    std::size_t EntryCount() const { return FEntryCount; }
    // How many characters the reads and name lists of this pass have replaced by "?" so far.
    std::size_t ReplacedCharacters() const { return FReplaced; }

    // Sets the key, in place when the first section of that name holds it, as a new line after the
    // section's last key otherwise, or in a new section at the end of the file. New names are
    // written trimmed, in the caller's spelling. Names and values are Windows-1252 bytes; a UTF-8 or
    // UTF-16 file stores them in its own encoding.
    //
    // The first write or erasure of a pass makes sure that the file can be written and raises
    // KorvelError "Unable to write to <path>" when it cannot. What could not be read back as it is
    // written is refused with that message and the reason, before anything changes: a line break in
    // a name or value, "]" in a section name, "=" in a key name, or a key name beginning with ";" or
    // "[" (the line would read as a comment or a header).
    void WriteString(const std::string &Section, const std::string &Ident, const std::string &Value);
    // Sets a key that holds a path, given as the file system's bytes (see ReadFileName). A UTF-8 or
    // UTF-16 file refuses a path that is not valid UTF-8, like WriteString refuses what it cannot store.
    void WriteFileName(const std::string &Section, const std::string &Ident, const std::string &Value);
    // Writes the number as decimal text.
    void WriteInteger(const std::string &Section, const std::string &Ident, int Value);
    // Removes every section of that name, its header and all its lines up to the next header.
    // Erasing a section that does not exist changes nothing.
    void EraseSection(const std::string &Section);

    // Commits the pass. When something changed, the new content goes to a temporary file in the
    // file's folder, in the file's encoding and with its byte-order mark, is flushed to disk and
    // renamed over the file, with the file's permission bits; a symbolic link stays a link and its
    // target is replaced, but only a link that the user or root owns is followed, in the file's
    // name or its folders' (see WriteTarget): another user's link is refused, for root too, with
    // "Unable to write to <path>: it leads through the symbolic link <link>, which belongs to another
    // user (<name>) and which KoRvel does not follow; nothing was written". When nothing changed, the file is not
    // touched. Raises KorvelError "Unable to write to <path>" on any failure; the file is then unchanged and no
    // temporary file remains.
    void UpdateFile();

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // A line of the text, without its line end: FText[begin, begin + size).
    struct Line {
        std::size_t begin = 0;
        std::size_t size = 0;
    };
    // The lines from one header to the next. The lines as read are FLines[header, end); the file's
    // own keys end at keyEnd, and the keys that the pass adds go in front of the lines after that.
    struct SectionSpan {
        std::uint32_t header = 0;
        std::uint32_t keyEnd = 0;
        std::uint32_t end = 0;
        // The next section of the same name, or kNone; only the first one of a name is indexed.
        std::uint32_t nextOfName = kNone;
        bool erased = false;
        // A section added by the pass after a line that is not blank is set apart by a blank line.
        bool blankBefore = false;
    };

    // An open-addressing hash table from a hash to an index, for the names of sections and keys.
    // It stores no names: `matches` compares the name that an index stands for with the one asked.
    class NameIndex {
    public:
        struct Slot {
            std::uint64_t hash = 0;
            std::uint32_t value = kNone;
            std::uint32_t owner = kNone;
        };
        void reserve(std::size_t count);
        template<class Matches> Slot *find(std::uint64_t hash, std::uint32_t owner, Matches matches);
        template<class Matches> const Slot *find(std::uint64_t hash, std::uint32_t owner, Matches matches) const;
        // Adds the value unless a matching entry is there already; returns the entry.
        template<class Matches>
        Slot &insert(std::uint64_t hash, std::uint32_t owner, std::uint32_t value, Matches matches);

    private:
        std::vector<Slot> FSlots;
        std::size_t FUsed = 0;
    };

    void load();
    void decode(std::string bytes);
    void parse();
    void index();
    std::string_view lineText(std::uint32_t line) const;
    std::uint32_t addLine(std::string_view text);
    // The file's form of a name or value given as Windows-1252 bytes.
    std::string stored(const std::string &bytes) const;
    // Windows-1252 bytes of a name or value in the file's form.
    std::string readable(std::string_view text, std::size_t limit, std::size_t &replaced) const;
    // A name in the file's form as callers see it (readable()), in `buffer` when it had to change.
    std::string_view callerName(std::string_view name, std::string &buffer) const;
    // Whether the section's header, or the key line, holds the name given in the callers' form.
    bool isSectionNamed(std::uint32_t section, std::string_view name) const;
    bool isKeyNamed(std::uint32_t line, std::string_view name) const;
    std::string_view headerName(std::uint32_t section) const;
    std::optional<std::string_view> lastLine() const;
    // Sections and keys are found by their names in the callers' form.
    std::uint32_t findSection(std::string_view name) const;
    std::uint32_t findKeyLine(std::uint32_t section, std::string_view name) const;
    std::uint32_t findKeyLine(const std::string &Section, const std::string &Ident) const;
    bool rawValue(const std::string &Section, const std::string &Ident, std::string_view &value) const;
    // The names in the callers' form, the value in the file's.
    void writeStored(std::string_view section, std::string_view key, const std::string &value, bool path);
    std::uint32_t appendSection(std::string_view name);
    // Refuses a name or value that could not be read back as it is written.
    void checkStorable(std::string_view section, std::string_view key, std::string_view value) const;
    void beginWriting();
    void discardTemp() noexcept;
    // "Unable to write to <file>", followed by why when it is given.
    [[noreturn]] void raiseUnableToWrite(const std::string &why = {});
    std::string content() const;

    std::string FFileName;
    Encoding FEncoding = Encoding::Windows1252;
    // The file could not be read: the pass must not write over it.
    bool FUnreadable = false;
    int FReadError = 0;
    // The file's text: Windows-1252 bytes for a Windows-1252 file, UTF-8 for the others (lone UTF-16
    // surrogates kept in UTF-8's three-byte form, so that every line writes back as it was read).
    // The lines that the pass writes are appended to it.
    std::string FText;
    std::vector<Line> FLines;
    // The lines before the first header: FLines[0, FPreambleEnd).
    std::uint32_t FPreambleEnd = 0;
    std::vector<SectionSpan> FSections;
    // Folded section name -> the first section of that name.
    NameIndex FSectionIndex;
    // (section, folded key name) -> the first key line of that name, for the first sections only.
    NameIndex FKeyIndex;
    // The key lines that the pass added to each section, in order.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> FAddedKeys;
    // The key lines whose value the pass wrote as a path (WriteFileName): the file system's bytes.
    std::unordered_set<std::uint32_t> FPathLines;
    std::size_t FEntryCount = 0;
    mutable std::size_t FReplaced = 0;
    bool FModified = false;

    // Where the commit writes: the file itself, or the target of the link that the file is.
    std::unique_ptr<WriteTarget> FTarget;
    // The new content's temporary file, which the first write of the pass created beside FTarget,
    // kept open until the commit; none before the first write.
    std::unique_ptr<FileReplacement> FReplacement;
};

} // namespace korvel
